# The example routers take the operation record from the middleware registry.
target_link_libraries(kvz_router_app PUBLIC kvz_core_router)
