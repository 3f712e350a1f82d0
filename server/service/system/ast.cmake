# SQL assistant (chat-completion client, key and question) and the plug-in
# scaffold, install and publish.
target_sources(kvz_service_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_chatgpt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_chatgpt_client.cpp)
target_link_libraries(kvz_service_system PUBLIC CURL::libcurl nlohmann_json::nlohmann_json kvz_orm kvz_global)
kvz_test(ast_chatgpt_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_chatgpt_test.cpp
  DEPS kvz_router_app kvz_api_v1 kvz_service_system kvz_middleware kvz_global)
target_sources(kvz_service_system PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_plug.cpp)
target_link_libraries(kvz_service_system PUBLIC kvz_ast kvz_tmpl PkgConfig::LIBZIP)
kvz_test(ast_plug_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_plug_test.cpp
  DEPS kvz_api_v1 kvz_service_system kvz_global)
