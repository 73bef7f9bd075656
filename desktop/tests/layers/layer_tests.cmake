# The include guard over the tree, and the guard itself against planted includes.
set(LAYER_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME layer_guard COMMAND /usr/bin/python3 ${LAYER_TEST_DIR}/layer_guard.py ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME layer_guard_selftest COMMAND /usr/bin/python3 ${LAYER_TEST_DIR}/layer_guard_test.py)
set_tests_properties(layer_guard layer_guard_selftest PROPERTIES LABELS unit
  ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
