# OpenSSL, libpq and libzint for the Windows build: static libraries built
# from Debian's source packages by scripts/windows-libs.sh into a cache
# outside the clone (once per machine), as imported targets.
if(TARGET kestrune_windows_libpq)
    return()
endif()
set(windows_libs_file ${CMAKE_BINARY_DIR}/_deps/windows-libraries.cmake)
execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-libs.sh ${windows_libs_file}
    RESULT_VARIABLE windows_libs_status)
if(NOT windows_libs_status EQUAL 0)
    message(FATAL_ERROR "scripts/windows-libs.sh failed (${windows_libs_status}): the Windows "
        "build needs OpenSSL, libpq and libzint built from Debian's sources")
endif()
include(${windows_libs_file})

function(kestrune_windows_library target dir)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set(libraries)
    foreach(name IN LISTS ARGN)
        if(name MATCHES "^-")
            list(APPEND libraries ${name})
        elseif(EXISTS ${dir}/lib/lib${name}.a)
            list(APPEND libraries ${dir}/lib/lib${name}.a)
        else()
            # A system library of Windows.
            list(APPEND libraries ${name})
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${dir}/include
        INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()

kestrune_windows_library(kestrune_windows_openssl ${KESTRUNE_WINDOWS_OPENSSL_DIR}
    ssl crypto ws2_32 crypt32 user32 advapi32 bcrypt)
kestrune_windows_library(kestrune_windows_libpq ${KESTRUNE_WINDOWS_LIBPQ_DIR} pq)
set_property(TARGET kestrune_windows_libpq APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    kestrune_windows_openssl secur32 ws2_32 shell32 advapi32 wldap32)
kestrune_windows_library(kestrune_windows_zint ${KESTRUNE_WINDOWS_ZINT_DIR} zint)
