# The layers run one way: core logic -> engines -> widget plumbing -> the main window's parts -> the windows
# -> the program. Each rule names a folder and the folders it must never include from; run by ctest as
# cmake -DSOURCE_DIR=<repository>/src -P check_includes.cmake.
set(rules
    "mapdb:shell|widgets|places|viewer|sysinfo"
    "platform:shell|widgets|places|viewer|mapdb|sysinfo"
    "sysinfo:shell|widgets|places|viewer|mapdb"
    "imaging:shell|widgets|places|viewer"
    "jetimport:shell|widgets|places|viewer"
    "atlas:shell|widgets|places|viewer"
    # The pure logic of the main window's parts (core/) stands with the database layer's clients below the
    # widgets: the parts and the tools include it, it includes none of them, and the layer never includes it.
    "core:shell|widgets|places|viewer|atlas|jetimport|imaging|mapdb/file|mapdb/server|osm|mapnik|osmium"
    "mapdb:core"
    "sysinfo:core"
    "platform:core"
    "widgets:shell|places|viewer"
    "places:shell|viewer"
    "viewer:shell|places"
    # The reader and painter of OpenStreetMap extracts stand apart: they know only Qt and the frames they
    # hand over, and nothing else includes libosmium or Mapnik.
    "osm:shell|widgets|places|viewer|mapdb|atlas|jetimport|platform|sysinfo|imaging"
    "osmread:shell|widgets|places|viewer|mapdb|atlas|platform|sysinfo|imaging"
    "atlas:osm|mapnik|osmium"
    "osmread:mapnik|osmium"
    "mapdb:osm|mapnik|osmium"
    "viewer:osm|mapnik|osmium"
    "widgets:osm|mapnik|osmium"
    "shell:osm|mapnik|osmium"
    "jetimport:osm|mapnik|osmium"
    "app:osm|mapnik|osmium"
    # Inside the database layer the engines stand side by side: neither includes the other. Above the
    # layer nothing knows them: the windows never learn which engine serves them.
    "mapdb/file:mapdb/server"
    "mapdb/server:mapdb/file"
    "widgets:mapdb/file|mapdb/server"
    "places:mapdb/file|mapdb/server"
    "viewer:mapdb/file|mapdb/server"
    "shell:mapdb/file|mapdb/server"
    "app:mapdb/file|mapdb/server")

set(faults "")
foreach(rule IN LISTS rules)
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
# Of the layer's own files, only the one that opens an atlas knows the engines.
file(GLOB seam "${SOURCE_DIR}/mapdb/*.h" "${SOURCE_DIR}/mapdb/*.cpp")
list(REMOVE_ITEM seam "${SOURCE_DIR}/mapdb/database.cpp")
foreach(file IN LISTS seam)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]mapdb/(file|server)/")
    foreach(line IN LISTS includes)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND faults "  ${shown}: ${line}\n")
    endforeach()
endforeach()

# The databases' client headers belong to their engines: SQLCipher's to mapdb/file/, libpq's to
# mapdb/server/. The rest of the program, the layer's seam included, never sees them.
set(engine_headers
    "mapdb/file:sqlite3\\.h|sqlite3ext\\.h|sqlcipher/"
    "mapdb/server:libpq-fe\\.h|libpq/|libpq-events\\.h")
file(GLOB_RECURSE everything "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(rule IN LISTS engine_headers)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 owner)
    list(GET parts 1 headers)
    foreach(file IN LISTS everything)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        if(shown MATCHES "^${owner}/")
            continue()
        endif()
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${headers})")
        foreach(line IN LISTS includes)
            string(APPEND faults "  ${shown}: ${line}\n")
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layers (see docs/architecture.md):\n${faults}")
endif()
message(STATUS "Every include follows the layers.")
