# Part of the install step (cmake/packaging.cmake): when cpack stages the
# Debian package (SONDA_DEBIAN_PACKAGE), turns the staged files into the
# layout Debian asks for: programs stripped as dh_strip strips them
# (symbols, .comment and .note), pages gzipped, the copyright file and the
# gzipped changelog in the package's documentation folder, and every folder
# 0755 (an install makes them under the umask of whoever builds). gzip -n keeps
# the name and time out of the header, so two builds of one version give the
# same bytes. A plain `cmake --install` skips all of it.
if(NOT SONDA_DEBIAN_PACKAGE)
  return()
endif()
if(NOT SONDA_STAGE_STRIP OR NOT SONDA_STAGE_GZIP)
  message(FATAL_ERROR "the Debian package needs strip (binutils) and gzip")
endif()

# Where an install path (relative to the prefix, or absolute) is installed,
# and where it is staged: under DESTDIR.
function(sonda_installed out path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
function(sonda_staged out path)
  sonda_installed(path "${path}")
  set(${out} "$ENV{DESTDIR}${path}" PARENT_SCOPE)
endfunction()

function(sonda_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${rc}")
  endif()
endfunction()

foreach(program IN LISTS SONDA_STAGE_PROGRAMS)
  sonda_staged(file "${program}")
  sonda_run("strip of ${file}" "${SONDA_STAGE_STRIP}" --remove-section=.comment
            --remove-section=.note "${file}")
endforeach()
foreach(page IN LISTS SONDA_STAGE_PAGES)
  sonda_staged(file "${page}")
  sonda_run("gzip of ${file}" "${SONDA_STAGE_GZIP}" -9nf "${file}")
endforeach()

file(MAKE_DIRECTORY "${SONDA_STAGE_WORK_DIR}")
set(changelog "${SONDA_STAGE_WORK_DIR}/changelog.gz")
execute_process(COMMAND "${SONDA_STAGE_GZIP}" -9nc "${SONDA_STAGE_DEBIAN_DIR}/changelog"
                OUTPUT_FILE "${changelog}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed: ${rc}")
endif()
# file(INSTALL) puts DESTDIR in front of the destination itself.
sonda_installed(doc_dir "${SONDA_STAGE_DOC_DIR}")
file(INSTALL "${SONDA_STAGE_DEBIAN_DIR}/copyright" "${changelog}" DESTINATION "${doc_dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

sonda_staged(top "")
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${top}*")
foreach(path "${top}" ${staged})
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
