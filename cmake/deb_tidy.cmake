# Run by CPack in the staging tree before it packs the .deb: Debian wants man pages
# compressed (gzip -9n, no time stamp), a copyright file and a changelog in the doc folder.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(staged_pages ${staged})
list(FILTER staged_pages INCLUDE REGEX "/man/man1/[^/]+\\.1$")
set(staged_docs ${staged})
list(FILTER staged_docs INCLUDE REGEX "/doc/qel/QEL\\.DOC$")
if(NOT staged_pages OR NOT staged_docs)
  message(FATAL_ERROR "deb_tidy: no man page or QEL.DOC in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page IN LISTS staged_pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
list(GET staged_docs 0 doc_file)
get_filename_component(doc_dir "${doc_file}" DIRECTORY)
configure_file("${CPACK_QEL_COPYING}" "${doc_dir}/copyright" COPYONLY)
file(WRITE "${doc_dir}/changelog"
  "qel (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Package of QEL ${CPACK_PACKAGE_VERSION}, made with CPack.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_QEL_DATE}\n")
execute_process(COMMAND gzip -9nf "${doc_dir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
