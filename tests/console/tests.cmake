# The status display in a real terminal, against the host simulator, and the
# plain lines a window too small for it gets instead.
add_test(NAME console_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_e2e.sh $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim> display)
set_tests_properties(console_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME console_huge_file_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_e2e.sh $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim> huge)
set_tests_properties(console_huge_file_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME console_small_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_e2e.sh $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim> small)
set_tests_properties(console_small_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME console_dumb_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_e2e.sh $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim> dumb)
set_tests_properties(console_dumb_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
# Signals and the file-size limit in a real terminal: its mode is kept, exit status as a shell expects.
add_test(NAME console_signal_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/signal_terminal_e2e.sh $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim>)
set_tests_properties(console_signal_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
# A run's display of several lines in a real terminal: the rows, the busiest lines
# of a window too small for them all, the glyphs and boxes as the terminal shows them.
add_executable(line_rows_show ${CMAKE_CURRENT_SOURCE_DIR}/console/programs/line_rows_show.cpp)
target_link_libraries(line_rows_show PRIVATE tavro_lib)
add_test(NAME console_line_rows_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/line_rows_e2e.sh $<TARGET_FILE:line_rows_show>)
set_tests_properties(console_line_rows_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME console_lines_run_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/line_rows_e2e.sh run $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim>)
set_tests_properties(console_lines_run_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
add_test(NAME console_lines_escape_terminal_e2e
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/console/line_rows_e2e.sh esc $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-hostsim>)
set_tests_properties(console_lines_escape_terminal_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
