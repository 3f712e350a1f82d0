# The chatGpt group wraps its routes in the operation record.
target_link_libraries(kvz_router_app PUBLIC kvz_middleware)
