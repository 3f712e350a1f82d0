# The first-run database set-up, the installation status and the
# administrator set-up.
target_sources(kvz_service_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_initdb_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_env.cpp)
target_link_libraries(kvz_service_system PUBLIC kvz_initdb_registry kvz_gorm)
