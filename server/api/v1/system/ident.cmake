# Handlers of the log-in, captcha, user administration and log-out.
target_sources(kvz_api_v1 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_jwt.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system kvz_claims kvz_utils kvz_global)
