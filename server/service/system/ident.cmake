# Identity: users, the log-in captcha (drawn with libgd) and revoked tokens.
target_sources(kvz_service_system PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sys_captcha.cpp)
target_link_libraries(kvz_service_system PUBLIC PkgConfig::GD kvz_model_common)
