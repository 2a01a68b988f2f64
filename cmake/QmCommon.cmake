# Shared compile settings and helpers for every subsystem library and test.

add_library(qm_options INTERFACE)
target_compile_options(qm_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-overloaded-virtual>)
if(QM_WERROR)
  target_compile_options(qm_options INTERFACE -Werror)
endif()
target_include_directories(qm_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(qm_options INTERFACE _FILE_OFFSET_BITS=64)
# A failed check aborts in debug builds; elsewhere it ends only the failing call
# (platform/check.h), and test programs ask for the abort themselves.
target_compile_definitions(qm_options INTERFACE $<$<CONFIG:Debug>:QM_CHECKS_ABORT>)

if(QM_ASAN)
  target_compile_options(qm_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qm_options INTERFACE -fsanitize=address,undefined)
endif()
if(QM_TSAN)
  target_compile_options(qm_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qm_options INTERFACE -fsanitize=thread)
endif()

# In the sanitizer builds, programs that may start the Ruby interpreter load its library
# at start-up: its thread-local storage is then static, which the leak checker reads
# correctly (in a library opened later it is dynamic, which this toolchain's checker
# misreads and crashes on at exit). The plug-ins still open it at run time.
if(QM_ASAN OR QM_TSAN)
  find_library(QM_RUBY_LIBRARY_FILE NAMES ruby-3.1 libruby-3.1.so.3.1)
endif()
# The address-sanitizer builds also load the drawing library (with its font and codec
# libraries) and OpenSSL at start-up, so that the leak checker's hook finds the code of
# every library whose own blocks it leaves out (cmake/SanitizerDefaults.h).
if(QM_ASAN)
  find_library(QM_GDIPLUS_LIBRARY_FILE NAMES libgdiplus.so.0 gdiplus)
  find_library(QM_CRYPTO_LIBRARY_FILE NAMES libcrypto.so.3 crypto)
endif()
function(qm_load_checked_libraries_at_start target)
  set(files ${QM_RUBY_LIBRARY_FILE})
  if(QM_ASAN)
    foreach(file QM_GDIPLUS_LIBRARY_FILE QM_CRYPTO_LIBRARY_FILE)
      if(${file})
        list(APPEND files ${${file}})
      endif()
    endforeach()
  endif()
  if(files)
    target_link_libraries(${target} PRIVATE "-Wl,--no-as-needed" ${files} "-Wl,--as-needed")
  endif()
endfunction()

# In the sanitizer builds, a program that tests start leaves out of its reports what the
# test programs leave out (their main carries the same list).
function(qm_sanitizer_defaults target)
  if(QM_ASAN OR QM_TSAN)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  endif()
endfunction()

# Parsing the standard headers is most of a unit's compile time: every library unit starts
# from one precompiled header of those that nearly every unit reads, every test unit from one
# that adds the test framework (cmake/BuildPrefix.h), each compiled once with the flags its
# units share. Named by the include path rather than by file, so that the header's generated
# wrapper is the same in every checkout and ccache serves it to a fresh clone.
# QM_PREFIX_HEADER=OFF builds without them (a unit that forgot an include then fails).
function(qm_use_prefix_header target donor)
  if(QM_PREFIX_HEADER)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    if(sources)
      target_precompile_headers(${target} REUSE_FROM ${donor})
      # GCC 12 no longer treats the standard headers as system code once they come from a
      # precompiled header, so its known false reports about the library's own string
      # copies (bounds, overflow, overlap), which system code hides, appear wherever strings
      # are joined. The clang check and the sanitizers still see such faults in our code.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                               -Wno-stringop-overread -Wno-restrict)
      endif()
    endif()
  endif()
endfunction()

function(qm_set_library_properties name)
  target_link_libraries(${name} PUBLIC qm_options)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

if(QM_PREFIX_HEADER)
  add_library(qm_prefix_library STATIC ${PROJECT_SOURCE_DIR}/cmake/PrefixAnchor.cpp)
  qm_set_library_properties(qm_prefix_library)
  target_precompile_headers(qm_prefix_library PRIVATE "<cmake/BuildPrefix.h>")
endif()

# qm_add_library(name sources... LINKS libs...)
function(qm_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  qm_set_library_properties(${name})
  target_link_libraries(${name} PUBLIC ${A_LINKS})
  qm_use_prefix_header(${name} qm_prefix_library)
endfunction()

# qm_add_test(name SOURCES files... LINKS libs...): one GoogleTest program, its cases discovered by CTest.
function(qm_add_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  # PROPERTIES: further CTest properties of every case (e.g. a RESOURCE_LOCK).
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  qm_add_test_main()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qm_options ${A_LINKS} qm_test_main GTest::gmock Threads::Threads)
  qm_use_prefix_header(${name} qm_prefix_test)
  qm_load_checked_libraries_at_start(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${A_PROPERTIES})
endfunction()

# The main that every test program shares: it sets the test folders in place of the
# user's own (under the build's test-home), however the program is started.
function(qm_add_test_main)
  if(NOT TARGET qm_test_main)
    add_library(qm_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
    target_link_libraries(qm_test_main PUBLIC GTest::gtest qm_options qm_platform)
    target_compile_definitions(qm_test_main PRIVATE QM_TEST_HOME="${CMAKE_BINARY_DIR}/test-home")
  endif()
  if(QM_PREFIX_HEADER AND NOT TARGET qm_prefix_test)
    add_executable(qm_prefix_test ${PROJECT_SOURCE_DIR}/cmake/PrefixAnchor.cpp)
    target_link_libraries(qm_prefix_test PRIVATE qm_options GTest::gmock Threads::Threads)
    target_precompile_headers(qm_prefix_test PRIVATE "<cmake/BuildPrefix.h>")
  endif()
endfunction()

find_package(Threads REQUIRED)
