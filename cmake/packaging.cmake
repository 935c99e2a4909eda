# What `cmake --install` puts under a prefix, and the CPack settings for the
# Debian package (`cpack -G DEB` in the build tree).
#
# The installed programs (targets) and their manual pages (files in man/,
# named NAME.SECTION). A program joins the package by being named here with
# its page: the install rules and the package's stripping and page
# compression follow these lists, and scripts/check-install.sh checks
# whatever is installed.
set(SONDA_PROGRAMS sonda sonda-scan sonda-salvage sonda-export)
set(SONDA_MAN_PAGES sonda.1 sonda-scan.1 sonda-salvage.1 sonda-export.1)

set(SONDA_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)

# A Windows build hands its programs out in a zip, not a package.
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake)
  return()
endif()

install(TARGETS ${SONDA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(sonda_page_files "")
foreach(page ${SONDA_MAN_PAGES})
  string(REGEX REPLACE "^.*\\.([1-9])[^.]*$" "\\1" section "${page}")
  install(FILES ${PROJECT_SOURCE_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND sonda_page_files "${CMAKE_INSTALL_MANDIR}/man${section}/${page}")
endforeach()
set(sonda_program_files "")
foreach(program ${SONDA_PROGRAMS})
  list(APPEND sonda_program_files "${CMAKE_INSTALL_BINDIR}/${program}")
endforeach()

# A plain `cmake --install` leaves the files as they are, so `man` finds the
# pages under any prefix. Inside the Debian package Debian's layout applies:
# cpack passes SONDA_DEBIAN_PACKAGE to its staging install
# (CPACK_CUSTOM_INSTALL_VARIABLES), and only then does
# cmake/debian_staging.cmake strip the programs, gzip the pages and add the
# copyright file and the changelog.
find_program(SONDA_GZIP gzip)
set(CPACK_CUSTOM_INSTALL_VARIABLES "SONDA_DEBIAN_PACKAGE=TRUE")
install(CODE "
  set(SONDA_STAGE_PROGRAMS \"${sonda_program_files}\")
  set(SONDA_STAGE_PAGES \"${sonda_page_files}\")
  set(SONDA_STAGE_DOC_DIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(SONDA_STAGE_DEBIAN_DIR \"${SONDA_DEBIAN_DIR}\")
  set(SONDA_STAGE_WORK_DIR \"${PROJECT_BINARY_DIR}/packaging\")
  set(SONDA_STAGE_STRIP \"${CMAKE_STRIP}\")
  set(SONDA_STAGE_GZIP \"${SONDA_GZIP}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake)

if(NOT CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  return()  # built inside another project: its packaging rules apply
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonda)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sonda developers")
set(CPACK_PACKAGE_CONTACT "sonda developers <sonda@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "audit a CDS/ISIS database's master and cross-reference files")
# One line per element: dpkg wants the long description in lines under 80
# characters, and CPack indents each of them by one blank.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "sonda reads the master file (.MST) and the cross-reference file (.XRF) of a"
  "CDS/ISIS database and writes a report with one line per MFN: the MFN the"
  "record carries, its number of fields and its length, its status (active,"
  "inactive, deleted or not in the base) and the cross-reference slot, master"
  "block and offset that locate it. The report begins with the control"
  "record's next MFN and next free block and offset. sonda-scan checks whole"
  "bases in one pass and gives damage findings per MFN, counts, a verdict, JSON"
  "Lines and exit statuses for scripts. sonda-salvage writes a clean copy of a"
  "damaged base, every MFN under its own number, every loss named. sonda-export"
  "writes the records of a base, damaged or not, as JSON Lines or ISO 2709,"
  "naming every record it could not write. The base is only read.")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # needs dpkg-shlibdeps (dpkg-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
