# Handlers of the SQL assistant and of the plug-in routes.
target_sources(kvz_api_v1 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_chatgpt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code_plug.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system)
