// One open transaction level of an engine handle (root or nested on a storage savepoint) with
// the session copies and pending-publication flags it restores when it is rolled back.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "zoq-engine/session_state.h"

namespace zoq_engine {

// Which kinds of change were made inside the open transaction and await publication.
struct TransactionDirtyState {
  bool table_data = false;
  bool table_catalog = false;
  bool catalog_registries = false;

  bool operator==(const TransactionDirtyState&) const = default;
};

struct TransactionFrame {
  std::optional<std::string> savepoint_name;
  std::set<std::string> savepoints;
  SessionStateSnapshot session_snapshot;
  std::map<std::string, SessionStateSnapshot> savepoint_sessions;
  std::map<std::string, TransactionDirtyState> savepoint_dirty;
  bool read_only = false;
  TransactionDirtyState dirty_at_begin;
};

}  // namespace zoq_engine
