# The installer program built for the host: the same procedures and the
# same resource script as the Windows program, against hostwin, entered
# through main (platform/posix/program_entry.cpp). It runs in a sandbox
# (HOSTWIN_SANDBOX) and writes what a person would have seen to the
# sandbox's transcript.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
#
# It decodes with the small decoder, as the Windows program does: the
# program's own LzhufDecode (installer/small_decoder.cpp) comes before the
# library, so the linker never takes the tool's decoder out of spcore (were
# anything to pull it in, the two LzhufDecode would fail the link).
add_executable(installer installer/driver.cpp installer/sequence.cpp installer/progress.cpp installer/check.cpp
    installer/small_decoder.cpp platform/posix/program_entry.cpp)
target_compile_options(installer PRIVATE ${SYSTEM_FLAGS})
target_link_libraries(installer PRIVATE spinstaller spcore)
set(HOST_INSTALLER_ICON ${CMAKE_CURRENT_BINARY_DIR}/installer_resources/installer.ico)
add_custom_command(OUTPUT ${HOST_INSTALLER_ICON}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/installer/make_icon.py --png
            ${CMAKE_SOURCE_DIR}/installer/icon.txt ${HOST_INSTALLER_ICON}
    DEPENDS ${CMAKE_SOURCE_DIR}/installer/icon.txt ${CMAKE_SOURCE_DIR}/installer/make_icon.py
    COMMENT "Drawing the installer's icon")
add_program_resources(installer ${CMAKE_SOURCE_DIR}/installer/installer.rc
    DEPENDS ${HOST_INSTALLER_ICON} ${CMAKE_SOURCE_DIR}/installer/resource.h
            ${CMAKE_SOURCE_DIR}/installer/installer.manifest)
