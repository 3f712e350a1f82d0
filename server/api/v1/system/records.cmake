# Handlers of the dictionaries, operation records and system configuration.
target_sources(kvz_api_v1 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_dictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_dictionary_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_operation_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_system.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system kvz_utils kvz_global)
