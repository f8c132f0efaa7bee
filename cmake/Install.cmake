# Installed like any Debian desktop program: the `cantilune` command in bin/ (a launcher, which the
# menu's entry runs too), the program itself in lib/cantilune/, the files it ships (fonts,
# pictures) in share/cantilune/, where the program looks from its own prefix, the demo service and
# its catalogue in share/cantilune/demo/, the deployment file in /etc/cantilune/ (under its own
# prefix for another, /usr/local/etc/cantilune/), a manual page, a desktop entry and an icon.
# CPack makes a .deb of the same.
include(GNUInstallDirs)

install(TARGETS cantilune RUNTIME DESTINATION lib/cantilune)
# The program without its debugging information, its comment and note sections (as Debian strips
# its packages): 45 MB become a few.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
  --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/cantilune/cantilune\" COMMAND_ERROR_IS_FATAL ANY)")

configure_file(${PROJECT_SOURCE_DIR}/desktop/cantilune.in ${CMAKE_BINARY_DIR}/cantilune @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/cantilune DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CANTILUNE_RESOURCE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cantilune
  PATTERN deployment.conf EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/service/launcher.py ${PROJECT_SOURCE_DIR}/service/demo.py
  ${PROJECT_SOURCE_DIR}/service/local_server.py ${PROJECT_SOURCE_DIR}/service/web_service_server.py
  ${PROJECT_SOURCE_DIR}/service/object_store_server.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/cantilune/demo)
install(DIRECTORY ${CANTILUNE_DEMO_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cantilune/demo/catalogue)

# The deployment file is the administrator's: in /etc for a program in /usr, so that the package
# keeps an edited one (a configuration file of the package) over an upgrade, else under the prefix.
# The launcher looks for it by the same rule from where it lies.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"/usr$\")
    string(REGEX REPLACE \"/usr$\" \"/etc\" _etc \"\${CMAKE_INSTALL_PREFIX}\")
  else()
    set(_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${_etc}/cantilune\" TYPE FILE FILES \"${PROJECT_SOURCE_DIR}/resources/deployment.conf\")
")

install(FILES ${PROJECT_SOURCE_DIR}/desktop/cantilune.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/cantilune.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Debian asks every package for its copyright file and its changelog, and asks for manual pages,
# all compressed without a time stamp so that the same sources make the same package.
foreach(_compressed changelog cantilune.1)
  execute_process(COMMAND gzip -n -9 -c INPUT_FILE ${PROJECT_SOURCE_DIR}/desktop/${_compressed}
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/${_compressed}.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/desktop/${_compressed})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/cantilune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cantilune)
# What the package check (lintian) reports and cannot be otherwise, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME cantilune)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cantilune)
set(CPACK_PACKAGE_VENDOR "The Cantilune developers")
set(CPACK_PACKAGE_CONTACT "The Cantilune developers <support@cantilune.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multitrack backing-track player with lyric projection")
set(CPACK_PACKAGE_DESCRIPTION "Cantilune plays the multitrack backing tracks of songs (Ogg
Vorbis stems mixed live, key and tempo changed, sections re-ordered on the fly)
and projects the lyrics with chords on a second screen, from a local library
kept in step with a web service. Without one configured it starts a local demo
service with three demo songs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps, so the package asks for exactly the runtime
# packages of the libraries the program links; the programs it starts are named here: the
# browser and file dialog, and the demo service's Python and the openssl command that makes its
# certificates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, openssl, xdg-utils, zenity")
# The deployment file is a configuration file of the package: an administrator's edit stays.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/cantilune/deployment.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
include(CPack)
