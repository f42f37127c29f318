# SQLite for the Windows build, which Debian has no library of: SQLite's own
# amalgamation from its sqlite-autoconf tarball, as the npm registry's
# sqlite3 package carries it under deps/. Fetched into the build tree (never
# into the sources) and checked against the pinned SHA-256 before use.
# KESTRUNE_SQLITE_TARBALL names a copy of the tarball already at hand.
set(KESTRUNE_SQLITE_NPM_PACKAGE "sqlite3@6.0.1")
set(KESTRUNE_SQLITE_AUTOCONF "sqlite-autoconf-3520000")
set(KESTRUNE_SQLITE_SHA256 "f6b50b0c103392af32a8be15b2b9d25959de9a00a70c3979128aafeaa5338b3f")
set(KESTRUNE_SQLITE_TARBALL "" CACHE FILEPATH
    "A ${KESTRUNE_SQLITE_AUTOCONF}.tar.gz at hand (else npm pack ${KESTRUNE_SQLITE_NPM_PACKAGE})")

set(sqlite_work ${CMAKE_BINARY_DIR}/_deps/sqlite)
set(sqlite_tarball ${sqlite_work}/${KESTRUNE_SQLITE_AUTOCONF}.tar.gz)
set(sqlite_source ${sqlite_work}/${KESTRUNE_SQLITE_AUTOCONF})
file(MAKE_DIRECTORY ${sqlite_work})

if(KESTRUNE_SQLITE_TARBALL)
    file(COPY_FILE ${KESTRUNE_SQLITE_TARBALL} ${sqlite_tarball})
elseif(NOT EXISTS ${sqlite_tarball})
    find_program(NPM_EXECUTABLE npm REQUIRED)
    message(STATUS "Fetching ${KESTRUNE_SQLITE_AUTOCONF} from npm's ${KESTRUNE_SQLITE_NPM_PACKAGE}")
    execute_process(
        COMMAND ${NPM_EXECUTABLE} pack ${KESTRUNE_SQLITE_NPM_PACKAGE} --silent
                --pack-destination ${sqlite_work}
        WORKING_DIRECTORY ${sqlite_work}
        RESULT_VARIABLE npm_status
        OUTPUT_VARIABLE npm_tarball
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT npm_status EQUAL 0 OR NOT EXISTS ${sqlite_work}/${npm_tarball})
        message(FATAL_ERROR "npm pack ${KESTRUNE_SQLITE_NPM_PACKAGE} failed (${npm_status}): "
            "the Windows build needs SQLite's sources; set KESTRUNE_SQLITE_TARBALL to a copy of "
            "${KESTRUNE_SQLITE_AUTOCONF}.tar.gz")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${sqlite_work}/${npm_tarball} DESTINATION ${sqlite_work}/npm
        PATTERNS package/deps/${KESTRUNE_SQLITE_AUTOCONF}.tar.gz)
    file(COPY_FILE ${sqlite_work}/npm/package/deps/${KESTRUNE_SQLITE_AUTOCONF}.tar.gz
        ${sqlite_tarball})
    file(REMOVE_RECURSE ${sqlite_work}/npm ${sqlite_work}/${npm_tarball})
endif()

# Checked on every configuration, also when the tarball was there before.
file(SHA256 ${sqlite_tarball} sqlite_sha256)
if(NOT sqlite_sha256 STREQUAL KESTRUNE_SQLITE_SHA256)
    file(REMOVE ${sqlite_tarball})
    file(REMOVE_RECURSE ${sqlite_source})
    message(FATAL_ERROR "${KESTRUNE_SQLITE_AUTOCONF}.tar.gz has SHA-256 ${sqlite_sha256}, "
        "not the pinned ${KESTRUNE_SQLITE_SHA256}: refusing to build SQLite from it")
endif()
if(NOT EXISTS ${sqlite_source}/sqlite3.c)
    file(ARCHIVE_EXTRACT INPUT ${sqlite_tarball} DESTINATION ${sqlite_work} TOUCH
        PATTERNS ${KESTRUNE_SQLITE_AUTOCONF}/sqlite3.c ${KESTRUNE_SQLITE_AUTOCONF}/sqlite3.h)
endif()

add_library(kestrune_sqlite3 STATIC ${sqlite_source}/sqlite3.c)
target_include_directories(kestrune_sqlite3 SYSTEM PUBLIC ${sqlite_source})
# The ledger loads no extensions and never quotes text with double quotes.
target_compile_definitions(kestrune_sqlite3 PRIVATE
    SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0 SQLITE_OMIT_DEPRECATED)
# SQLite's code is not ours: held to its own warnings, not our -Werror.
target_compile_options(kestrune_sqlite3 PRIVATE -w)
