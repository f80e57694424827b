# The layers run one way: core logic -> engines -> widget plumbing -> the main window's parts -> the windows
# -> the program. Each folder below names the folders it must never include from; run by ctest as
# cmake -DSOURCE_DIR=<repository>/src -P check_includes.cmake.
set(forbidden_mapdb     shell widgets places viewer sysinfo)
set(forbidden_platform  shell widgets places viewer mapdb sysinfo)
set(forbidden_sysinfo   shell widgets places viewer mapdb)
set(forbidden_imaging   shell widgets places viewer)
set(forbidden_jetimport shell widgets places viewer)
set(forbidden_atlas     shell widgets)
set(forbidden_widgets   shell places viewer)
set(forbidden_places    shell viewer)
set(forbidden_viewer    shell places)

set(faults "")
foreach(folder mapdb platform sysinfo imaging jetimport atlas widgets places viewer)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            foreach(other IN LISTS forbidden_${folder})
                if(line MATCHES "[\"<]${other}/")
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                    string(APPEND faults "  ${shown}: ${line}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

# Inside the database layer the engines stand side by side: neither includes the other, and of the seam's
# own files only the one that opens an atlas knows them. Above the layer nothing does: the windows never
# learn which engine serves them.
set(engine_rules
    "mapdb/file:mapdb/server"
    "mapdb/server:mapdb/file"
    "widgets:mapdb/file|mapdb/server"
    "places:mapdb/file|mapdb/server"
    "viewer:mapdb/file|mapdb/server"
    "shell:mapdb/file|mapdb/server"
    "app:mapdb/file|mapdb/server")
foreach(rule IN LISTS engine_rules)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 others)
    string(REPLACE "|" ";" others "${others}")
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            foreach(other IN LISTS others)
                if(line MATCHES "[\"<]${other}/")
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
                    string(APPEND faults "  ${shown}: ${line}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()
file(GLOB seam "${SOURCE_DIR}/mapdb/*.h" "${SOURCE_DIR}/mapdb/*.cpp")
list(REMOVE_ITEM seam "${SOURCE_DIR}/mapdb/database.cpp")
foreach(file IN LISTS seam)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]mapdb/(file|server)/")
    foreach(line IN LISTS includes)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND faults "  ${shown}: ${line}\n")
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layers (see docs/architecture.md):\n${faults}")
endif()
message(STATUS "Every include follows the layers.")
