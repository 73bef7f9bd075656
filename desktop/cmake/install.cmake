# What an installation holds besides the program (the install component `data`): the desktop
# entry, the hicolor theme icons, the manual page and the copyright file. Each program variant
# adds its own component (cmake/variants.cmake). The Debian package is made by CPack from `data`
# and the packaged variant `kestrane-desktop-deb`.
include(GNUInstallDirs)
set(packaging_dir ${CMAKE_SOURCE_DIR}/desktop/packaging)

install(FILES ${CMAKE_SOURCE_DIR}/desktop/app.kestrane.desktop.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT data)

foreach(icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    RENAME app.kestrane.desktop.png COMPONENT data)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/src/mark.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME app.kestrane.desktop.svg COMPONENT data)

# The program finds it in its library folder, ../lib/kestrane-desktop/web-process.
install(TARGETS kestrane-web-process LIBRARY DESTINATION lib/kestrane-desktop/web-process
  COMPONENT data)

set(man_page ${CMAKE_BINARY_DIR}/packaging/kestrane-desktop.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND gzip -9nc ${packaging_dir}/kestrane-desktop.1 > ${man_page}
  DEPENDS ${packaging_dir}/kestrane-desktop.1
  COMMENT "Compressing the manual page")
add_custom_target(kestrane_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT data)
install(FILES ${packaging_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrane-desktop COMPONENT data)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrane-desktop)
set(CPACK_PACKAGE_VERSION ${KESTRANE_VERSION})
include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
kestrane_deb_version(CPACK_DEBIAN_PACKAGE_VERSION ${KESTRANE_VERSION})
set(CPACK_PACKAGE_VENDOR ${KESTRANE_PRODUCT_NAME})
set(CPACK_PACKAGE_CONTACT ${KESTRANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The synopsis is the summary; this is the extended description's one line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Shows the Kestrane dashboard of a Home Assistant server in a tray panel.")
set(CPACK_PACKAGE_FILE_NAME kestrane-desktop-${KESTRANE_VERSION})
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};data;/;${CMAKE_BINARY_DIR};${PROJECT_NAME};kestrane-desktop-deb;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# What `make package` writes.
set(KESTRANE_DEB_FILE
  ${CMAKE_BINARY_DIR}/kestrane-desktop_${CPACK_DEBIAN_PACKAGE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTRANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Updates installed by a user ask for the administrator through pkexec.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
