# The zip of a Windows build (part of cmake/packaging.cmake):
# sonda-VERSION-windows-x86_64.zip in the build tree, made by every build,
# with one folder of that name holding the programs (stripped), README.txt
# and LICENSE, both with CRLF line ends for Notepad and `type`.
set(SONDA_ZIP_NAME sonda-${PROJECT_VERSION}-windows-x86_64)
set(SONDA_ZIP ${PROJECT_BINARY_DIR}/${SONDA_ZIP_NAME}.zip)
find_program(SONDA_WINDOWS_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)

set(sonda_zip_programs "")
foreach(program ${SONDA_PROGRAMS})
  list(APPEND sonda_zip_programs $<TARGET_FILE:${program}>)
endforeach()
set(sonda_zip_texts ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/LICENSE)
add_custom_command(
  OUTPUT ${SONDA_ZIP}
  COMMAND ${CMAKE_COMMAND} -DZIP=${SONDA_ZIP} -DFOLDER=${SONDA_ZIP_NAME}
          -DSTAGE=${PROJECT_BINARY_DIR}/zip-stage -DSTRIP=${SONDA_WINDOWS_STRIP}
          -DVERSION=${PROJECT_VERSION}
          "-DPROGRAMS=${sonda_zip_programs}" "-DTEXTS=${sonda_zip_texts}"
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip_make.cmake
  DEPENDS ${SONDA_PROGRAMS} ${sonda_zip_texts} ${PROJECT_SOURCE_DIR}/cmake/windows_zip_make.cmake
  COMMENT "Making ${SONDA_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${SONDA_ZIP})
