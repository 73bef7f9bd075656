# The Windows installer's tests under Wine (see tests/wine/README.md), labelled `wine`. Each
# test_*.py here runs through tests/python_suite.py; a suite skips when Wine, makensis or
# mingw-w64 is missing.
file(GLOB WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/test_*.py)
foreach(test_file ${WINE_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME wine_${test_name}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py ${test_name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine)
  set_tests_properties(wine_${test_name} PROPERTIES LABELS wine TIMEOUT 900
    SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE}
    ENVIRONMENT "KESTRANE_WINE_ARTIFACTS=${CMAKE_BINARY_DIR}/wine-artifacts;PYTHONDONTWRITEBYTECODE=1")
endforeach()
