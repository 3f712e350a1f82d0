# Roles, role buttons, policy-rule operations and the API registry.
target_sources(kvz_service_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_authority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_authority_btn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_grant_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_api.cpp)
target_link_libraries(kvz_service_system PUBLIC kvz_ent)

kvz_test(roles_routes_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_authority_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sys_api_test.cpp
  DEPS kvz_router_app kvz_service_system kvz_ent nlohmann_json::nlohmann_json)

# Handing out roles, rules, menus and buttons through the routes behind the
# real token check and policy, on SQLite and the test servers.
kvz_test(access_routes_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_grant_scope_test.cpp
  DEPS kvz_router_app kvz_service_system kvz_middleware nlohmann_json::nlohmann_json)
