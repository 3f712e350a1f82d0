# The dictionary and system groups make the operation-record middleware
# through the numbered registry.
target_link_libraries(kvz_router_app PUBLIC kvz_core_router)
kvz_test(records_routes_test
  SOURCES ${PROJECT_SOURCE_DIR}/server/api/v1/system/sys_system_routes_test.cpp
  DEPS kvz_router_app kvz_core_router kvz_middleware kvz_viper)
