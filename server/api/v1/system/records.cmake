# Handlers of the dictionaries, operation records and system configuration.
target_sources(kvz_api_v1 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_dictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_dictionary_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_operation_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_system.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system kvz_utils kvz_global)

# Write-back and reload of the configuration file under load (run by hand).
add_executable(config_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/config/config_bench.cpp)
target_link_libraries(config_bench PRIVATE kvz_api_v1 kvz_viper)
target_compile_definitions(config_bench PRIVATE KVZ_DEFAULT_CONFIG="${PROJECT_SOURCE_DIR}/server/config-default.yaml")
