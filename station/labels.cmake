# Labels: the template and the file and command each result's label goes
# to. Pure text and a child process; no terminal. Included from this
# folder's CMakeLists.txt and by the labels' tests, which build without the
# rest of the station.
if(TARGET kestrune_labels)
    return()
endif()
# SVG labels draw their codes with libzint (Debian's libzint-dev).
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
add_library(kestrune_labels STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CodeSymbol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Labeller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelTemplate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessRunner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessRunner_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SvgLabel.cpp)
target_include_directories(kestrune_labels PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(kestrune_labels PRIVATE ${ZINT_INCLUDE_DIR})
target_link_libraries(kestrune_labels PUBLIC kestrune_base PRIVATE ${ZINT_LIBRARY})
