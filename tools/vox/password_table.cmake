# Changes to the client engine's password table in the settings store, for
# the vox command. Included from the top level (or tools/vox), so paths are
# relative to this file.
add_library(vp_password_table STATIC ${CMAKE_CURRENT_LIST_DIR}/password_table.cpp)
add_library(vp::password_table ALIAS vp_password_table)
target_include_directories(vp_password_table PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vp_password_table PUBLIC vp::settings PRIVATE vp::password_lookup vp::platform)

vp_add_test(NAME password_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/password_table_test.cpp
            LIBS vp::password_table vp::password_lookup)
