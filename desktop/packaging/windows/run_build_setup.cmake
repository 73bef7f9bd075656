# cmake -DSETTINGS=<file> -DPYTHON=<python3> -DBUILD_SETUP=<build_setup.py> -DMAKENSIS=<makensis>
#       -DICON=<ico> -DOUT_DIR=<dir> -DPROGRAM=<exe> [-DSTRIP=<strip>] [-DLOADER=<dll>]
#       -P run_build_setup.cmake
# Builds a Windows variant's installer for the version its settings name. The installer carries
# the program without its debugging information, which is most of the file, and the WebView2
# loader beside it when the program has the web view.
include(${SETTINGS})
set(staged ${OUT_DIR}/setup-files)
file(REMOVE_RECURSE ${staged})
file(MAKE_DIRECTORY ${staged})
get_filename_component(program_name ${PROGRAM} NAME)
file(COPY_FILE ${PROGRAM} ${staged}/${program_name})
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-debug ${staged}/${program_name} COMMAND_ERROR_IS_FATAL ANY)
endif()
set(beside)
if(LOADER)
  file(COPY_FILE ${LOADER} ${staged}/WebView2Loader.dll)
  list(APPEND beside ${staged}/WebView2Loader.dll)
endif()
file(GLOB old ${OUT_DIR}/Kestrane_*_x64-setup.exe)
if(old)
  file(REMOVE ${old})
endif()
execute_process(
  COMMAND ${PYTHON} ${BUILD_SETUP} --makensis ${MAKENSIS} --version ${KESTRANE_IDENTITY_VERSION}
          --icon ${ICON} --out ${OUT_DIR} ${staged}/${program_name} ${beside}
  COMMAND_ERROR_IS_FATAL ANY)
