# The process test starts the simulator binary; its path is built in (HOSTSIM_BIN in the
# environment overrides it).
target_compile_definitions(test_sim PRIVATE HOSTSIM_BIN_BUILT="$<TARGET_FILE:tavro-hostsim>")
add_dependencies(test_sim tavro-hostsim)
