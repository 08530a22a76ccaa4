# Installation and the Debian package.
#
# The package is made for the prefix /usr (scripts/package configures it so):
# the binary in /usr/bin, the kiosk unit in /lib/systemd/system (its settings
# in /etc/default/kelvane, which the postinst makes), the journal's catalog of
# its entries in /usr/lib/systemd/catalog. Another prefix installs the same tree below it.

set(KELVANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kelvane)

# -DKELVANE_SYSTEMD_UNIT_DIR=... puts the unit elsewhere.
if(NOT DEFINED KELVANE_SYSTEMD_UNIT_DIR)
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(KELVANE_SYSTEMD_UNIT_DIR /lib/systemd/system)
    else()
        set(KELVANE_SYSTEMD_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
    endif()
endif()
# A relative directory is below the prefix, as install() takes it.
cmake_path(ABSOLUTE_PATH KELVANE_SYSTEMD_UNIT_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE KELVANE_SYSTEMD_UNIT_FULL_DIR)
set(KELVANE_DEFAULT_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/kelvane)
set(KELVANE_BINARY_PATH ${CMAKE_INSTALL_FULL_BINDIR}/kelvane)

# Debian ships manual pages and changelogs compressed, reproducibly (-n: no name
# and no time stamp in the archive).
find_program(KELVANE_GZIP gzip REQUIRED)
set(KELVANE_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(KELVANE_MANPAGE_GZ ${KELVANE_PACKAGING_OUT}/kelvane.1.gz)
set(KELVANE_CHANGELOG_GZ ${KELVANE_PACKAGING_OUT}/changelog.gz)
add_custom_command(OUTPUT ${KELVANE_MANPAGE_GZ}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVANE_PACKAGING_OUT}
                   COMMAND ${KELVANE_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/docs/kelvane.1 > ${KELVANE_MANPAGE_GZ}
                   DEPENDS ${CMAKE_SOURCE_DIR}/docs/kelvane.1
                   COMMENT "Compressing the manual page" VERBATIM)
add_custom_command(OUTPUT ${KELVANE_CHANGELOG_GZ}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVANE_PACKAGING_OUT}
                   COMMAND ${KELVANE_GZIP} -9n -c ${KELVANE_PACKAGING_DIR}/debian/changelog > ${KELVANE_CHANGELOG_GZ}
                   DEPENDS ${KELVANE_PACKAGING_DIR}/debian/changelog
                   COMMENT "Compressing the changelog" VERBATIM)
add_custom_target(kelvane_docs ALL DEPENDS ${KELVANE_MANPAGE_GZ} ${KELVANE_CHANGELOG_GZ})

# The debconf templates with their translations merged (po-debconf), for the
# package; a build without po-debconf makes no package.
find_program(KELVANE_PO2DEBCONF po2debconf)
set(KELVANE_TEMPLATES ${KELVANE_PACKAGING_OUT}/templates)
if(KELVANE_PO2DEBCONF)
    file(GLOB KELVANE_PO_FILES CONFIGURE_DEPENDS ${KELVANE_PACKAGING_DIR}/debian/po/*.po)
    add_custom_command(OUTPUT ${KELVANE_TEMPLATES}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVANE_PACKAGING_OUT}
                       COMMAND ${KELVANE_PO2DEBCONF} --podir=${KELVANE_PACKAGING_DIR}/debian/po
                               -o ${KELVANE_TEMPLATES} ${KELVANE_PACKAGING_DIR}/debian/templates
                       DEPENDS ${KELVANE_PACKAGING_DIR}/debian/templates ${KELVANE_PO_FILES}
                       COMMENT "Merging the debconf templates' translations" VERBATIM)
    add_custom_target(kelvane_debconf ALL DEPENDS ${KELVANE_TEMPLATES})
endif()

configure_file(${KELVANE_PACKAGING_DIR}/kelvane@.service.in
               ${KELVANE_PACKAGING_OUT}/kelvane@.service @ONLY)

install(TARGETS kelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KELVANE_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KELVANE_PACKAGING_DIR}/debian/copyright ${KELVANE_CHANGELOG_GZ}
        DESTINATION ${KELVANE_DOC_DIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/README.md)
    install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KELVANE_DOC_DIR})
endif()
# The guides the README links to, beside it as in the source tree (the station
# guide is what a site reads when it sets a station up).
file(GLOB KELVANE_GUIDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${KELVANE_GUIDES} DESTINATION ${KELVANE_DOC_DIR}/docs)
install(FILES ${KELVANE_PACKAGING_OUT}/kelvane@.service DESTINATION ${KELVANE_SYSTEMD_UNIT_DIR})
# The settings file's first form: the package's postinst copies it to
# /etc/default/kelvane when there is none and then writes the debconf answers
# into it, so it is no conffile.
install(FILES ${KELVANE_PACKAGING_DIR}/kelvane.default DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvane)
# What the maintainer scripts do to the kiosk's units, which they source.
install(FILES ${KELVANE_PACKAGING_DIR}/kiosk-units.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvane)
# What lintian says of the package and is so by design, with the reasons.
install(FILES ${KELVANE_PACKAGING_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvane)
# journalctl reads catalogs from lib/systemd/catalog below /usr, whatever the
# library directory of the architecture.
install(FILES ${KELVANE_PACKAGING_DIR}/kelvane.catalog DESTINATION lib/systemd/catalog)
install(FILES ${KELVANE_PACKAGING_DIR}/completion/kelvane.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvane)

# The Debian package: cpack -G DEB in a build tree configured for /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "The Kelvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME kelvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(KELVANE_PACKAGE_MAINTAINER "Kelvane developers <kelvane@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages are found by dpkg-shlibdeps; the maintainer
# scripts need adduser and debconf.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, debconf (>= 0.5) | debconf-2.0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print barcode labels from a serial scanner or the keyboard")
# The summary above is the Description's first line; CPack indents these lines
# and turns the empty one into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kelvane is the label program of a packing station. At a text terminal the
operator picks whether the data comes from a barcode scanner on a serial line
or from the keyboard, says how many labels to make, and scans or types the
data one label at a time; each label is sent to the label printer as a fixed
stream of escape commands.

The scanner may be a serial port, a USB serial adapter or a network serial
server; the printer a parallel port, a USB printer, a serial printer, a raw
network printer, or an IPP printer or CUPS queue, one job per label. Each run
tells the system journal what happened. The package includes a systemd unit
template that runs the program as a kiosk on a virtual console.")
set(CPACK_RESOURCE_FILE_LICENSE ${KELVANE_PACKAGING_DIR}/debian/copyright)

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${KELVANE_TEMPLATES} ${KELVANE_PACKAGING_DIR}/debian/config
    ${KELVANE_PACKAGING_DIR}/debian/preinst ${KELVANE_PACKAGING_DIR}/debian/postinst
    ${KELVANE_PACKAGING_DIR}/debian/prerm
    ${KELVANE_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(KELVANE_TESTS)
    add_test(NAME install_tree
             COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-install.sh ${CMAKE_BINARY_DIR}
                     ${PROJECT_VERSION} ${CMAKE_INSTALL_PREFIX} ${KELVANE_SYSTEMD_UNIT_FULL_DIR}
                     ${KELVANE_DEFAULT_FILE})
    set_tests_properties(install_tree PROPERTIES LABELS install TIMEOUT 300)
endif()
