# The check that no program or library of this build carries the patch
# marker (tests/no_patch_marker.py): every executable and library target
# of every folder, found when the whole project has been read. The sample
# screensaver and the end-to-end recorder carry the one marker their
# authors put there.
set(PATCH_MARKER_AUTHORS bubbles_saver e2e_recorder)

function(collect_built_targets folder out)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subfolders})
        collect_built_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(add_patch_marker_check)
    collect_built_targets(${CMAKE_SOURCE_DIR} targets)
    set(files)
    set(authors)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY)$")
            continue()
        endif()
        if(target IN_LIST PATCH_MARKER_AUTHORS)
            list(APPEND authors --author $<TARGET_FILE:${target}>)
        else()
            list(APPEND files $<TARGET_FILE:${target}>)
        endif()
    endforeach()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME no_patch_marker_in_programs
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/no_patch_marker.py ${authors} -- ${files})
    set_tests_properties(no_patch_marker_in_programs PROPERTIES TIMEOUT 120)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_patch_marker_check)
