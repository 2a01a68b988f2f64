# Writes OUT, the build stamp of the libraries that share the Ruby interpreter: a hash
# of every source file of the tree, with EXTRA (the compiler and its flags). Programs
# and plug-ins built from the same sources the same way carry the same stamp, and only
# they share the interpreter in a process. Run at every build; the header is written
# only when the stamp changed.
file(GLOB tops LIST_DIRECTORIES true "${ROOT}/*")
set(files "")
foreach(top IN LISTS tops)
  get_filename_component(name "${top}" NAME)
  if(NOT IS_DIRECTORY "${top}" OR name MATCHES "^(build.*|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${ROOT}"
       "${top}/*.cpp" "${top}/*.h" "${top}/*.def" "${top}/*.inc" "${top}/*.c" "${top}/*.rb")
  list(APPEND files ${found})
endforeach()
list(SORT files)
set(all "${EXTRA}\n")
foreach(file IN LISTS files)
  file(SHA256 "${ROOT}/${file}" hash)
  string(APPEND all "${file}=${hash}\n")
endforeach()
string(SHA256 stamp "${all}")
set(text "// Generated at build time by ruby/RubyBuildStamp.cmake; do not edit.\n#define QM_RUBY_BUILD_STAMP \"${stamp}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
