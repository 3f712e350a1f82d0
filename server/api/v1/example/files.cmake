# The example area's handlers: uploaded files, chunked uploads, customers.
target_sources(kvz_api_v1 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/exa_file_upload_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exa_customer.cpp)
target_link_libraries(kvz_api_v1 PUBLIC kvz_service_example kvz_upload kvz_claims kvz_utils)
