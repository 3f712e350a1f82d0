#pragma once
// ServiceGroupApp: the service sets of the admin areas. They keep no
// state; each area adds its service set as a member when it lands.
namespace kvz::service {

struct SystemServiceGroup {};
struct ExampleServiceGroup {};

struct ServiceGroup {
  SystemServiceGroup SystemServiceGroup;
  ExampleServiceGroup ExampleServiceGroup;
};

inline ServiceGroup ServiceGroupApp;

}  // namespace kvz::service
