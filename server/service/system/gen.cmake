# Code generator: request checks, rendering, placement, packages, history,
# rollback and database discovery.
target_sources(kvz_service_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_hooks.cpp)
target_link_libraries(kvz_service_system PUBLIC kvz_tmpl kvz_ast kvz_orm kvz_record)
kvz_test(gen_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_test.cpp
  DEPS kvz_api_v1 kvz_service_system kvz_global)
