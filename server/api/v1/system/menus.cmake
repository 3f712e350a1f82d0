# AuthorityMenuApi: the menu handlers.
target_sources(kvz_api_v1 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sys_menu.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system kvz_claims)
