# Fuzz targets. Each is one source defining LLVMFuzzerTestOneInput plus a seed corpus in the tree.
#
#   kestrane_fuzz_target(NAME name SOURCES a.cpp... CORPUS dir [LIBRARIES lib...])
#
# Every build makes `fuzz_replay_<name>`, the target's entry point with a small main that runs it
# once over each corpus file, and registers that as a unit test: the corpus is a regression test
# in `make test` (and under the sanitizers) with no fuzzing time. With KESTRANE_FUZZ (a clang
# build, see `make fuzz`) it also makes the libFuzzer program `fuzz_<name>`, and writes
# fuzz/<name>.corpus naming the corpus folder for scripts/run-fuzzers.sh.
add_custom_target(fuzz_targets)

function(kestrane_fuzz_target)
  cmake_parse_arguments(FUZZ "" "NAME;CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  set(libraries kestrane_portable ${FUZZ_LIBRARIES})

  add_executable(fuzz_replay_${FUZZ_NAME} ${FUZZ_SOURCES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/replay_main.cpp)
  kestrane_target_defaults(fuzz_replay_${FUZZ_NAME})
  target_link_libraries(fuzz_replay_${FUZZ_NAME} PRIVATE ${libraries})
  if(WIN32)
    # One Wine start per program (tests/unit/windows/windows_unit_tests.cmake).
    add_test(NAME fuzz_replay_${FUZZ_NAME}
      COMMAND ${KESTRANE_RUN_UNDER_WINE} ${KESTRANE_WINE_PREFIX} $<TARGET_FILE:fuzz_replay_${FUZZ_NAME}>
              ${FUZZ_CORPUS})
  else()
    add_test(NAME fuzz_replay_${FUZZ_NAME} COMMAND fuzz_replay_${FUZZ_NAME} ${FUZZ_CORPUS})
  endif()
  set_tests_properties(fuzz_replay_${FUZZ_NAME} PROPERTIES LABELS "unit;fuzz")

  if(KESTRANE_FUZZ)
    add_executable(fuzz_${FUZZ_NAME} ${FUZZ_SOURCES})
    kestrane_target_defaults(fuzz_${FUZZ_NAME})
    target_link_libraries(fuzz_${FUZZ_NAME} PRIVATE ${libraries})
    target_link_options(fuzz_${FUZZ_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${FUZZ_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${FUZZ_NAME}.corpus "${FUZZ_CORPUS}\n")
    add_dependencies(fuzz_targets fuzz_${FUZZ_NAME})
  endif()
endfunction()

set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
kestrane_fuzz_target(NAME url SOURCES ${FUZZ_DIR}/url_fuzz.cpp CORPUS ${FUZZ_DIR}/corpus/url)
kestrane_fuzz_target(NAME settings_file SOURCES ${FUZZ_DIR}/settings_file_fuzz.cpp
                     CORPUS ${FUZZ_DIR}/corpus/settings_file)
kestrane_fuzz_target(NAME bridge_message SOURCES ${FUZZ_DIR}/bridge_message_fuzz.cpp
                     CORPUS ${FUZZ_DIR}/corpus/bridge_message)
kestrane_fuzz_target(NAME page_bundle SOURCES ${FUZZ_DIR}/page_bundle_fuzz.cpp
                     CORPUS ${FUZZ_DIR}/corpus/page_bundle LIBRARIES kestrane_pages)
# The update manifest and the minisign signature get their targets here, beside their code.
