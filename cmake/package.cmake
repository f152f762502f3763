# What `cmake --install` installs, under any prefix and DESTDIR, in the GNU
# install directories: the tool, the host build of the installer program
# that `try --host` runs (libexec/saverpack/, where the tool looks for it
# from its own folder: tools/host_installer.cpp), the manual pages, the
# bash completion and the copyright file. The Debian package is made from
# the same rules (`cpack`, or scripts/package.sh).
# cpack builds no more than what it installs (not the tests and benchmarks
# of "all"), which scripts/package.sh has built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS saverpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS installer RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/saverpack)
# The manual pages installed compressed, as man finds them in every
# distribution (gzip -n: no name or time in the file, so that a build
# gives the same bytes).
foreach(page saverpack.1 saverpack-manifest.5)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/dist/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/dist/${page}
        COMMENT "Compressing the manual page ${page}")
    string(REGEX REPLACE ".*\\." "man" section ${page})
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
    list(APPEND MANUAL_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${MANUAL_PAGES})
install(FILES dist/saverpack.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME saverpack)
install(FILES dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME saverpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_CONTACT "The saverpack authors <saverpack@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting screensaver installers for Windows")
set(CPACK_PACKAGE_DESCRIPTION "saverpack builds an installer file for a Windows screensaver from a small
INI manifest on Linux, with no Windows toolchain: both installer programs
(32-bit and 64-bit Windows) are built into it. It reads an installer's
settings back, runs it under Wine or in a sandbox on this machine to show
what a person would see and what it would do, signs it with osslsigncode,
and reads and writes the glue archives and compressed streams it is made
of.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The tool is linked statically; the host installer program needs the C
# library, which dpkg-shlibdeps finds with its version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# build, settings, list and the other archive commands need neither;
# try under Wine and sign do.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, osslsigncode")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
