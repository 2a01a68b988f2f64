// The headers that nearly every unit reads. The build compiles them once into the
// precompiled header that every library and test unit starts from (cmake/QmCommon.cmake),
// and scripts/clang-check into one per set of flags for clang: parsing them is most of a
// unit's compile time.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#ifdef GTEST_HAS_PTHREAD  // a test program's unit
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
