cmake_minimum_required(VERSION 3.25)
# Checks the layering of the source tree: a file may include headers only from its
# own folder's library and the libraries that library stands on, and a header of
# another library only when its own library links that one (so that no library
# links only because the final link pulls in everything); no two libraries link each
# other, directly or through others; and what ships (the plug-in libraries and the
# program runtime) links no tool library. Run by CTest as
# `cmake -DQM_ROOT=... -P CheckLayers.cmake`; lists every include that breaks a rule.

# Folder -> the folders it may include, its own among them.
set(low "platform;base")
set(may_platform "platform")
set(may_base "${low}")
set(may_asm "${low};asm")
set(may_drawing "${low};drawing")
set(may_catalogue "${low};drawing;catalogue")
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
# Benchmarks time the plug-in libraries too.
set(may_bench "${may_tools};marvik;corvel;bench")
# Tests may also use the tools' in-tree host and packer; the tests of component
# families, of the editor's item handles and of the window make their neighbours
# (modules, module GUIs) by real type ids through the factory table, and may pack
# plug-ins of their own (the application's plug-in header).
set(tests_extra "tools")
set(tests_extra_families "factory;tools;app")

# Each folder's library and what it links, read from the CMakeLists files: a folder
# belongs to the library of its nearest folder that adds one (qm_add_library), and a
# library links what its LINKS and target_link_libraries calls name. The assembler's
# 32-bit build is a project of its own.
file(GLOB_RECURSE lists RELATIVE ${QM_ROOT} ${QM_ROOT}/*/CMakeLists.txt)
# The words of every call of `command` in `text`, each call's words joined by "|"
# (its name first), keywords of visibility left out.
function(calls_of command text out)
  string(REGEX MATCHALL "${command}\\([^)]*\\)" calls "${text}")
  set(result "")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^${command}\\(|\\)$" "" call "${call}")
    string(REGEX REPLACE "[ \t\r\n]+" "|" call "${call}")
    string(REGEX REPLACE "\\|(PUBLIC|PRIVATE|INTERFACE)(\\||$)" "\\2" call "${call}")
    string(REGEX REPLACE "^\\||\\|$" "" call "${call}")
    list(APPEND result "${call}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

foreach(list IN LISTS lists)
  if(list MATCHES "^(build|\\.git|cmake/)" OR list MATCHES "/m32/")
    continue()
  endif()
  get_filename_component(dir "${list}" DIRECTORY)
  file(READ ${QM_ROOT}/${list} text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  # qm_add_library(name SOURCES ... LINKS ...): the folder's library and its links.
  calls_of(qm_add_library "${text}" adds)
  foreach(add IN LISTS adds)
    string(REPLACE "|" ";" words "${add}")
    list(POP_FRONT words name)
    set(library_of_${dir} ${name})
    list(APPEND all_libraries ${name})
    set(in_links OFF)
    foreach(word IN LISTS words)
      if(word STREQUAL "LINKS")
        set(in_links ON)
      elseif(word STREQUAL "SOURCES")
        set(in_links OFF)
      elseif(in_links)
        list(APPEND links_of_${name} ${word})
      endif()
    endforeach()
  endforeach()
  # target_link_libraries(name PUBLIC ...): links added later.
  calls_of(target_link_libraries "${text}" extra)
  foreach(call IN LISTS extra)
    string(REPLACE "|" ";" words "${call}")
    list(POP_FRONT words name)
    list(APPEND links_of_${name} ${words})
  endforeach()
endforeach()

# The library a path (a file or a folder) belongs to; empty for folders of none.
function(library_of path out)
  set(dir "${path}")
  while(NOT dir STREQUAL "")
    if(DEFINED library_of_${dir})
      set(${out} ${library_of_${dir}} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Every library `name` links, directly or through others.
function(closure_of name out)
  set(seen "")
  set(queue ${name})
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    list(APPEND queue ${links_of_${item}})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${QM_ROOT}
  ${QM_ROOT}/*.h ${QM_ROOT}/*.cpp ${QM_ROOT}/*.S ${QM_ROOT}/*.def)
# Links that lead back to the library they start from.
set(cycles "")
foreach(name IN LISTS all_libraries)
  foreach(link IN LISTS links_of_${name})
    if(link STREQUAL name OR NOT link IN_LIST all_libraries)
      continue()
    endif()
    closure_of(${link} reached)
    if(name IN_LIST reached)
      string(APPEND cycles "  ${name} links ${link}, which leads back to ${name}\n")
    endif()
  endforeach()
endforeach()

# The shipped libraries and the program runtime carry no tool or test host.
set(shipped_with_tools "")
foreach(name qm_marvik qm_corvel qm_runnel marvik corvel runnel)
  if(NOT DEFINED links_of_${name})
    continue()
  endif()
  closure_of(${name} reached)
  if(qm_tools IN_LIST reached)
    string(APPEND shipped_with_tools "  ${name} links qm_tools\n")
  endif()
endforeach()

set(violations "")
set(unlinked "")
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
    if(folder MATCHES "^(components|stream|ruby|editor|window)$")
      list(APPEND allowed ${tests_extra_families})
    endif()
  endif()
  # The device family's SDK component is a stream component (qm_devices links
  # qm_stream, which stands on no component family); its tests load payload modules
  # through the application's in-memory loader.
  if(source MATCHES "^components/devices/")
    list(APPEND allowed stream)
    if(source MATCHES "/tests/")
      list(APPEND allowed app)
    endif()
  endif()
  get_filename_component(source_dir "${source}" DIRECTORY)
  library_of("${source_dir}" own_library)
  if(own_library)
    closure_of(${own_library} own_closure)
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
      continue()
    endif()
    # Outside the tests (whose programs name their own links), a header of another
    # library needs that library among those the file's library links.
    if(source MATCHES "/tests/" OR NOT own_library)
      continue()
    endif()
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(header_dir "${header}" DIRECTORY)
    library_of("${header_dir}" header_library)
    if(header_library AND NOT header_library IN_LIST own_closure)
      string(APPEND unlinked "  ${source}: ${line} (${own_library} does not link ${header_library})\n")
    endif()
  endforeach()
endforeach()
set(report "")
foreach(part IN ITEMS "violations|includes that reach up a layer" "unlinked|includes of a library that is not linked"
                      "cycles|libraries that link each other" "shipped_with_tools|shipped code that links the tools")
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 variable)
  list(GET part 1 title)
  if(${variable})
    string(APPEND report "${title}:\n${${variable}}")
  endif()
endforeach()
if(report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "layering: no include reaches up or into a library that is not linked")
