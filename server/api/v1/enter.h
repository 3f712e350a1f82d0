#pragma once
// ApiGroupApp: the handler sets of the admin areas. They keep no state;
// each area adds its handler set as a member when it lands.
namespace kvz::v1 {

struct SystemApiGroup {};
struct ExampleApiGroup {};

struct ApiGroup {
  SystemApiGroup SystemApiGroup;
  ExampleApiGroup ExampleApiGroup;
};

inline ApiGroup ApiGroupApp;

}  // namespace kvz::v1
