# Shared compile settings and helpers for every subsystem library and test.

add_library(qm_options INTERFACE)
target_compile_options(qm_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-overloaded-virtual>)
target_include_directories(qm_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(qm_options INTERFACE _FILE_OFFSET_BITS=64)

if(QM_ASAN)
  target_compile_options(qm_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qm_options INTERFACE -fsanitize=address,undefined)
endif()
if(QM_TSAN)
  target_compile_options(qm_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qm_options INTERFACE -fsanitize=thread)
endif()

# qm_add_library(name sources... LINKS libs...)
function(qm_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC qm_options ${A_LINKS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${A_PROPERTIES})
endfunction()

# The main that every test program shares: it sets the test folders in place of the
# user's own (under the build's test-home), however the program is started.
function(qm_add_test_main)
  if(NOT TARGET qm_test_main)
    add_library(qm_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
    target_link_libraries(qm_test_main PUBLIC GTest::gtest)
    target_compile_definitions(qm_test_main PRIVATE QM_TEST_HOME="${CMAKE_BINARY_DIR}/test-home")
  endif()
endfunction()

find_package(Threads REQUIRED)
