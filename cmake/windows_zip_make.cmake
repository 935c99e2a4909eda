# Makes the Windows zip (cmake/windows_zip.cmake): run as
#
#   cmake -DZIP=FILE.zip -DFOLDER=NAME -DSTAGE=DIR -DSTRIP=STRIP -DVERSION=V
#         "-DPROGRAMS=a.exe;b.exe" "-DTEXTS=README.txt;LICENSE" -P windows_zip_make.cmake
#
# The texts get CRLF line ends and "@VERSION@" replaced; every file the
# same time, so that two builds of one tree give the same zip. Written to a
# scratch name and renamed, so that a stopped build leaves no cut zip.
cmake_minimum_required(VERSION 3.20)
foreach(variable ZIP FOLDER STAGE STRIP VERSION PROGRAMS TEXTS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "windows_zip_make.cmake: -D${variable}=... is missing")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/${FOLDER}")
set(entries "")
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME)
  execute_process(COMMAND "${STRIP}" -o "${STAGE}/${FOLDER}/${name}" "${program}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip of ${program} failed: ${rc}")
  endif()
  list(APPEND entries "${FOLDER}/${name}")
endforeach()
foreach(text IN LISTS TEXTS)
  get_filename_component(name "${text}" NAME)
  file(READ "${text}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "@VERSION@" "${VERSION}" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${STAGE}/${FOLDER}/${name}" "${content}")
  list(APPEND entries "${FOLDER}/${name}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}.part" --format=zip
                        "--mtime=2000-01-01 00:00:00 UTC" ${entries}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the zip could not be made: ${rc}")
endif()
file(RENAME "${ZIP}.part" "${ZIP}")
