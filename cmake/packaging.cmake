# Install rules for the manual page, and CPack settings for the Debian
# package (`cpack -G DEB` in the build tree). The sonda binary's own install
# rule lives beside its target in src/run/CMakeLists.txt.

set(SONDA_MAN_PAGE ${PROJECT_SOURCE_DIR}/man/sonda.1)
install(FILES ${SONDA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A plain `cmake --install` leaves the page as it is, so `man` finds it under
# any prefix. Debian wants pages gzipped inside a package; cpack passes
# SONDA_GZIP_MAN to the staging install (CPACK_CUSTOM_INSTALL_VARIABLES), and
# only then is the staged copy compressed. -n keeps the name and time out of
# the gzip header, so two builds of one version give the same bytes.
find_program(SONDA_GZIP gzip)
if(SONDA_GZIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_MANDIR}")
    set(sonda_man_dir "${CMAKE_INSTALL_MANDIR}/man1")
  else()
    set(sonda_man_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  install(CODE "
    if(SONDA_GZIP_MAN)
      set(page \"\$ENV{DESTDIR}${sonda_man_dir}/sonda.1\")
      execute_process(COMMAND \"${SONDA_GZIP}\" -9nf \"\${page}\" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"gzip of \${page} failed: \${rc}\")
      endif()
    endif()")
  set(CPACK_CUSTOM_INSTALL_VARIABLES "SONDA_GZIP_MAN=TRUE")
endif()

# sonda-scan's page, installed and gzipped for the package as sonda's is.
install(FILES ${PROJECT_SOURCE_DIR}/man/sonda-scan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(SONDA_GZIP)
  install(CODE "
    if(SONDA_GZIP_MAN)
      set(page \"\$ENV{DESTDIR}${sonda_man_dir}/sonda-scan.1\")
      execute_process(COMMAND \"${SONDA_GZIP}\" -9nf \"\${page}\" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"gzip of \${page} failed: \${rc}\")
      endif()
    endif()")
endif()

if(NOT CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  return()  # built inside another project: its packaging rules apply
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonda)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sonda developers")
set(CPACK_PACKAGE_CONTACT "sonda developers <sonda@example.org>")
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
  "record's next MFN and next free block and offset. The base is only read.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # needs dpkg-shlibdeps (dpkg-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
