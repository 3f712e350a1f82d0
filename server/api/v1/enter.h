#pragma once
// ApiGroupApp: the handler sets of the admin areas. They keep no state;
// each area's handler set is a member of its folder's group.
namespace kvz::v1 {

namespace system {
struct ApiGroup {};
}  // namespace system
namespace example {
struct ApiGroup {};
}  // namespace example

struct ApiGroup {
  system::ApiGroup SystemApiGroup;
  example::ApiGroup ExampleApiGroup;
};

inline ApiGroup ApiGroupApp;

}  // namespace kvz::v1
