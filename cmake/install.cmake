# QEL.DOC and the man page made from docs/qel.txt, the install rules, and the Debian package.
# Included from the top CMakeLists.txt after the program and the tests are defined.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QEL_DOC_FILE ${CMAKE_BINARY_DIR}/QEL.DOC)
set(QEL_MAN_FILE ${CMAKE_BINARY_DIR}/qel.1)
add_custom_command(
  OUTPUT ${QEL_DOC_FILE} ${QEL_MAN_FILE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/make_docs.py
          ${PROJECT_SOURCE_DIR}/docs/qel.txt ${PROJECT_VERSION} ${QEL_DOC_FILE} ${QEL_MAN_FILE}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/make_docs.py ${PROJECT_SOURCE_DIR}/docs/qel.txt
  COMMENT "Making QEL.DOC and qel.1 from docs/qel.txt"
  VERBATIM)
add_custom_target(qel_docs ALL DEPENDS ${QEL_DOC_FILE} ${QEL_MAN_FILE})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS qel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QEL_MAN_FILE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QEL_DOC_FILE} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/COPYING
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/completions/qel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qel)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_qel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The Debian package: cpack -G DEB in the build directory. Its dependencies come from
# dpkg-shlibdeps; cmake/deb_tidy.cmake adds what Debian asks of every package (a compressed
# man page, the copyright file and the changelog) in the staging tree.
set(QEL_PACKAGE_MAINTAINER "QEL developers <qel@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR Tavrion)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catalogue image files by reading only their headers")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION  # lines of at most 80 columns, as Debian asks
  "QEL lists TGA, GIF, BMP, PCX, JPG, FLI, FLC and TIF files into fixed-column"
  "DOS text lists, one per type, with name, size, resolution, colours or frames"
  "and compression, and reports on a single image. It reads only the headers,"
  "never the pixel data. Behind long options it catalogues whole trees as JSON"
  "Lines, CSV or an SQLite database.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Sleuth Kit is loaded when a disk image needs it, so dpkg-shlibdeps does not see it: its
# runtime package is named here, as the system's package database tells it.
get_filename_component(tsk_loaded ${QEL_TSK_FILE} DIRECTORY)
execute_process(COMMAND dpkg-query --search ${tsk_loaded}/${QEL_TSK_LIBRARY}
                OUTPUT_VARIABLE tsk_owner RESULT_VARIABLE tsk_query ERROR_QUIET)
if(tsk_query EQUAL 0 AND tsk_owner MATCHES "^([^:, ]+)")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_tidy.cmake)
set(CPACK_QEL_COPYING ${PROJECT_SOURCE_DIR}/COPYING)
string(TIMESTAMP CPACK_QEL_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
include(CPack)

if(QEL_TESTS)
  # QEL.DOC and qel.1 against the program; the set-up script; an install into a temporary prefix; the package.
  add_test(NAME Install.DocsMatchTheProgram
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/install/docs_test.py
                   $<TARGET_FILE:qel> ${PROJECT_SOURCE_DIR} ${QEL_DOC_FILE} ${QEL_MAN_FILE}
                   ${PROJECT_SOURCE_DIR}/completions/qel.bash ${PROJECT_SOURCE_DIR}/completions/_qel)
  add_test(NAME Install.SetupScript
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/setup_test.sh ${PROJECT_SOURCE_DIR})
  add_test(NAME Install.PrefixAndDestdir
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME Install.DebianPackage
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_BINARY_DIR}
                   ${tsk_loaded}/${QEL_TSK_LIBRARY})
  # Both install from the same build tree, which keeps one install manifest.
  set_tests_properties(Install.PrefixAndDestdir Install.DebianPackage
                       PROPERTIES RESOURCE_LOCK qel_install TIMEOUT 300)
  if(TARGET e2e_tests)
    target_compile_definitions(e2e_tests PRIVATE QEL_PROJECT_VERSION="${PROJECT_VERSION}")
  endif()
endif()
