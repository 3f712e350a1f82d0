# The role, role-button, policy and registry routes add the operation
# record (middleware 9) from the route-group registry.
target_link_libraries(kvz_router_app PUBLIC kvz_core_router)
