# Log-in, captcha, log-out and user administration through their routes.
target_link_libraries(kvz_router_app PUBLIC kvz_core_router)
kvz_test(ident_router_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_user_test.cpp
  DEPS kvz_router_app kvz_middleware)
