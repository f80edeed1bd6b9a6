# A short fuzzing run of the receive pump (and of every other fuzz target)
# when clang++ with libFuzzer is at hand.
find_program(TAVRO_CLANGXX clang++)
if(TAVRO_CLANGXX)
  add_test(NAME fuzz_brief COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run.sh 4)
  set_tests_properties(fuzz_brief PROPERTIES TIMEOUT 900 LABELS fuzz RUN_SERIAL TRUE
                       ENVIRONMENT "CXX_FUZZ=${TAVRO_CLANGXX}")
endif()

# What tavro-hostsim sends as each type's converter, recorded by fixtures/capture.sh.
target_compile_definitions(test_term PRIVATE TERM_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/term/fixtures")
