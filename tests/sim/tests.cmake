# The process test starts the simulator binary; its path is built in (HOSTSIM_BIN in the
# environment overrides it).
target_compile_definitions(test_sim PRIVATE HOSTSIM_BIN_BUILT="$<TARGET_FILE:tavro-hostsim>")
add_dependencies(test_sim tavro-hostsim)
# The lines tests run the real tavro on the simulator's lines (TAVRO_BIN overrides it).
target_compile_definitions(test_sim PRIVATE TAVRO_BIN_BUILT="$<TARGET_FILE:tavro>")
add_dependencies(test_sim tavro)
