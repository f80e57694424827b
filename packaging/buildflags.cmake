# Debian's own build flags (dpkg-buildflags), as every package of the distribution is built: the stack
# protector, _FORTIFY_SOURCE's checked string and memory functions, format checks, read-only relocations.
# Less -ffile-prefix-map: the tests find their data beside their source by __FILE__ (QFINDTESTDATA), and
# the package's programs are stripped of the debugging data whose paths it maps.
# They matter most for karvelo-jetread, which parses old files from anywhere. Taken for every optimised
# build, so that the programs the tests run are the ones the package holds; not for a Debug build, where
# _FORTIFY_SOURCE has nothing to check without optimisation, nor with the sanitizers, which check more.
find_program(KARVELO_DPKG_BUILDFLAGS dpkg-buildflags)
option(KARVELO_DEBIAN_FLAGS "Build with Debian's flags from dpkg-buildflags" ON)
if(KARVELO_DEBIAN_FLAGS AND KARVELO_DPKG_BUILDFLAGS AND NOT KARVELO_SANITIZE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${KARVELO_DPKG_BUILDFLAGS} --get ${kind}
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE KARVELO_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE got)
        if(NOT got EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
        endif()
    endforeach()
    string(REGEX REPLACE "-ffile-prefix-map=[^ ]*" "" KARVELO_DEB_CXXFLAGS "${KARVELO_DEB_CXXFLAGS}")
    string(APPEND CMAKE_CXX_FLAGS " ${KARVELO_DEB_CPPFLAGS} ${KARVELO_DEB_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${KARVELO_DEB_LDFLAGS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${KARVELO_DEB_LDFLAGS}")
    set(KARVELO_HARDENED ON)
    message(STATUS "Debian's build flags: ${KARVELO_DEB_CPPFLAGS} ${KARVELO_DEB_CXXFLAGS} ${KARVELO_DEB_LDFLAGS}")
else()
    set(KARVELO_HARDENED OFF)
endif()
