# add_program_resources(TARGET RC_FILE [DEPENDS file...])
#
# Gives a program the resources of its resource script. Windows builds
# compile the script into the program as usual. Native builds compile it
# with the mingw resource compiler into a .res file, the resource
# compiler's documented binary form, and embed that file in the program
# between the symbols hostwin_resources_begin and hostwin_resources_end,
# where hostwin finds dialogs and icons. The script stays the one source
# of both.
#
# The script is preprocessed with the source tree, its own folder and the
# target's binary folder (for generated files such as icons) on the
# include path.
if(NOT WIN32)
    find_program(PROGRAM_RESOURCE_COMPILER
        NAMES windres x86_64-w64-mingw32-windres i686-w64-mingw32-windres
        DOC "resource compiler that writes .res files, for hostwin's programs")
endif()

function(add_program_resources target rcfile)
    cmake_parse_arguments(PARSE_ARGV 2 RES "" "" "DEPENDS")
    get_filename_component(rcfile ${rcfile} ABSOLUTE)
    get_filename_component(rcdir ${rcfile} DIRECTORY)
    get_filename_component(rcname ${rcfile} NAME_WE)
    set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    if(WIN32)
        target_sources(${target} PRIVATE ${rcfile})
        set_property(SOURCE ${rcfile} APPEND PROPERTY OBJECT_DEPENDS ${RES_DEPENDS})
        set_property(SOURCE ${rcfile} APPEND PROPERTY INCLUDE_DIRECTORIES
            ${CMAKE_SOURCE_DIR} ${rcdir} ${outdir})
        file(MAKE_DIRECTORY ${outdir})
        return()
    endif()
    if(NOT PROGRAM_RESOURCE_COMPILER)
        message(FATAL_ERROR "no resource compiler (windres) for ${rcfile}; scripts/setup.sh installs mingw-w64")
    endif()
    set(res ${outdir}/${rcname}.res)
    set(embed ${outdir}/${rcname}_res.cpp)
    add_custom_command(OUTPUT ${res}
        COMMAND ${PROGRAM_RESOURCE_COMPILER} -I${CMAKE_SOURCE_DIR} -I${rcdir} -I${outdir}
                -i ${rcfile} -O res -o ${res}
        DEPENDS ${rcfile} ${RES_DEPENDS}
        WORKING_DIRECTORY ${outdir}
        COMMENT "Compiling the resources of ${target}")
    file(WRITE ${embed}.in
        "// Generated: the resources of ${target}, from ${rcfile}.\n"
        "asm(\".section .rodata\\n\"\n"
        "    \".balign 4\\n\"\n"
        "    \".globl hostwin_resources_begin\\n\"\n"
        "    \"hostwin_resources_begin:\\n\"\n"
        "    \".incbin \\\"${res}\\\"\\n\"\n"
        "    \".globl hostwin_resources_end\\n\"\n"
        "    \"hostwin_resources_end:\\n\"\n"
        "    \".previous\\n\");\n")
    configure_file(${embed}.in ${embed} COPYONLY)
    set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${res})
    target_sources(${target} PRIVATE ${embed})
endfunction()
