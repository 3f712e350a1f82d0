# Menus, role menus and the menu files.
target_sources(kvz_service_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_base_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_menu_config.cpp)
target_link_libraries(kvz_service_system PUBLIC kvz_record yaml-cpp nlohmann_json::nlohmann_json)
kvz_test(menus_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_menu_test.cpp DEPS kvz_service_system kvz_api_v1)
target_compile_definitions(menus_test PRIVATE KVZ_MENU_FIXTURES="${CMAKE_SOURCE_DIR}/server/tests/fixtures/menus")
