#include "asm/detail/OptimiserResults.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace qm::assembler::optimiser {

namespace {

// What stands for the n-th distinct address in a code whose addresses are set aside:
// a value no address of this process takes (its top bits are not canonical) and that
// the optimiser never treats as 0, the "not known" of the values it tracks.
constexpr uint64_t kStandInBase = 0x51C0DE0000000000ull, kStandInMask = 0xFFFFFF0000000000ull;
constexpr int kMostAddresses = 1 << 20;

std::atomic<int> g_shared{0};

uint64_t StandIn(int n) { return kStandInBase | ((uint64_t)n << 4); }

// A result made from stand-ins, and where its code holds which address.
struct CSharedResult {
  bool shared = false;  // the trial showed the addresses carried through unchanged
  std::shared_ptr<const CKeptResult> result;
  std::vector<std::pair<int, int>> places;  // place in the result's code, address number
};

class CResultStore {
 public:
  template <class T>
  std::shared_ptr<const T> Find(const std::unordered_map<std::string, std::shared_ptr<const T>>& in,
                                const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = in.find(key);
    return it == in.end() ? nullptr : it->second;
  }
  template <class T>
  void Keep(std::unordered_map<std::string, std::shared_ptr<const T>>& in, std::string key,
            std::shared_ptr<const T> value, size_t codeBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t bytes = key.size() + codeBytes;
    if (bytes > kMostBytes / 4) return;
    // A process that builds ever new code starts the store again rather than grow.
    if (m_bytes + bytes > kMostBytes) {
      m_exact.clear();
      m_shared.clear();
      m_bytes = 0;
    }
    if (in.emplace(std::move(key), std::move(value)).second) m_bytes += bytes;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exact.clear();
    m_shared.clear();
    m_bytes = 0;
  }
  std::unordered_map<std::string, std::shared_ptr<const CKeptResult>> m_exact;
  std::unordered_map<std::string, std::shared_ptr<const CSharedResult>> m_shared;

 private:
  static constexpr size_t kMostBytes = (size_t)256 << 20;
  std::mutex m_mutex;  // taken by builds only, never while the optimiser runs
  size_t m_bytes = 0;
};

CResultStore& Store() {
  static CResultStore* store = new CResultStore;  // kept to the process's end
  return *store;
}

void AppendBytes(std::string& to, const void* p, size_t n) { to.append(static_cast<const char*>(p), n); }

std::shared_ptr<const CKeptResult> Exact(const BYTE* code, int size, const std::vector<BYTE>& description,
                                         const OptimiseBytes& optimise) {
  std::string key(description.begin(), description.end());
  AppendBytes(key, code, (size_t)size);
  CResultStore& store = Store();
  if (auto found = store.Find(store.m_exact, key)) return found;
  auto made = optimise(code, size);
  if (!made) return nullptr;
  store.Keep(store.m_exact, std::move(key), made, made->code.size());
  return made;
}

// The trial: the result from stand-ins, with each stand-in replaced by its address,
// must be the result from the addresses themselves.
std::shared_ptr<const CSharedResult> Try(const CKeptResult& real, std::shared_ptr<const CKeptResult> standIns,
                                         const std::vector<uint64_t>& values) {
  auto shared = std::make_shared<CSharedResult>();
  shared->result = standIns;
  if (real.optimised != standIns->optimised || real.loopEntry != standIns->loopEntry ||
      real.code.size() != standIns->code.size())
    return shared;
  std::vector<BYTE> patched = standIns->code;
  for (size_t at = 0; at + 8 <= patched.size(); ++at) {
    uint64_t v;
    std::memcpy(&v, patched.data() + at, 8);
    if ((v & kStandInMask) != kStandInBase || (v & 0xF) != 0) continue;
    const uint64_t n = (v & ~kStandInMask) >> 4;
    if (n >= values.size()) continue;
    shared->places.emplace_back((int)at, (int)n);
    std::memcpy(patched.data() + at, &values[n], 8);
    at += 7;
  }
  shared->shared = patched == real.code;
  return shared;
}

}  // namespace

std::shared_ptr<const CKeptResult> FindOrOptimise(const BYTE* code, int size, const std::vector<BYTE>& description,
                                                  const std::vector<int>* addresses, const OptimiseBytes& optimise) {
  // The addresses must lie apart and inside the code.
  bool apart = addresses && !addresses->empty() && (int)addresses->size() <= kMostAddresses;
  for (size_t i = 0; apart && i < addresses->size(); ++i) {
    const int at = (*addresses)[i];
    apart = at >= 0 && at <= size - 8 && (i == 0 || at >= (*addresses)[i - 1] + 8);
  }
  if (!apart) return Exact(code, size, description, optimise);

  // The code with each distinct address replaced by its stand-in; equal addresses
  // share one, since the optimiser may treat them alike.
  std::vector<BYTE> standIns(code, code + size);
  std::vector<uint64_t> values;
  std::map<uint64_t, int> numbers;
  std::string key = "S";
  AppendBytes(key, description.data(), description.size());
  const size_t count = addresses->size();
  AppendBytes(key, &count, sizeof count);
  for (const int at : *addresses) {
    uint64_t v;
    std::memcpy(&v, code + at, 8);
    // A null address is one the optimiser may read as "not known": such code is
    // optimised as it is.
    if (v == 0) return Exact(code, size, description, optimise);
    const auto [it, added] = numbers.emplace(v, (int)values.size());
    if (added) values.push_back(v);
    const uint64_t standIn = StandIn(it->second);
    std::memcpy(standIns.data() + at, &standIn, 8);
    AppendBytes(key, &at, sizeof at);
    AppendBytes(key, &it->second, sizeof it->second);
  }
  AppendBytes(key, standIns.data(), standIns.size());

  CResultStore& store = Store();
  std::shared_ptr<const CSharedResult> shared = store.Find(store.m_shared, key);
  if (!shared) {
    std::shared_ptr<const CKeptResult> real = Exact(code, size, description, optimise);
    if (!real) return nullptr;
    shared = Try(*real, optimise(standIns.data(), size), values);
    store.Keep(store.m_shared, std::move(key), shared, shared->result->code.size());
    return real;
  }
  if (!shared->shared) return Exact(code, size, description, optimise);
  auto result = std::make_shared<CKeptResult>(*shared->result);
  for (const auto& [at, n] : shared->places) std::memcpy(result->code.data() + at, &values[(size_t)n], 8);
  g_shared.fetch_add(1, std::memory_order_relaxed);
  return result;
}

void ForgetKeptResults() { Store().Clear(); }

int GetSharedResultCount() { return g_shared.load(std::memory_order_relaxed); }

}  // namespace qm::assembler::optimiser
