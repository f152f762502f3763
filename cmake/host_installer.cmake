# The installer program built for the host: the same procedures and the
# same resource script as the Windows program, against hostwin, entered
# through main (platform/posix/program_entry.cpp). It runs in a sandbox
# (HOSTWIN_SANDBOX) and writes what a person would have seen to the
# sandbox's transcript.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(installer installer/driver.cpp installer/sequence.cpp installer/progress.cpp
    platform/posix/program_entry.cpp)
target_compile_options(installer PRIVATE ${SYSTEM_FLAGS})
target_link_libraries(installer PRIVATE spinstaller spcore)
set(HOST_INSTALLER_ICON ${CMAKE_CURRENT_BINARY_DIR}/installer_resources/installer.ico)
add_custom_command(OUTPUT ${HOST_INSTALLER_ICON}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/installer/make_icon.py
            ${CMAKE_SOURCE_DIR}/installer/icon.txt ${HOST_INSTALLER_ICON}
    DEPENDS ${CMAKE_SOURCE_DIR}/installer/icon.txt ${CMAKE_SOURCE_DIR}/installer/make_icon.py
    COMMENT "Drawing the installer's icon")
add_program_resources(installer ${CMAKE_SOURCE_DIR}/installer/installer.rc
    DEPENDS ${HOST_INSTALLER_ICON} ${CMAKE_SOURCE_DIR}/installer/resource.h
            ${CMAKE_SOURCE_DIR}/installer/installer.manifest)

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
