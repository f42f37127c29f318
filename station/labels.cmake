# Labels: the template and the file and command each result's label goes
# to. Pure text and a child process; no terminal. Included from this
# folder's CMakeLists.txt and by the labels' tests, which build without the
# rest of the station.
if(TARGET kestrune_labels)
    return()
endif()
add_library(kestrune_labels STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Labeller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelTemplate.cpp)
target_include_directories(kestrune_labels PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrune_labels PUBLIC kestrune_base)
