# Installs the desktop entry and the hicolor theme icons next to the
# kestrane-desktop executable, so menus and the tray find the app by its
# identifier app.kestrane.desktop.

install(FILES ${CMAKE_SOURCE_DIR}/desktop/app.kestrane.desktop.desktop
  DESTINATION share/applications)

install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/32x32.png
  DESTINATION share/icons/hicolor/32x32/apps
  RENAME app.kestrane.desktop.png)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/128x128.png
  DESTINATION share/icons/hicolor/128x128/apps
  RENAME app.kestrane.desktop.png)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/128x128@2x.png
  DESTINATION share/icons/hicolor/256x256/apps
  RENAME app.kestrane.desktop.png)
install(FILES ${CMAKE_SOURCE_DIR}/src/mark.svg
  DESTINATION share/icons/hicolor/scalable/apps
  RENAME app.kestrane.desktop.svg)
