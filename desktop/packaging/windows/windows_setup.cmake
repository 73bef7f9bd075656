# The Windows programs the installer carries, and their installers (build_setup.py, makensis).
# Included by desktop/CMakeLists.txt after the Win32 backend when it builds for Windows.
#
# kestrane_windows_variant(<target> [KIND <nsis|unknown>] [VERSION <semver>] [SETTINGS <file>]
#                          [PAGES <target>] [EXCLUDE_FROM_ALL])
# builds kestrane-desktop.exe with its own identity unit (src/lib/build_identity.h) and its own
# version block, both from the variant's settings, in variants/<target>/ of the build tree; and,
# when makensis is there, the target <target>_setup, which builds
# Kestrane_<version>_x64-setup.exe beside it. The arguments are those of kestrane_variant.

find_program(KESTRANE_MAKENSIS makensis)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KESTRANE_WINDOWS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kestrane_windows_variant target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "KIND;VERSION;SETTINGS;PAGES" "")
  set(identity_args)
  foreach(key KIND VERSION SETTINGS)
    if(DEFINED arg_${key})
      list(APPEND identity_args ${key} ${arg_${key}})
    endif()
  endforeach()
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  else()
    set(exclude)
  endif()
  kestrane_identity(${target} ${identity_args} ${exclude})
  if(NOT arg_PAGES)
    set(arg_PAGES kestrane_pages)
  endif()
  set(variant_dir ${CMAKE_BINARY_DIR}/variants/${target})
  if(arg_SETTINGS)
    set(settings ${arg_SETTINGS})
  else()
    set(settings ${variant_dir}/settings.cmake)
  endif()

  # The version block names the variant's version, known only once its settings are read.
  set(rc ${variant_dir}/kestrane.rc)
  add_custom_command(
    OUTPUT ${rc}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -DTEMPLATE=${PROJECT_SOURCE_DIR}/desktop/shell/win32/kestrane.rc.in
            -DOUT=${rc} -DICON=${KESTRANE_WIN32_ICON} -DMANIFEST=${KESTRANE_WIN32_MANIFEST}
            -P ${KESTRANE_WINDOWS_PACKAGING_DIR}/write_resources.cmake
    DEPENDS ${settings} ${PROJECT_SOURCE_DIR}/desktop/shell/win32/kestrane.rc.in
            ${KESTRANE_WINDOWS_PACKAGING_DIR}/write_resources.cmake
    COMMENT "Resources of ${target}"
    VERBATIM)
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${KESTRANE_WIN32_ICON};${KESTRANE_WIN32_MANIFEST}")
  add_executable(${target} WIN32 ${exclude} ${PROJECT_SOURCE_DIR}/desktop/src/main.cpp ${rc})
  kestrane_target_defaults(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/desktop)
  target_link_libraries(${target} PRIVATE kestrane_app kestrane_win32 ${target}_identity ${arg_PAGES})
  target_link_options(${target} PRIVATE -static)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${variant_dir}
    OUTPUT_NAME kestrane-desktop)
  # A program with the WebView2 web view loads the SDK's loader from its own folder; the setup
  # ships it there. A build without the SDK has the placeholder and needs no loader.
  set(loader)
  if(KESTRANE_WEBVIEW2_FOUND)
    set(loader ${KESTRANE_WEBVIEW2_LOADER_DLL})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${loader} ${variant_dir}/WebView2Loader.dll
      VERBATIM)
  endif()

  if(KESTRANE_MAKENSIS)
    add_custom_target(${target}_setup ALL
      COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -DPYTHON=${Python3_EXECUTABLE}
              -DBUILD_SETUP=${KESTRANE_WINDOWS_PACKAGING_DIR}/build_setup.py
              -DMAKENSIS=${KESTRANE_MAKENSIS} -DICON=${KESTRANE_WIN32_ICON} -DOUT_DIR=${variant_dir}
              -DPROGRAM=$<TARGET_FILE:${target}> -DSTRIP=${CMAKE_STRIP} -DLOADER=${loader}
              -P ${KESTRANE_WINDOWS_PACKAGING_DIR}/run_build_setup.cmake
      DEPENDS ${target} ${KESTRANE_WINDOWS_PACKAGING_DIR}/installer.nsi
              ${KESTRANE_WINDOWS_PACKAGING_DIR}/build_setup.py ${loader}
      COMMENT "Installer of ${target}"
      VERBATIM)
    if(arg_EXCLUDE_FROM_ALL)
      set_target_properties(${target}_setup PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
endfunction()
