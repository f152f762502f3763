# The installer program, installer.exe: a GUI program, linked statically,
# importing kernel32, user32 and advapi32 only, and small (a builder
# appends the whole payload to it, and every byte of it ships with every
# installer).
#
# Size: the library is compiled again for the program with -Os and one
# section per function and per object, so that the linker keeps only what
# the installer calls: the reader, the copy side of the writer, the
# decoder, never the encoder.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(INSTALLER_SIZE_FLAGS -Os -ffunction-sections -fno-asynchronous-unwind-tables -fno-unwind-tables)

add_library(installer_core STATIC EXCLUDE_FROM_ALL
    ${CORE_SOURCES} shell/shell_interim.cpp installer/settings.cpp)
target_compile_options(installer_core PRIVATE ${SYSTEM_FLAGS} ${INSTALLER_SIZE_FLAGS})
target_link_libraries(installer_core PUBLIC platform)

# The icon is drawn as a text pixel map; the build turns it into the .ico
# file that the resource script names.
set(INSTALLER_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/installer/installer.ico)
add_custom_command(OUTPUT ${INSTALLER_ICON_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/installer
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/installer/make_icon.py
            ${CMAKE_SOURCE_DIR}/installer/icon.txt ${INSTALLER_ICON_FILE}
    DEPENDS ${CMAKE_SOURCE_DIR}/installer/icon.txt ${CMAKE_SOURCE_DIR}/installer/make_icon.py
    COMMENT "Drawing the installer's icon")
set_source_files_properties(installer/installer.rc PROPERTIES
    OBJECT_DEPENDS ${INSTALLER_ICON_FILE})

add_executable(installer WIN32
    installer/driver.cpp installer/sequence.cpp installer/progress.cpp installer/installer.rc)
target_include_directories(installer PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/installer)
target_compile_options(installer PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${SYSTEM_FLAGS} ${INSTALLER_SIZE_FLAGS}>)
target_link_libraries(installer PRIVATE installer_core)
target_link_options(installer PRIVATE -static -s -Wl,--gc-sections -Wl,--disable-reloc-section)
