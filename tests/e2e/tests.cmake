# End-to-end suite: the real tavro against tavro-hostsim over pseudo-terminals.
# The binaries' paths are built in; TAVRO_BIN and HOSTSIM_BIN in the environment override them.
file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.cpp)
add_executable(test_e2e ${e2e_sources} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/support/ser2net_support.cpp)
target_include_directories(test_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_e2e PRIVATE TAVRO_BIN_BUILT="$<TARGET_FILE:tavro>"
                                            HOSTSIM_BIN_BUILT="$<TARGET_FILE:tavro-hostsim>")
# The frame codec builds the frames that the tests' own hostile converters paint.
target_link_libraries(test_e2e PRIVATE GTest::gtest tavro_xfer)
add_dependencies(test_e2e tavro tavro-hostsim)
gtest_discover_tests(test_e2e DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
