# Installation and the Debian package: both programs, the privileged helper
# with its polkit action, their manual pages, a desktop entry, AppStream
# metadata, bash completion and an icon in the usual places, with Debian's
# copyright file and changelog. `cpack -G DEB` in a build tree makes the .deb
# (scripts/package.sh).
include(GNUInstallDirs)

install(TARGETS qfwupdate qfwupdate-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The helper where the programs look for it (QFW_HELPER_PATH, under the /usr
# prefix of the package), and the polkit action that lets pkexec start it.
install(TARGETS qfwupdate-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/qfwupdate)
set(QFW_POLICY_FILE ${CMAKE_BINARY_DIR}/packaging/org.qfwupdate.helper.policy)
configure_file(${PROJECT_SOURCE_DIR}/packaging/org.qfwupdate.helper.policy.in ${QFW_POLICY_FILE} @ONLY)
install(FILES ${QFW_POLICY_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# Manual pages and the changelog are installed compressed, the way Debian
# wants them (gzip -9n: no name, no time stamp).
find_program(QFW_GZIP gzip REQUIRED)
set(QFW_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
set(QFW_COMPRESSED_FILES)
function(qfw_compressed source name)
  set(output ${QFW_COMPRESSED_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QFW_COMPRESSED_DIR}
    COMMAND ${QFW_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
  )
  set(QFW_COMPRESSED_FILES ${QFW_COMPRESSED_FILES} ${output} PARENT_SCOPE)
endfunction()
qfw_compressed(${PROJECT_SOURCE_DIR}/docs/qfwupdate.1 qfwupdate.1)
qfw_compressed(${PROJECT_SOURCE_DIR}/docs/qfwupdate-cli.1 qfwupdate-cli.1)
qfw_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(qfw_compressed_files ALL DEPENDS ${QFW_COMPRESSED_FILES})
install(FILES ${QFW_COMPRESSED_DIR}/qfwupdate.1.gz ${QFW_COMPRESSED_DIR}/qfwupdate-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QFW_COMPRESSED_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/qfwupdate.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qfwupdate.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.example.qfwupdate.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qfwupdate-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qfwupdate-cli)
# The example machines, for trying the programs out with --emulate, and the
# description of their format.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/emulator/scenarios/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qfwupdate/scenarios
        FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/docs/emulator.md ${PROJECT_SOURCE_DIR}/docs/recording.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The JSON contract for scripts and the fleet playbook are described in the
# documents; the schema and the playbook themselves are used by programs, so
# they go with the data and not with the documents, which slim systems drop.
install(FILES ${PROJECT_SOURCE_DIR}/docs/json.md ${PROJECT_SOURCE_DIR}/docs/fleet.md
              ${PROJECT_SOURCE_DIR}/docs/firmware-archives.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package's trust store for signed firmware archives, empty: a vendor's
# certificate is added by the administrator (/etc/qfwupdate/pki) or by a
# package that ships it.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/qfwupdate/pki)
install(FILES ${PROJECT_SOURCE_DIR}/docs/schema/qfwupdate-cli-v1.json DESTINATION ${CMAKE_INSTALL_DATADIR}/qfwupdate/schema)
install(FILES ${PROJECT_SOURCE_DIR}/docs/fleet/update.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/qfwupdate/fleet)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qfwupdate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "qfwupdate")
# Whoever builds the package for a distribution names themselves here.
set(QFW_PACKAGE_CONTACT "qfwupdate maintainers <qfwupdate@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QFW_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update utility for Quorell USB-to-SATA bridges")
# The summary above is the description's first line; CPack indents these.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Finds the Quorell bridge controllers attached through USB, identifies them\n"
    "with their vendor SCSI commands and rewrites the serial flash of QRS642 and\n"
    "QRS641 controllers, keeping the device's configuration and verifying every\n"
    "byte. qfwupdate is a small Qt window; qfwupdate-cli does the same from a\n"
    "terminal, with backups of the former flash and a restore command. An\n"
    "ordinary user updates through a small helper started with pkexec, which\n"
    "sends the bridge's own commands and nothing else.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pkexec starts the helper; Debian 12 splits it from polkitd, which decides
# (policykit-1 held both before Debian 12, and is obsolete there).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, polkitd")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
