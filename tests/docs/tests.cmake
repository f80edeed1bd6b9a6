# The docs tests read the sources (manual pages, examples, README) and run
# the install rules of the build tree, so they need both paths and the
# programs built.
if(TARGET test_docs)
  target_compile_definitions(test_docs PRIVATE
    TAVRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVRO_CMAKE_COMMAND="${CMAKE_COMMAND}")
  add_dependencies(test_docs tavro tavro-hostsim)
endif()
