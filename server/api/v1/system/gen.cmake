# Handlers of the code generator and its history.
target_sources(kvz_api_v1 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sys_auto_code.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_system)
