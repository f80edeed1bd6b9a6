# The docs tests read the sources (manual pages, examples, README) and run
# the install rules of the build tree, so they need both paths and the
# programs built.  TAVRO_BIN and HOSTSIM_BIN in the environment override the
# programs' built-in paths.
if(TARGET test_docs)
  target_compile_definitions(test_docs PRIVATE
    TAVRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVRO_CMAKE_COMMAND="${CMAKE_COMMAND}"
    TAVRO_BIN_BUILT="$<TARGET_FILE:tavro>"
    HOSTSIM_BIN_BUILT="$<TARGET_FILE:tavro-hostsim>")
  add_dependencies(test_docs tavro tavro-hostsim)
endif()
