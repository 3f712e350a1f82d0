/*
 * Declares the request and reply records of the services routes and binds each one to its fields
 * with the KVZ_RECORD macros below. Every request carries only a unit name, under the required key
 * "service_name". The four plain list elements share name, description, state and
 * automatic_startup, and the timer element adds next_run and last_trigger. The detail record's
 * PascalCase members are given snake_case keys; the list and element fields carry no key override.
 */
#pragma once
// Request and reply records of the services routes.
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::services::model {

// A unit name as systemctl takes it, with or without its type suffix.
struct ServicesDetailReq {
  std::string ServiceName;
};
struct ServicesStartReq {
  std::string ServiceName;
};
struct ServicesStopReq {
  std::string ServiceName;
};
struct ServicesRestartReq {
  std::string ServiceName;
};
struct ServicesDisableReq {
  std::string ServiceName;
};
struct ServicesEnableReq {
  std::string ServiceName;
};

// One unit file of a list: its name, description, active state and
// enablement state (enabled, disabled, static, masked, ...).
struct ServiceInfo {
  std::string name, description, state, automatic_startup;
};
struct TargetsInfo {
  std::string name, description, state, automatic_startup;
};
struct SocketInfo {
  std::string name, description, state, automatic_startup;
};
struct PathInfo {
  std::string name, description, state, automatic_startup;
};
struct TimerInfo {
  // next_run and last_trigger first come from systemctl show; they are replaced by the list-timers
  // columns when that listing has a row for the timer.
  std::string name, description, next_run, last_trigger, state, automatic_startup;
};

// Lists are [] when there is no unit of the type.
struct ServicesListServiceRes {
  std::vector<ServiceInfo> list;
};
struct ServicesListTargetRes {
  std::vector<TargetsInfo> list;
};
struct ServicesListSocketRes {
  std::vector<SocketInfo> list;
};
struct ServicesListPathRes {
  std::vector<PathInfo> list;
};
struct ServicesListTimerRes {
  std::vector<TimerInfo> list;
};

// The dependencies and state of one unit, as systemctl show prints them
// (unit lists stay blank-separated).
struct ServicesDetailRes {
  // ActiveSince holds ActiveEnterTimestamp, Path holds FragmentPath and State holds ActiveState.
  // AutomaticStartup is the enablement column of list-unit-files, and stays blank if that lookup
  // failed or its output did not have two or three fields.
  std::string After, Before, RequiredBy, BindsTo, Triggers, Wants, WantedBy, Conflicts, Requires, ActiveSince, Path,
      State, AutomaticStartup;
};

}  // namespace kvz::services::model

// Shorthand for a field of a model record; it is undefined after the last record so it does not
// reach includers.
#define KVZ_SVF(T, M) KVZ_FIELD(kvz::services::model::T, M)
// One macro for the six requests, which differ only in type.
#define KVZ_SVC_REQ(T) KVZ_RECORD(kvz::services::model::T, KVZ_SVF(T, ServiceName).key("service_name").required())
KVZ_SVC_REQ(ServicesDetailReq);
KVZ_SVC_REQ(ServicesStartReq);
KVZ_SVC_REQ(ServicesStopReq);
KVZ_SVC_REQ(ServicesRestartReq);
KVZ_SVC_REQ(ServicesDisableReq);
KVZ_SVC_REQ(ServicesEnableReq);
#undef KVZ_SVC_REQ
// The four plain elements share one field list; TimerInfo is spelled out below because of its two
// extra fields.
#define KVZ_SVC_UNIT(T)                                                                                    \
  KVZ_RECORD(kvz::services::model::T, KVZ_SVF(T, name), KVZ_SVF(T, description), KVZ_SVF(T, state), \
             KVZ_SVF(T, automatic_startup))
KVZ_SVC_UNIT(ServiceInfo);
KVZ_SVC_UNIT(TargetsInfo);
KVZ_SVC_UNIT(SocketInfo);
KVZ_SVC_UNIT(PathInfo);
#undef KVZ_SVC_UNIT
KVZ_RECORD(kvz::services::model::TimerInfo, KVZ_SVF(TimerInfo, name), KVZ_SVF(TimerInfo, description),
           KVZ_SVF(TimerInfo, next_run), KVZ_SVF(TimerInfo, last_trigger), KVZ_SVF(TimerInfo, state),
           KVZ_SVF(TimerInfo, automatic_startup));
KVZ_RECORD(kvz::services::model::ServicesListServiceRes, KVZ_SVF(ServicesListServiceRes, list));
KVZ_RECORD(kvz::services::model::ServicesListTargetRes, KVZ_SVF(ServicesListTargetRes, list));
KVZ_RECORD(kvz::services::model::ServicesListSocketRes, KVZ_SVF(ServicesListSocketRes, list));
KVZ_RECORD(kvz::services::model::ServicesListPathRes, KVZ_SVF(ServicesListPathRes, list));
KVZ_RECORD(kvz::services::model::ServicesListTimerRes, KVZ_SVF(ServicesListTimerRes, list));
KVZ_RECORD(kvz::services::model::ServicesDetailRes,
           KVZ_SVF(ServicesDetailRes, After).key("after"),
           KVZ_SVF(ServicesDetailRes, Before).key("before"),
           KVZ_SVF(ServicesDetailRes, RequiredBy).key("required_by"),
           KVZ_SVF(ServicesDetailRes, BindsTo).key("binds_to"),
           KVZ_SVF(ServicesDetailRes, Triggers).key("triggers"),
           KVZ_SVF(ServicesDetailRes, Wants).key("wants"),
           KVZ_SVF(ServicesDetailRes, WantedBy).key("wanted_by"),
           KVZ_SVF(ServicesDetailRes, Conflicts).key("conflicts"),
           KVZ_SVF(ServicesDetailRes, Requires).key("requires"),
           KVZ_SVF(ServicesDetailRes, ActiveSince).key("active_since"),
           KVZ_SVF(ServicesDetailRes, Path).key("path"),
           KVZ_SVF(ServicesDetailRes, State).key("state"),
           KVZ_SVF(ServicesDetailRes, AutomaticStartup).key("automatic_startup"));
#undef KVZ_SVF
