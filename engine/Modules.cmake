# Modules, module inputs and outputs, module contents and the built-in "MODULE"
# schematics. Included by this folder's CMakeLists.txt after qm_engine is defined.

# qm_embed_builtin_modules(target DIR dir IDS id...): compiles dir/<id>.qmm into
# the target as byte arrays behind FindBuiltInModule (engine/BuiltInModules.h).
function(qm_embed_builtin_modules target)
  cmake_parse_arguments(A "" "DIR" "IDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/BuiltInModulesData.cpp)
  set(text "// Generated from ${A_DIR}; do not edit.\n#include \"engine/BuiltInModules.h\"\n\nnamespace {\n")
  set(rows "")
  foreach(id IN LISTS A_IDS)
    set(file ${A_DIR}/${id}.qmm)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND text "const uint8_t kModule${id}[] = {${bytes}};\n")
    string(APPEND rows "    {${id}, kModule${id}, ${size}},\n")
  endforeach()
  string(APPEND text "const BuiltInModuleData kModules[] = {\n${rows}};\n}  // namespace\n\n"
    "const BuiltInModuleData* FindBuiltInModule(int id) {\n"
    "  for (const BuiltInModuleData& m : kModules)\n"
    "    if (m.id == id) return &m;\n"
    "  return nullptr;\n}\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
  target_sources(${target} PRIVATE ${out})
endfunction()

target_sources(qm_engine PRIVATE
  CInstCustomPins.cpp CInstCustomForward.cpp CInstCustomRecord.cpp CInstCustomGui.cpp
  CModuleWiring.cpp CInstAllIn.cpp CInstAllOut.cpp CInstDeprecated.cpp)
qm_embed_builtin_modules(qm_engine DIR ${CMAKE_CURRENT_LIST_DIR}/data/modules
  IDS 4000 4001 4002 4003 4004 4005 4006 4007 4008)

# Modules read from the archive with real type ids: the catalogue's factory table.
qm_add_test(modules_tests
  SOURCES tests/modules_test.cpp tests/module_pins_test.cpp tests/module_contents_test.cpp
          tests/module_records_test.cpp
  LINKS qm_catalogue)
