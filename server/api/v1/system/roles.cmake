# Handlers of the roles, role buttons, policy rules and the API registry.
target_sources(kvz_api_v1 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_authority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_authority_btn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_casbin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_grant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_api.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system)
