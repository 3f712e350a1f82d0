# The menu routes record their data-changing calls.
target_link_libraries(kvz_router_app PUBLIC kvz_middleware)
