# Labels: the template and the file and command each result's label goes
# to. Pure text and a child process; no terminal. Included from this
# folder's CMakeLists.txt, by the command line's on Windows, and by the
# labels' tests, which build without the rest of the station.
if(TARGET kestrune_labels)
    return()
endif()
set(label_sources
    ${CMAKE_CURRENT_LIST_DIR}/Labeller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelTemplate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SvgLabel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Symbology.cpp)
if(WIN32)
    # No libzint for mingw-w64 in Debian: SVG labels without codes. The
    # process runner is the station's.
    add_library(kestrune_labels STATIC ${label_sources}
        ${CMAKE_CURRENT_LIST_DIR}/CodeSymbol_without_zint.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LabelFile_win32.cpp)
    target_include_directories(kestrune_labels PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(kestrune_labels PUBLIC kestrune_base kestrune_station)
    return()
endif()
# SVG labels draw their codes with libzint (Debian's libzint-dev).
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
add_library(kestrune_labels STATIC ${label_sources}
    ${CMAKE_CURRENT_LIST_DIR}/CodeSymbol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelFile_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessRunner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessRunner_posix.cpp)
target_include_directories(kestrune_labels PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(kestrune_labels PRIVATE ${ZINT_INCLUDE_DIR})
target_link_libraries(kestrune_labels PUBLIC kestrune_base PRIVATE ${ZINT_LIBRARY})
