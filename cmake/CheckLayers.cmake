cmake_minimum_required(VERSION 3.25)
# Checks the layering of the source tree: a file may include headers only from its
# own folder's library and the libraries that library stands on. Run by CTest as
# `cmake -DQM_ROOT=... -P CheckLayers.cmake`; lists every include that reaches up.

# Folder -> the folders it may include, its own among them.
set(low "platform;base")
set(may_platform "platform")
set(may_base "${low}")
set(may_asm "${low};asm")
set(may_catalogue "${low};catalogue")
set(may_drawing "${low};catalogue;drawing")
set(may_dsp "${low};asm;dsp")
set(may_engine "${low};asm;catalogue;drawing;engine")
# The schematic editor stands on the engine and the code language; the schematic
# window on the editor; the component families on the window.
set(may_editor "${may_engine};dsp;editor")
set(may_window "${may_editor};window")
set(may_components "${may_window};components")
set(may_stream "${may_components};dsp;stream")
set(may_ruby "${may_components};ruby")
set(may_factory "${may_stream};ruby;dsp;factory")
set(may_app "${may_factory};app")
set(may_marvik "${may_app};marvik")
set(may_corvel "${may_app};corvel")
set(may_tools "${may_app};tools")
set(may_bench "${may_tools};bench")
# Tests may also use the tools' in-tree host and packer; the tests of component
# families make their neighbours by real type ids through the factory table.
set(tests_extra "tools")
set(tests_extra_families "factory;tools")

file(GLOB_RECURSE sources RELATIVE ${QM_ROOT}
  ${QM_ROOT}/*.h ${QM_ROOT}/*.cpp ${QM_ROOT}/*.S ${QM_ROOT}/*.def)
set(violations "")
foreach(source IN LISTS sources)
  if(source MATCHES "^(build|\\.git)")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED may_${folder})
    continue()
  endif()
  set(allowed ${may_${folder}})
  if(source MATCHES "/tests/")
    list(APPEND allowed ${tests_extra})
    if(folder MATCHES "^(components|stream|ruby|window)$")
      list(APPEND allowed ${tests_extra_families})
    endif()
  endif()
  file(STRINGS ${QM_ROOT}/${source} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" target "${line}")
    if(target STREQUAL line)
      continue()  # a header beside the file
    endif()
    if(NOT DEFINED may_${target})
      continue()  # not one of ours
    endif()
    if(NOT target IN_LIST allowed)
      string(APPEND violations "  ${source}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "includes that reach up a layer:\n${violations}")
endif()
message(STATUS "layering: no include reaches up")
