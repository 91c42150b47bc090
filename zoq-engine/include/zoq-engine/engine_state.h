// The records an engine handle consists of: the durable catalog's in-memory registries, the
// session with its transaction frames, host-registered functions, the change epochs through
// which commits are noticed, and the runtime pieces of statement execution.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zoq-core/cancel.h"
#include "zoq-core/types/value.h"
#include "zoq-engine/execution_lock.h"
#include "zoq-engine/guarded.h"
#include "zoq-engine/host_functions.h"
#include "zoq-engine/session_state.h"
#include "zoq-engine/table_state.h"
#include "zoq-engine/transaction_frame.h"
#include "zoq-sql/ast/routine_definitions.h"
#include "zoq-sql/ast/table_definitions.h"
#include "zoq-sql/error.h"
#include "zoq-storage/backend.h"
#include "zoq-storage/catalog_facade.h"
#include "zoq-storage/catalog_rows.h"
#include "zoq-storage/managed_connection.h"

namespace zoq_engine {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;
using zoq_storage::catalog::CatalogIndexRow;

// A sequence's counter. While `called` is false the next value is `current` itself.
struct SequenceState {
  std::int64_t start = 1;
  std::int64_t increment = 1;
  std::int64_t current = 1;
  bool called = false;

  bool operator==(const SequenceState&) const = default;
};

struct ForeignServer {
  std::string name;
  std::string fdw_type;
  std::map<std::string, std::string> options;
};

struct ForeignTable {
  std::string name;  // qualified
  std::string server_name;
  std::vector<zoq_sql::ast::ColumnDef> columns;
  std::map<std::string, std::string> options;
};

// One overload of a SQL or PL/pgSQL routine: the definition as registered (its name the
// routine key) and its body as the compiler produced it when the overload was registered or
// restored.
struct SQLUserFunction {
  zoq_sql::ast::CreateFunction definition;
  std::shared_ptr<const PlanHandle> compiled;
};

// A view as the catalog stores it; its planned form is attached by the view binder.
struct ViewDefinition {
  std::string definition_json;
  std::shared_ptr<const PlanHandle> plan;
};

// A property graph registered by name; its in-memory store is attached by the graph module.
struct NamedGraphEntry {
  std::shared_ptr<const PlanHandle> store;
};

struct DurableCatalogState {
  Guarded<std::map<std::string, NamedGraphEntry>> named_graphs;
  Guarded<std::map<std::string, std::string>> models;          // name -> model JSON
  Guarded<std::map<std::string, std::string>> scoring_params;  // name -> parameters JSON
  Guarded<std::map<RelationIdentity, ViewDefinition>> views;
  Guarded<std::map<std::string, CatalogIndexRow>> catalog_indexes;
  Guarded<std::set<std::string>> schemas{std::set<std::string>{"public"}};
  Guarded<std::map<std::string, std::string>> path_indexes;  // key -> label sequences JSON
  Guarded<std::map<RelationIdentity, SequenceState>> sequences;
  Guarded<std::map<std::string, std::string>> analyzers;  // name -> configuration JSON
  // (table, field) -> (analyzer name, phase)
  Guarded<std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>> table_field_analyzers;
  Guarded<std::map<std::string, ForeignServer>> foreign_servers;
  Guarded<std::map<RelationIdentity, ForeignTable>> foreign_tables;
  Guarded<std::map<std::string, std::vector<std::shared_ptr<const SQLUserFunction>>>> user_functions;
};

struct SessionContext {
  explicit SessionContext(std::uint64_t seed) {
    state.unsafe_value().random_state = seed;
  }
  Guarded<SessionStateSnapshot> state;
  std::mutex transaction_frames_mu;
  std::vector<TransactionFrame> transaction_frames;
};

struct RuntimeExtensions {
  std::shared_ptr<Guarded<std::map<RelationIdentity, std::vector<ValueMap>>>> memory_foreign_rows =
      std::make_shared<Guarded<std::map<RelationIdentity, std::vector<ValueMap>>>>();
  std::shared_ptr<Guarded<std::map<std::string, RegisteredSQLFunction<SQLScalarFunction>>>> scalar_functions =
      std::make_shared<Guarded<std::map<std::string, RegisteredSQLFunction<SQLScalarFunction>>>>();
  std::shared_ptr<Guarded<std::map<std::string, RegisteredSQLFunction<SQLTableFunction>>>> table_functions =
      std::make_shared<Guarded<std::map<std::string, RegisteredSQLFunction<SQLTableFunction>>>>();
  std::shared_ptr<Guarded<std::map<std::string, RegisteredSQLFunction<SQLAggregateFunction>>>> aggregate_functions =
      std::make_shared<Guarded<std::map<std::string, RegisteredSQLFunction<SQLAggregateFunction>>>>();
};

struct EpochChannel {
  std::shared_ptr<std::atomic<std::uint64_t>> shared_epoch = std::make_shared<std::atomic<std::uint64_t>>(1);
  std::atomic<std::uint64_t> observed_epoch{1};
  std::atomic<bool> pending{false};
  std::mutex reload_lock;

  bool current() const {
    return shared_epoch->load(std::memory_order_acquire) == observed_epoch.load(std::memory_order_acquire);
  }
};

struct EpochCoordinator {
  EpochChannel table_catalog;
  EpochChannel table_data;
  EpochChannel catalog_registries;
  std::atomic<std::uint64_t> observed_data_version{0};
  std::mutex sync_lock;

  TransactionDirtyState pending_flags() const {
    return TransactionDirtyState{table_data.pending.load(), table_catalog.pending.load(),
                                 catalog_registries.pending.load()};
  }
  void set_pending_flags(const TransactionDirtyState& d) {
    table_data.pending.store(d.table_data);
    table_catalog.pending.store(d.table_catalog);
    catalog_registries.pending.store(d.catalog_registries);
  }
};

struct QueryRuntime {
  // Replaced by a fresh flag at the start of every statement (begin_statement), so a cancel
  // fails the statement it reached and no later one.
  Guarded<zoq_core::cancel::CancellationToken> cancel_token;
  ExecutionLock execution_lock;
  std::mutex notices_mu;
  std::vector<std::pair<std::string, std::string>> notices;
  std::size_t max_routine_depth = 128;
};

// Table names as statements write them, resolved along the search path; valid for one version
// of the table registry and one search path.
struct TableNameCache {
  struct Entry {
    std::optional<std::string> qualified;
    TableRef table;
  };
  static constexpr std::size_t kCapacity = 512;
  std::uint64_t tables_version = 0;
  std::vector<std::string> search_path;
  std::map<std::string, Entry, std::less<>> entries;
};

struct StorageContext {
  VersionedGuarded<std::map<RelationIdentity, TableRef>> tables;
  Guarded<TableNameCache> table_names;
  std::shared_ptr<zoq_storage::catalog::CatalogFacade> catalog;
  std::shared_ptr<zoq_storage::backend::PersistentStorageBackend> backend;
  std::optional<zoq_storage::sqlite::connection::ManagedConnection> connection;
};

}  // namespace zoq_engine
