# Dictionaries, operation records and the system configuration.
target_sources(kvz_service_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_dictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_dictionary_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_system.cpp)
target_link_libraries(kvz_service_system PUBLIC kvz_mask kvz_orm kvz_global kvz_utils kvz_config)
kvz_test(records_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_system_records_test.cpp
  DEPS kvz_service_system kvz_viper)
