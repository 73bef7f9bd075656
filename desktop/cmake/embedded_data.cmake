# The tray icon: the product mark rendered at 32 x 32 by rsvg-convert and compiled in.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TRAY_PNG ${GENERATED_DIR}/tray-32.png)
set(TRAY_IMAGE_CPP ${GENERATED_DIR}/tray_image_data.cpp)
add_custom_command(
  OUTPUT ${TRAY_PNG}
  COMMAND ${RSVG_CONVERT} --width 32 --height 32 --format png --output ${TRAY_PNG} ${KESTRANE_PAGE_DIR}/mark.svg
  DEPENDS ${KESTRANE_PAGE_DIR}/mark.svg
  COMMENT "Rendering the tray icon"
  VERBATIM)
add_custom_command(
  OUTPUT ${TRAY_IMAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TRAY_PNG} -DOUTPUT=${TRAY_IMAGE_CPP}
          -DHEADER=src/lib/tray_image.h -DFUNCTION=tray_icon_png -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${TRAY_PNG} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the tray icon"
  VERBATIM)
# The same mark at the other sizes StatusNotifierItem trays and window lists choose from: the
# usual tray and title-bar sizes, and twice them for a desktop scaled by 2.
foreach(size 16 22 44 48 64 96)
  set(sized_png ${GENERATED_DIR}/tray-${size}.png)
  set(sized_cpp ${GENERATED_DIR}/tray_image_${size}_data.cpp)
  add_custom_command(
    OUTPUT ${sized_png}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${sized_png} ${KESTRANE_PAGE_DIR}/mark.svg
    DEPENDS ${KESTRANE_PAGE_DIR}/mark.svg
    VERBATIM)
  add_custom_command(
    OUTPUT ${sized_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${sized_png} -DOUTPUT=${sized_cpp}
            -DHEADER=src/lib/tray_image.h -DFUNCTION=tray_icon_png_${size} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${sized_png} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    VERBATIM)
  list(APPEND TRAY_IMAGE_CPP ${sized_cpp})
endforeach()

# The permission manifest and the capability, compiled in.
foreach(doc permissions capability)
  add_custom_command(
    OUTPUT ${GENERATED_DIR}/${doc}_data.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/icons/${doc}.json
            -DOUTPUT=${GENERATED_DIR}/${doc}_data.cpp -DHEADER=shell/support/access_documents.h -DNAMESPACE=kestrane::shell
            -DFUNCTION=${doc}_json -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons/${doc}.json ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
    VERBATIM)
  list(APPEND ACCESS_DOCUMENTS_CPP ${GENERATED_DIR}/${doc}_data.cpp)
endforeach()
# The script every page of the local origin gets.
add_custom_command(
  OUTPUT ${GENERATED_DIR}/bridge_script_data.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/shell/support/bridge.js
          -DOUTPUT=${GENERATED_DIR}/bridge_script_data.cpp -DHEADER=shell/support/bridge_script.h -DNAMESPACE=kestrane::shell
          -DFUNCTION=bridge_script -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/bridge.js ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
  VERBATIM)
list(APPEND ACCESS_DOCUMENTS_CPP ${GENERATED_DIR}/bridge_script_data.cpp)
