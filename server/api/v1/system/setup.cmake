# The set-up handlers (init group, env_status and set_admin of the base
# group) and the seed initialisers they bring into the process.
target_sources(kvz_api_v1 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sys_initdb.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system kvz_source)

kvz_test(setup_initdb_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_initdb_test.cpp
  DEPS kvz_api_v1 kvz_viper kvz_initialize_gorm kvz_source)
