# Small X clients the end-to-end tests run next to the app.
enable_language(C)

# Holds Ctrl+Alt+H so a test can start the app with its shortcut already taken.
add_executable(e2e_grab_key ${CMAKE_CURRENT_LIST_DIR}/grab_key.c)
target_compile_options(e2e_grab_key PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
target_link_libraries(e2e_grab_key PRIVATE X11)
set_target_properties(e2e_grab_key PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A stand-in desktop portal: the settings whose light or dark scheme the test switches, and
# global shortcuts the test activates.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(e2e_settings_portal ${CMAKE_CURRENT_LIST_DIR}/settings_portal.c
                                   ${CMAKE_CURRENT_LIST_DIR}/global_shortcuts_portal.c)
target_compile_options(e2e_settings_portal PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
target_link_libraries(e2e_settings_portal PRIVATE PkgConfig::GIO)
set_target_properties(e2e_settings_portal PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
