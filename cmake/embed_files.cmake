# Writes a C++ source that holds files as byte strings, each exactly the
# bytes of its file (no line end or encoding changed, a NUL byte kept):
#
#   cmake -DOUTPUT=FILE.cc -DHEADER=dir/name.h -DNAMESPACE=ns
#         "-DFILES=kName=path;kOther=path" -P embed_files.cmake
#
# Each kName becomes the definition of `const std::string_view kName`, which
# HEADER declares. A CMake script rather than a program built for the
# purpose: a cross build runs it as it is, on the machine that builds. The
# output is written to a scratch name and renamed into place, so that a
# build stopped halfway never leaves a cut file that looks up to date.
cmake_minimum_required(VERSION 3.20)

foreach(variable OUTPUT HEADER NAMESPACE FILES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_files.cmake: -D${variable}=... is missing")
  endif()
endforeach()

# Each byte as a character literal ('\xe2': a char whatever its sign, where
# 0xe2 would narrow), sixteen to a line.
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 sixteen_bytes)

set(text "// Made by cmake/embed_files.cmake when sonda is built: edit the files it\n")
string(APPEND text "// names, not this one.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" equals)
  if(equals LESS 1)
    message(FATAL_ERROR "embed_files.cmake: \"${entry}\" is not NAME=PATH")
  endif()
  string(SUBSTRING "${entry}" 0 ${equals} name)
  math(EXPR path_start "${equals} + 1")
  string(SUBSTRING "${entry}" ${path_start} -1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "embed_files.cmake: ${path}: no such file")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
  # The closing 0 keeps the array from being empty; it is not in the view.
  string(APPEND text "\n// ${bytes} bytes of ${path}\nstatic const char ${name}Bytes[] = {\n"
         "${hex}0};\nconst std::string_view ${name}(${name}Bytes, ${bytes});\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
