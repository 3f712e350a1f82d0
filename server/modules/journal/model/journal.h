#pragma once
// Request and reply records of the journal routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::journal::model {

// The time window of a list: 0 all entries, 1 the last seven days, 2 the
// last twenty-four hours.
using JournalListTimeType = int8_t;
inline constexpr JournalListTimeType JournalListTimeAll = 0;
inline constexpr JournalListTimeType JournalListTime7Days = 1;
inline constexpr JournalListTimeType JournalListTime24Hours = 2;
// journalctl's --since text of the window; empty for any other value.
std::string GetTimeFilter(JournalListTimeType t);
// The window's display text; empty for any other value.
std::string ToString(JournalListTimeType t);

// The syslog priority, 0 (emergency) to 7 (debug).
using PriorityLevel = int8_t;
std::string String(PriorityLevel p);

struct JournalListReq {
  JournalListTimeType TimeType = 0;
  model::PriorityLevel PriorityLevel = 0;
  std::string ServiceName;  // a syslog identifier
  std::string Cursor;       // a journal cursor
  int64_t PageSize = 0;
};

struct JournalListByServiceReq {
  // Unit names; present (possibly empty) or absent.
  std::optional<std::vector<std::string>> ServiceNames;
};

// One journal entry; every value is the text journalctl wrote, empty when
// the entry lacks the field.
struct LogEntry {
  std::string Cursor, RealtimeTimestamp, MonotonicTimestamp, BootID, Priority, SyslogFacility,
      SyslogIdentifier, Message, SystemdInvocationID, MessageID, Transport, PID, UID, GID, Comm, Exe,
      Cmdline, CapEffective, SystemdCgroup, SystemdUnit, SystemdSlice, SourceRealtimeTS, MachineID,
      Hostname;
};

struct LogEntrySingle {
  std::string RealtimeTimestamp, SyslogIdentifier, Message, Priority;
};

// Lists are null when they hold no element.
struct JournalListRes {
  std::optional<std::vector<LogEntry>> List;
};
struct JournalServiceRes {
  std::optional<std::vector<std::string>> List;
};
struct JournalListByServiceRes {
  std::optional<std::vector<LogEntrySingle>> List;
};

}  // namespace kvz::journal::model

#define KVZ_JF(T, M) KVZ_FIELD(kvz::journal::model::T, M)
KVZ_RECORD(kvz::journal::model::JournalListReq,
           KVZ_JF(JournalListReq, TimeType).key("time_type"),
           KVZ_JF(JournalListReq, PriorityLevel).key("priority_level"),
           KVZ_JF(JournalListReq, ServiceName).key("service_name"),
           KVZ_JF(JournalListReq, Cursor).key("cursor"),
           KVZ_JF(JournalListReq, PageSize).key("page_size"));
KVZ_RECORD(kvz::journal::model::JournalListByServiceReq,
           KVZ_JF(JournalListByServiceReq, ServiceNames).key("service_name").required());
KVZ_RECORD(kvz::journal::model::LogEntry,
           KVZ_JF(LogEntry, Cursor).key("__CURSOR"),
           KVZ_JF(LogEntry, RealtimeTimestamp).key("__REALTIME_TIMESTAMP"),
           KVZ_JF(LogEntry, MonotonicTimestamp).key("__MONOTONIC_TIMESTAMP"),
           KVZ_JF(LogEntry, BootID).key("_BOOT_ID"),
           KVZ_JF(LogEntry, Priority).key("PRIORITY"),
           KVZ_JF(LogEntry, SyslogFacility).key("SYSLOG_FACILITY"),
           KVZ_JF(LogEntry, SyslogIdentifier).key("SYSLOG_IDENTIFIER"),
           KVZ_JF(LogEntry, Message).key("MESSAGE"),
           KVZ_JF(LogEntry, SystemdInvocationID).key("_SYSTEMD_INVOCATION_ID"),
           KVZ_JF(LogEntry, MessageID).key("MESSAGE_ID"),
           KVZ_JF(LogEntry, Transport).key("_TRANSPORT"),
           KVZ_JF(LogEntry, PID).key("_PID"),
           KVZ_JF(LogEntry, UID).key("_UID"),
           KVZ_JF(LogEntry, GID).key("_GID"),
           KVZ_JF(LogEntry, Comm).key("_COMM"),
           KVZ_JF(LogEntry, Exe).key("_EXE"),
           KVZ_JF(LogEntry, Cmdline).key("_CMDLINE"),
           KVZ_JF(LogEntry, CapEffective).key("_CAP_EFFECTIVE"),
           KVZ_JF(LogEntry, SystemdCgroup).key("_SYSTEMD_CGROUP"),
           KVZ_JF(LogEntry, SystemdUnit).key("_SYSTEMD_UNIT"),
           KVZ_JF(LogEntry, SystemdSlice).key("_SYSTEMD_SLICE"),
           KVZ_JF(LogEntry, SourceRealtimeTS).key("_SOURCE_REALTIME_TIMESTAMP"),
           KVZ_JF(LogEntry, MachineID).key("_MACHINE_ID"),
           KVZ_JF(LogEntry, Hostname).key("_HOSTNAME"));
KVZ_RECORD(kvz::journal::model::LogEntrySingle,
           KVZ_JF(LogEntrySingle, RealtimeTimestamp).key("__REALTIME_TIMESTAMP"),
           KVZ_JF(LogEntrySingle, SyslogIdentifier).key("SYSLOG_IDENTIFIER"),
           KVZ_JF(LogEntrySingle, Message).key("MESSAGE"),
           KVZ_JF(LogEntrySingle, Priority).key("PRIORITY"));
KVZ_RECORD(kvz::journal::model::JournalListRes, KVZ_JF(JournalListRes, List).key("list"));
KVZ_RECORD(kvz::journal::model::JournalServiceRes, KVZ_JF(JournalServiceRes, List).key("list"));
KVZ_RECORD(kvz::journal::model::JournalListByServiceRes, KVZ_JF(JournalListByServiceRes, List).key("list"));
#undef KVZ_JF
