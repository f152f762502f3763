include(cmake/host_installer_program.cmake)

# The installer's runs on the host: its main paths and a sweep of planned
# faults (tests/hostrun/run_cases.sh), with installer files made by the
# end-to-end assembler built for the host.
add_executable(host_assemble tests/e2e/assemble.cpp)
target_link_libraries(host_assemble PRIVATE spinstaller spcore)
add_test(NAME host_installer_runs
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/hostrun/run_cases.sh $<TARGET_FILE:installer>
            $<TARGET_FILE:host_assemble> ${CMAKE_BINARY_DIR}/hostrun $<TARGET_FILE:saverpack>)
# Some two hundred runs of about 0.05 s each.
set_tests_properties(host_installer_runs PROPERTIES TIMEOUT 300)

# The screensaver file an installation must leave, built from the payloads
# by the independent archive writer of tests/reference: the Windows builds'
# end-to-end cases compare the installed file with it (E2E_NATIVE_BUILD).
add_executable(e2e_expected_saver tests/e2e/expected_saver.cpp)

# saverpack try's verdict for each way a run can end, on the host: its exit
# status, the answers that did not fit, --json, --clear-cache, and a closed
# pipe. Skipped (77) when the tool carries no installer program to build with.
add_test(NAME try_outcomes
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tool/try_outcomes.sh $<TARGET_FILE:saverpack>
            ${CMAKE_BINARY_DIR}/try-outcomes)
set_tests_properties(try_outcomes PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
# try under Wine, interrupted (nothing left in the temporary folder) and
# taking pictures. Depends on Wine's timing: the progress dialog's picture
# is taken only when the driver sees the dialog before it closes.
add_test(NAME try_under_wine
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tool/try_under_wine.sh $<TARGET_FILE:saverpack> ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/try-under-wine)
set_tests_properties(try_under_wine PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 LABELS wine_timing)
