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
