// The one handle through which the application and the engine's statement code reach a
// database: it owns the storage facades over the SQLCipher file, the in-memory mirror of the
// durable catalog, the session, host functions, change epochs and the runtime pieces of
// statement execution. Built only by the open operations; kept behind a shared handle and
// usable from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zoq-engine/engine_state.h"
#include "zoq-engine/foreign_table.h"
#include "zoq-engine/sql_result.h"
#include "zoq-sql/ast/sequences_transactions.h"
#include "zoq-sql/params.h"

namespace zoq_engine {

using zoq_sql::error::SQLError;
using zoq_storage::backend::StorageBackendError;
using zoq_storage::catalog::TableSchema;
using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::connection::SQLiteError;

template <class T>
using SQLResult = zoq_sql::error::SQLResult<T>;
template <class T>
using StorageResult = zoq_storage::backend::StorageResult<T>;
template <class T>
using SQLiteResult = zoq_storage::sqlite::connection::SQLiteResult<T>;
// Operations whose failures are message texts that the statement layer wraps.
template <class T>
using MessageResult = std::expected<T, std::string>;

// Points where later layers attach to the engine. Each is empty until its layer registers it,
// and the engine behaves as if the step had nothing to do.
// The plan model's side of views: binding the relation and sequence references of a lowered
// plan (at CREATE along the search path, for stored plans against the known relations), the
// plan's JSON form, and whether a plan references a relation.
struct ViewPlanSupport {
  std::function<SQLResult<std::shared_ptr<const PlanHandle>>(class Engine&, const PlanHandle& lowered)> bind_for_create;
  std::function<SQLResult<std::string>(const PlanHandle& bound)> to_json;
  std::function<StorageResult<std::shared_ptr<const PlanHandle>>(class Engine&, std::string_view json,
                                                                 const std::set<RelationIdentity>& known)>
      bind_stored;
  std::function<bool(const PlanHandle& bound, const RelationIdentity&)> references_relation;
};

struct EngineHooks {
  ViewPlanSupport view_plans;
  // The planner's optimisation of a lowered plan against the engine's current catalog,
  // indexes, statistics and functions. Without it a plan is used as lowered.
  std::function<SQLResult<std::shared_ptr<const PlanHandle>>(class Engine&, const PlanHandle&)> optimize_engine_plan;
  // The schema-expression walker's binding of sequence references (each nextval, currval or
  // setval literal replaced by the sequence's qualified name). Without it a default is
  // stored as written.
  std::function<StorageResult<void>(class Engine&, zoq_sql::ast::Expr&)> bind_sequence_references_in_expr;
  // Whether a schema expression may depend on the relation (a qualified column whose
  // qualifier denotes it, or a form the analysis cannot see into). Without it every
  // expression counts as independent of other tables.
  std::function<bool(const zoq_sql::ast::Expr&, const RelationIdentity&)> schema_expr_references_relation;
  // The other schema-expression walks: whether an expression may refer to a column (bare or
  // qualified, `*`, subqueries), and the three renames (bare and qualified column, relation
  // qualifier, qualified column of one relation). Without them expressions are kept as
  // written and count as independent of the renamed or dropped name.
  std::function<bool(const zoq_sql::ast::Expr&, std::string_view column)> schema_expr_references_column;
  std::function<StorageResult<void>(zoq_sql::ast::Expr&, std::string_view old_column, std::string_view new_column)>
      rename_schema_expr_column;
  std::function<StorageResult<void>(zoq_sql::ast::Expr&, const RelationIdentity&, std::string_view new_name)>
      rename_schema_expr_relation;
  std::function<StorageResult<void>(zoq_sql::ast::Expr&, std::string_view old_column, const RelationIdentity&,
                                    std::string_view new_column)>
      rename_schema_expr_qualified_column;
  // Turns stored sequence references in an expression into the sequences' current names.
  std::function<StorageResult<void>(class Engine&, zoq_sql::ast::Expr&)> resolve_stored_sequence_references_in_expr;
  // Compiles a routine body: a SQL body into optimised plans with its parameters bound, a
  // PL/pgSQL body into the parsed function. Without it the body is kept uncompiled after the
  // language checks.
  std::function<SQLResult<std::shared_ptr<const PlanHandle>>(class Engine&, const zoq_sql::ast::CreateFunction&)>
      compile_function_body;
  // The search API's analyzer lookup (built-in analyzers first, then the engine's own); its
  // error is the message "analyzer `{}` is not registered". Without it only the analyzers
  // created in this engine are known.
  std::function<MessageResult<void>(class Engine&, std::string_view analyzer)> resolve_analyzer;
  // Re-indexes a table's documents over its current full-text fields (the inverted index).
  std::function<MessageResult<void>(class Engine&, const std::string& qualified_name, TableState&)> rebuild_fts_index;
  // Rebuilds a table's value indexes after its key constraints changed.
  std::function<StorageResult<void>(class Engine&, const std::string& qualified_name)> refresh_value_indexes_for_table;
  // Opens a scan of a "duckdb_fdw" or "arrow_fdw" table through its reader: the server, the
  // table, its columns as the readers type them, the projection, the pushed-down predicates
  // and the row limit. A failure is the reader's error text. Without it such tables are
  // reported as not available in this build.
  std::function<MessageResult<std::unique_ptr<engine_fdw::ForeignRowStream>>(
      class Engine&, const ForeignServer&, const ForeignTable&, const std::vector<engine_fdw::FdwColumnDef>&,
      const std::optional<std::vector<std::string>>&, const std::vector<engine_fdw::FDWPredicate>&,
      std::optional<std::size_t>)>
      scan_foreign_wrapper;
};

namespace engine_transactions {
// The text of an unexpected failure caught at a transaction boundary.
std::string panic_description(const std::exception_ptr& failure);

// The display text of a closure's own error, whichever error type it uses.
inline std::string error_text(const SQLError& e) { return e.to_string(); }
inline std::string error_text(const std::string& e) { return e; }
template <class E>
  requires requires(const E& e) { e.display(); }
std::string error_text(const E& e) {
  return std::string(e.display());
}
}  // namespace engine_transactions

// Relation kinds as name resolution reports them.
inline constexpr std::string_view kKindTable = "table";
inline constexpr std::string_view kKindView = "view";
inline constexpr std::string_view kKindSequence = "sequence";
inline constexpr std::string_view kKindForeignTable = "foreign table";

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // ---- opening ----
  static SQLiteResult<std::shared_ptr<Engine>> open(const std::filesystem::path& path);
  static SQLiteResult<std::shared_ptr<Engine>> open_encrypted(const std::filesystem::path& path, std::string_view key);
  static SQLiteResult<std::shared_ptr<Engine>> open_with_connection(ManagedConnection connection);
  static StorageResult<std::shared_ptr<Engine>> from_persistent_backends(
      std::shared_ptr<zoq_storage::catalog::CatalogFacade> catalog,
      std::shared_ptr<zoq_storage::backend::PersistentStorageBackend> backend);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- records, in their fixed order ----
  StorageContext storage;
  DurableCatalogState durable_catalog;
  SessionContext session;
  RuntimeExtensions extensions;
  EpochCoordinator epochs;
  QueryRuntime query_runtime;
  EngineHooks hooks;

  // ---- SQL statements ----
  // Runs every statement of the text (positional parameters $1..$n) and answers the last
  // statement's result. Takes the engine-wide lock and first catches up with what other
  // connections committed.
  SQLResult<zoq_sql::result::SQLResult> sql(std::string_view text,
                                            std::span<const zoq_sql::params::SQLParam> params = {});
  // The statement cache: compiled statement, lowered plan and (read-only fast path) optimised
  // plan by exact SQL text.
  std::optional<CachedSQLStatement> cached_sql_statement(const std::string& text) const;
  void cache_sql_statement(std::string text, std::shared_ptr<const PlanHandle> statement,
                           std::shared_ptr<const PlanHandle> plan);
  void cache_optimized_sql_plan(const std::string& text, std::shared_ptr<const PlanHandle> plan);
  // Records whether the cached statement lowered to `lowered` may change the engine (no-op when
  // the entry was replaced or evicted meanwhile).
  void cache_sql_statement_mutability(const std::string& text, const PlanHandle* lowered, bool may_mutate);
  // Every document id of the named table.
  SQLResult<std::vector<std::uint64_t>> table_doc_ids(std::string_view name);

  // ---- statement runtime ----
  // Called by the statement driver at the start of every statement: a fresh cancellation
  // flag, so that one cancel fails one statement. Returns the statement's flag.
  zoq_core::cancel::CancellationToken begin_statement();
  // Cancels the statement now running (if any).
  void cancel_running_statement();
  zoq_core::cancel::CancellationToken cancel_token() const;
  void push_notice(std::string level, std::string message);
  std::vector<std::pair<std::string, std::string>> take_notices();

  // ---- expression hook operations ----
  MessageResult<std::int64_t> nextval(std::string_view name);
  MessageResult<std::int64_t> currval(std::string_view name);
  MessageResult<std::int64_t> setval(std::string_view name, std::int64_t value);
  bool has_scalar_functions() const;
  double random_value();
  MessageResult<void> set_random_seed(double seed);

  // ---- prepared statements ----
  SQLResult<void> register_prepared_plan(std::string_view name, std::shared_ptr<const PlanHandle> plan);
  std::shared_ptr<const PlanHandle> lookup_prepared(std::string_view name) const;
  void deallocate_prepared(std::optional<std::string_view> name);
  SQLResult<void> rebind_prepared_plans();

  // ---- host functions ----
  SQLResult<void> register_scalar_function(std::string_view name, std::shared_ptr<const SQLScalarFunction> function);
  SQLResult<void> register_aggregate_function(std::string_view name,
                                              std::shared_ptr<const SQLAggregateFunction> function);
  // Table functions are registered with the options the host states for them.
  SQLResult<void> register_table_function(std::string_view name, std::shared_ptr<const SQLTableFunction> function,
                                          SQLFunctionOptions options = {});
  static SQLResult<std::string> normalize_sql_function_name(std::string_view name);
  static SQLResult<void> validate_sql_function_options(bool may_mutate_engine,
                                                       zoq_sql::ast::FunctionVolatility volatility);
  std::optional<SQLResult<Value>> call_registered_scalar_function(std::string_view name, std::span<const Value> args);
  std::optional<SQLResult<TableFunctionRows>> call_registered_table_function(std::string_view name,
                                                                            std::span<const Value> args);
  std::optional<SQLResult<TableFunctionStream>> call_registered_table_function_stream(
      std::string_view name, std::span<const Value> args);
  bool has_registered_table_function(std::string_view name) const;
  bool has_registered_aggregate_function(std::string_view name) const;
  std::shared_ptr<const SQLAggregateFunction> registered_aggregate_function(std::string_view name) const;
  struct RuntimeFunctionOptions {
    std::optional<SQLFunctionOptions> scalar;
    std::optional<SQLFunctionOptions> table;
    std::optional<SQLFunctionOptions> aggregate;
  };
  RuntimeFunctionOptions registered_runtime_function_options(std::string_view name) const;

  // ---- SQL and PL/pgSQL routines ----
  using RoutineRegistry = std::map<std::string, std::vector<std::shared_ptr<const SQLUserFunction>>>;
  SQLResult<void> register_sql_function(zoq_sql::ast::CreateFunction definition);
  SQLResult<void> drop_sql_functions(const zoq_sql::ast::DropFunctionStmt& stmt);
  std::optional<std::vector<std::shared_ptr<const SQLUserFunction>>> lookup_sql_functions(std::string_view name) const;
  std::vector<std::shared_ptr<const SQLUserFunction>> list_sql_functions() const;
  SQLResult<std::vector<std::string>> routine_lookup_keys(std::string_view name) const;
  SQLResult<void> persist_sql_functions_snapshot(const RoutineRegistry& registry);
  StorageResult<void> restore_sql_functions_from_metadata(const zoq_storage::catalog::CatalogFacade& catalog);
  void push_sql_notice(std::string level, std::string message);

  // ---- views ----
  SQLResult<void> register_view_plan(std::string_view name, std::shared_ptr<const PlanHandle> lowered);
  SQLResult<void> drop_views(const std::vector<std::string>& names);
  SQLResult<std::vector<std::string>> list_views();
  SQLResult<std::optional<std::shared_ptr<const PlanHandle>>> view(std::string_view name);
  StorageResult<std::vector<std::string>> views_depending_on_relation(std::string_view name);
  StorageResult<void> restore_views_from_catalog(const zoq_storage::catalog::CatalogFacade& catalog);

  // ---- transactions ----
  SQLResult<void> run_transaction_statement(const zoq_sql::ast::TransactionStmt& stmt);
  SQLResult<void> begin();
  SQLResult<void> commit();
  SQLResult<void> rollback();
  std::size_t transaction_depth();
  SQLResult<void> begin_implicit_statement_transaction(bool read_only);
  SessionStateSnapshot snapshot_session_state() const;
  void restore_session_state(const SessionStateSnapshot& snapshot);

  // Runs f(Engine&) -> SQLResult<T> in its own frame: nested on a savepoint inside an open
  // transaction, a root frame otherwise; the frame is committed on success, rolled back on
  // an error or an exception (which is then rethrown).
  template <class F>
  auto transaction(F&& f) -> std::invoke_result_t<F&, Engine&>;
  // As `transaction`. Inside an open transaction it also opens its own savepoint frame, so
  // that a failing statement leaves no partial change in the enclosing transaction.
  template <class F>
  auto with_implicit_transaction(F&& f) -> std::invoke_result_t<F&, Engine&>;
  // Joins an open transaction; at depth 0 runs f between BEGIN and COMMIT with the storage
  // messages of the implicit engine transaction.
  template <class F>
  auto with_implicit_storage_transaction(F&& f) -> std::invoke_result_t<F&, Engine&>;
  // As with_implicit_storage_transaction, the wrapper's messages built into the caller's
  // error type by `make_error(std::string)`.
  template <class F, class M>
  auto with_implicit_mapped_transaction(F&& f, M&& make_error) -> std::invoke_result_t<F&, Engine&>;

  // ---- synchronisation with other connections ----
  StorageResult<void> synchronize_external_commits();
  StorageResult<void> synchronize_table_catalog();
  StorageResult<void> synchronize_catalog_registries();
  StorageResult<void> refresh_table_data_cache(bool force);
  StorageResult<void> reload_table_catalog(std::uint64_t target_epoch);
  StorageResult<void> reload_catalog_registries(std::uint64_t target_epoch);
  void clear_persistent_table_bindings_for_catalog_reload();
  void note_table_catalog_changed();
  void note_table_data_changed();
  void note_catalog_registry_changed();
  void publish_table_catalog_changes();
  void publish_table_data_changes();
  void publish_catalog_registry_changes();
  void clear_sql_statement_cache();
  StorageResult<void> rebind_persistent_table_stores(const std::string& qualified_name);
  StorageResult<void> reload_persistent_value_indexes();

  // ---- catalog restore ----
  StorageResult<void> restore_schemas_from_catalog();
  StorageResult<void> restore_engine_registries_from_catalog();
  StorageResult<void> restore_catalog_indexes_from_catalog();
  StorageResult<void> restore_path_indexes_from_catalog();
  static StorageResult<TableRef> load_session_table(const zoq_storage::catalog::CatalogFacade& catalog,
                                                    const zoq_storage::backend::PersistentStorageBackend& backend,
                                                    TableSchema schema);
  static StorageResult<std::map<std::string, ColumnStats>> load_column_stats_from_catalog(
      const zoq_storage::catalog::CatalogFacade& catalog, const std::string& qualified_name);
  static StorageResult<std::optional<Value>> decode_column_stat_value(const std::optional<std::string>& text);

  // ---- session settings ----
  SQLResult<void> set_variable(std::string_view name, std::string_view value);
  SQLResult<std::string> show_variable(std::string_view name) const;
  SQLResult<void> discard(zoq_sql::ast::DiscardTarget target);
  std::vector<std::string> search_path() const;
  SQLResult<std::uint64_t> work_mem_bytes() const;
  static SQLResult<std::uint64_t> parse_work_mem_bytes(std::string_view text);
  StorageResult<std::optional<std::string>> current_schema_name();
  StorageResult<std::vector<std::string>> current_schema_names(bool include_implicit);

  // ---- sequences ----
  MessageResult<bool> create_sequence(std::string_view name, std::int64_t start, std::int64_t increment,
                                      bool if_not_exists);
  MessageResult<bool> alter_sequence_if_exists(std::string_view name, zoq_sql::ast::SequenceRestart restart,
                                               std::optional<std::int64_t> increment,
                                               std::optional<std::int64_t> start, bool if_exists);
  StorageResult<void> refresh_sequences_from_catalog();
  StorageResult<std::string> resolve_stored_sequence_reference(std::string_view reference);
  static MessageResult<zoq_storage::catalog::SequenceRow> sequence_row(std::string_view name, const SequenceState& state);
  static StorageResult<std::pair<RelationIdentity, SequenceState>> sequence_state_from_row(
      const zoq_storage::catalog::SequenceRow& row);

  // ---- schemas ----
  StorageResult<bool> register_schema(std::string_view name, bool if_not_exists);
  StorageResult<bool> preflight_drop_schema(std::string_view name);
  StorageResult<bool> drop_schema(std::string_view name);
  StorageResult<std::vector<std::string>> list_schemas();
  StorageResult<std::vector<std::string>> list_sequences();
  StorageResult<std::vector<CatalogIndexRow>> list_catalog_indexes();

  // ---- relation names ----
  StorageResult<std::vector<RelationIdentity>> relation_lookup_candidates(std::string_view name) const;
  StorageResult<std::optional<std::string>> try_resolve_table_name(std::string_view name);
  StorageResult<TableRef> try_table(std::string_view name);  // null when there is none
  // The resolution behind both, from the table-name cache when it still holds.
  StorageResult<TableNameCache::Entry> resolve_table_entry(std::string_view name);
  // The qualified name and the table it resolves to; "table `{}` does not exist" when there
  // is none (naming the resolved name when the table vanished after resolving).
  StorageResult<std::pair<std::string, TableRef>> try_existing_table(std::string_view name,
                                                                     std::string_view missing_format =
                                                                         "table `{}` does not exist");
  SQLResult<TableRef> require_table(std::string_view name);
  StorageResult<std::optional<std::pair<std::string, std::string_view>>> try_resolve_relation_kind(std::string_view name);
  StorageResult<std::optional<std::string_view>> relation_kind_at(std::string_view name);
  StorageResult<std::optional<std::string>> try_resolve_sequence_name(std::string_view name);
  StorageResult<std::optional<std::string>> resolve_foreign_table_name(std::string_view name);
  MessageResult<std::string> try_relation_name_for_create(std::string_view name);

  // ---- tables ----
  StorageResult<void> create_table(std::string_view name, std::string analyzer_json,
                                   std::vector<std::string> fts_fields);
  StorageResult<void> create_table_inner(std::string_view name, std::string analyzer_json,
                                         std::vector<std::string> fts_fields);
  StorageResult<bool> try_persist_table_schema(std::string_view name);
  StorageResult<void> try_save_table_schema(const std::string& qualified_name, const TableState& table);
  StorageResult<void> try_save_table_schema_with_columns(const std::string& qualified_name, const TableState& table,
                                                         const std::vector<zoq_sql::ast::ColumnDef>& columns);
  StorageResult<void> try_save_table_schema_with_components(const std::string& qualified_name,
                                                            const TableState& table,
                                                            const std::vector<zoq_sql::ast::ColumnDef>& columns,
                                                            const zoq_sql::ast::TableConstraintSet& constraints);
  // ---- ANALYZE and column statistics ----
  StorageResult<void> run_analyze(std::optional<std::string_view> table);
  StorageResult<void> analyze_table(const std::string& qualified_name, TableState& table, bool persist);
  StorageResult<std::map<std::string, ColumnStats>> try_column_stats(std::string_view table);
  static StorageResult<void> persist_column_stats(const zoq_storage::catalog::CatalogFacade& catalog,
                                                  const std::string& qualified_name,
                                                  const std::map<std::string, ColumnStats>& stats);

  // ---- catalog indexes ----
  StorageResult<void> try_register_catalog_index(std::string_view name, std::string_view index_type,
                                                 std::string_view table_name, const std::vector<std::string>& columns,
                                                 const std::vector<std::pair<std::string, std::string>>& options);
  StorageResult<std::optional<CatalogIndexRow>> try_drop_catalog_index(std::string_view name);
  StorageResult<std::optional<CatalogIndexRow>> catalog_index(std::string_view name);
  StorageResult<bool> has_catalog_index(std::string_view name);
  void restore_catalog_index_entry(std::string_view name, const std::optional<CatalogIndexRow>& previous);
  StorageResult<void> restore_catalog_index_tables(const CatalogIndexRow& row, const std::optional<CatalogIndexRow>& previous);
  // Brings a table's value indexes (in memory and stored) in step with its indexable fields.
  StorageResult<void> refresh_value_indexes_for_table(const std::string& name);

  // ---- column value indexes ----
  using ValueIndexBuildMode = value_index::ValueIndexBuildMode;
  using Predicate = zoq_core::predicate::Predicate;
  using PostingList = zoq_core::posting_list::PostingList;
  // Answers from the field's index, building it first when the field is indexable; no result
  // when the field is not indexable or the predicate is not answerable.
  SQLResult<std::optional<PostingList>> value_index_scan(std::string_view table, std::string_view field,
                                                         const Predicate& predicate);
  StorageResult<bool> value_index_supports(std::string_view table, std::string_view field, const Predicate& predicate);
  SQLResult<std::optional<std::uint64_t>> value_index_cardinality(std::string_view table, std::string_view field,
                                                                  const Predicate& predicate);
  // Key columns, then columns of key constraints, then the leading column of each B-tree
  // catalog index, without repeats; empty for an unknown table.
  StorageResult<std::vector<std::string>> value_indexable_fields(std::string_view table);
  // True when the field has an index afterwards.
  StorageResult<bool> ensure_value_index_with_mode(std::string_view table, std::string_view field,
                                                   ValueIndexBuildMode mode);
  // The (doc id, value) rows of the field for the ids still present, in the given order.
  static StorageResult<value_index::ValueIndexRows> project_value_index_rows(
      const zoq_storage::document_store::DocumentStore& store, std::string_view table, std::string_view field,
      std::vector<std::uint64_t> doc_ids);
  // The document's values of the built fields before it is overwritten or deleted.
  static SQLResult<std::optional<ValueMap>> value_indexes_old_values(TableState& table, std::uint64_t doc_id);
  static void value_indexes_apply_write(TableState& table, std::uint64_t doc_id,
                                        const std::optional<ValueMap>& old_values,
                                        const std::optional<ValueMap>& new_values);
  static std::optional<std::vector<std::string>> value_indexes_built_fields(const TableState& table);
  static void value_indexes_clear(TableState& table);
  // Empties the table's stored and in-memory indexes; the fields stay built.
  SQLResult<void> value_indexes_truncate(std::string_view table, TableState& state);

  // ---- persistent value indexes ----
  StorageResult<void> rebuild_persistent_value_indexes(const std::string& table, TableState& state,
                                                       const std::vector<std::string>& fields,
                                                       const zoq_storage::backend::PersistentStorageBackend& backend);
  // Every indexable field with the document's value (Null when absent); none without a
  // backend that keeps stored indexes.
  SQLResult<std::optional<ValueMap>> persistent_value_index_document_values(std::string_view table,
                                                                            const ValueMap& document);
  SQLResult<void> persist_value_indexes_apply_write(std::string_view table, std::uint64_t doc_id,
                                                    const std::optional<ValueMap>& values);
  StorageResult<value_index::PersistentValueIndexRepairPlan> persistent_value_index_repair_plan();
  // Computes and applies the repair plan (at open).
  StorageResult<void> repair_persistent_value_indexes();

  // ---- vector fields ----
  // Installs the vector field (true), or leaves an existing field of that dimension alone
  // (false). The physical index joins the field when the vector index store lands.
  StorageResult<bool> create_vector_field(std::string_view table, std::string_view field, std::uint32_t dimension);
  SQLResult<void> validate_vector_values(std::string_view table, const std::map<std::string, std::vector<std::vector<float>>>& values);

  // ---- full-text fields ----
  MessageResult<void> add_fts_field_with_analyzer(std::string_view table, std::string field,
                                                  std::optional<std::string> analyzer);
  MessageResult<void> drop_fts_field(std::string_view table, std::string_view field);

  // ---- foreign servers and foreign tables ----
  MessageResult<void> register_foreign_server(std::string_view name, std::string_view fdw_type,
                                              const std::vector<std::pair<std::string, std::string>>& options,
                                              bool if_not_exists);
  MessageResult<void> register_foreign_table(std::string_view name, std::string_view server_name,
                                             const std::vector<zoq_sql::ast::ColumnDef>& columns,
                                             const std::vector<std::pair<std::string, std::string>>& options,
                                             bool if_not_exists);
  // Copies from the registries, brought up to date first; a table name goes along the search path.
  MessageResult<std::optional<ForeignTable>> foreign_table(std::string_view name);
  MessageResult<std::optional<ForeignServer>> foreign_server(std::string_view name);
  // Qualified names in byte order.
  MessageResult<std::vector<std::string>> list_foreign_tables();
  MessageResult<std::vector<std::string>> foreign_table_columns(std::string_view name);
  // A row stream over the table, through its server's wrapper.
  MessageResult<std::unique_ptr<engine_fdw::ForeignRowStream>> scan_foreign_table_stream(
      std::string_view name, std::optional<std::vector<std::string>> columns,
      std::vector<engine_fdw::FDWPredicate> predicates, std::optional<std::size_t> limit);

  // ---- listing, description and drop ----
  // Qualified names of every table, in identity order.
  StorageResult<std::vector<std::string>> table_names();
  StorageResult<bool> try_has_table(std::string_view name);
  bool has_table(std::string_view name);
  StorageResult<std::vector<std::string>> try_table_columns(std::string_view name);
  StorageResult<std::optional<std::vector<zoq_sql::ast::ColumnDef>>> try_describe_table(std::string_view name);
  StorageResult<bool> try_table_has_column(std::string_view name, std::string_view column);
  StorageResult<std::optional<zoq_sql::ast::ColumnType>> column_type(std::string_view name, std::string_view column);
  StorageResult<std::optional<std::string>> auto_increment_column(std::string_view name);
  StorageResult<std::optional<zoq_sql::ast::Expr>> try_column_default_expr(std::string_view name,
                                                                           std::string_view column);
  StorageResult<void> try_drop_tables(const std::vector<std::string>& names, bool cascade);

  // ---- dependencies of renames and drops ----
  std::vector<std::pair<std::string, TableRef>> table_entries() const;
  StorageResult<std::optional<std::string>> resolve_table_ddl_target(std::string_view name, std::string_view label);
  StorageResult<void> ensure_no_dependent_views(std::string_view label, const std::string& qualified_name);
  StorageResult<void> rewrite_table_rename_dependencies(const std::string& old_name, const std::string& new_name);
  StorageResult<void> rewrite_column_rename_dependencies(const std::string& table, std::string_view old_column,
                                                         std::string_view new_column);
  static StorageResult<bool> catalog_index_references_column(std::string_view columns_json, std::string_view column);
  void rename_catalog_index_table_refs(const std::string& old_name, const std::string& new_name);
  StorageResult<void> rename_catalog_index_column_refs(const std::string& table, std::string_view old_column,
                                                       std::string_view new_column);
  StorageResult<void> remove_catalog_indexes_for_column(const std::string& table, std::string_view column);
  StorageResult<std::vector<std::string>> vector_catalog_index_names_for_column(const std::string& table,
                                                                                std::string_view column);

  // ---- column changes and table rename ----
  StorageResult<void> try_register_column(std::string_view table, zoq_sql::ast::ColumnDef column);
  StorageResult<bool> try_drop_column(std::string_view table, std::string_view column);
  StorageResult<bool> try_rename_column(std::string_view table, std::string_view old_column, std::string_view new_column);
  StorageResult<bool> try_rename_table(std::string_view table, std::string_view new_name);

  StorageResult<void> persist_constraint_candidate(const std::string& qualified_name, const TableState& table,
                                                   const std::vector<zoq_sql::ast::ColumnDef>& columns,
                                                   const std::vector<zoq_sql::ast::TableCheck>& checks,
                                                   const std::vector<zoq_sql::ast::ForeignKey>& foreign_keys,
                                                   const std::vector<zoq_sql::ast::TableKeyConstraint>& keys);
  SQLResult<std::uint64_t> table_doc_count(std::string_view name);

  // ---- documents ----
  using Document = zoq_storage::document_store::Document;
  // Vector field name -> the document's vectors in that field.
  using VectorValues = std::map<std::string, std::vector<std::vector<float>>>;
  SQLResult<std::optional<Document>> get_document(std::string_view table, std::uint64_t doc_id);
  SQLResult<std::map<std::uint64_t, Value>> get_document_fields(std::string_view table,
                                                                std::span<const std::uint64_t> ids,
                                                                const std::string& field);
  SQLResult<std::map<std::uint64_t, std::vector<Value>>> get_document_fields_multi(
      std::string_view table, std::span<const std::uint64_t> ids, std::span<const std::string> fields);
  SQLResult<std::optional<std::uint64_t>> find_doc_id_by_field(std::string_view table, std::string_view field,
                                                               const Value& value);
  SQLResult<std::optional<std::uint64_t>> find_conflict(std::string_view table, std::span<const std::string> fields,
                                                        std::span<const Value> values);
  SQLResult<void> add_document_with_vector_values(std::string_view table, std::uint64_t doc_id, Document doc,
                                                  VectorValues vectors);
  SQLResult<void> add_document_with_vector_values_known_new(std::string_view table, std::uint64_t doc_id, Document doc,
                                                            VectorValues vectors);
  SQLResult<void> add_document_with_vector_values_inner(std::string_view table, std::uint64_t doc_id, Document doc,
                                                        VectorValues vectors, bool known_new);
  SQLResult<bool> patch_document_fields_with_vector_values(std::string_view table, std::uint64_t doc_id,
                                                           const Document& patch, const VectorValues& vectors);
  SQLResult<bool> update_document_fields_with_vector_values(std::string_view table, std::uint64_t doc_id,
                                                            Document values, VectorValues vectors);
  SQLResult<void> rewrite_document(std::string_view table, std::uint64_t doc_id, Document doc);
  SQLResult<void> rewrite_document_for_schema_change(std::string_view table, std::uint64_t doc_id, Document doc);
  SQLResult<void> delete_document(std::string_view table, std::uint64_t doc_id);
  // Ids of every document of the table, ascending.
  SQLResult<std::vector<std::uint64_t>> document_ids(std::string_view table);
  // Empties the table and resets its document ids, value indexes and statistics.
  SQLResult<void> truncate_table(std::string_view name);

  // ---- constraints, defaults, column types and document ids ----
  StorageResult<std::vector<zoq_sql::ast::TableKeyConstraint>> try_key_constraints(std::string_view table);
  StorageResult<std::vector<std::string>> try_unique_columns(std::string_view table);
  StorageResult<std::vector<zoq_sql::ast::ForeignKey>> try_foreign_keys(std::string_view table);
  StorageResult<std::vector<std::pair<std::string, zoq_sql::ast::ForeignKey>>> try_referrers_to(std::string_view table);
  StorageResult<std::vector<std::pair<std::optional<std::string>, zoq_sql::ast::Expr>>> try_check_constraints(
      std::string_view table);
  StorageResult<std::string> canonical_stored_foreign_key_target(std::string_view ref_table);
  StorageResult<void> register_table_constraints(std::string_view table, zoq_sql::ast::TableConstraintSet set);
  StorageResult<void> add_key_constraint(std::string_view table, const zoq_sql::ast::TableKeyConstraint& constraint);
  StorageResult<bool> set_column_default(std::string_view table, std::string_view column,
                                         std::optional<zoq_sql::ast::Expr> default_value);
  StorageResult<bool> set_column_not_null(std::string_view table, std::string_view column, bool not_null);
  StorageResult<bool> set_column_type(std::string_view table, std::string_view column,
                                      const zoq_sql::ast::ColumnType& type);
  // The next document id of the table (never reused while the table is loaded).
  SQLResult<std::uint64_t> allocate_next_id(std::string_view table);
  // Moves the counter past an id that a written row brings with it.
  StorageResult<void> advance_next_id(std::string_view table, std::uint64_t id);
  // Marks the table's statistics stale, deleting the stored ones when they were current.
  StorageResult<void> mark_column_stats_dirty(const std::string& qualified_name, TableState& table);

 private:
  Engine(std::shared_ptr<zoq_storage::catalog::CatalogFacade> catalog,
         std::shared_ptr<zoq_storage::backend::PersistentStorageBackend> backend, std::uint64_t seed);
  static std::uint64_t take_open_seed();

  SQLResult<void> begin_transaction_frame(std::vector<TransactionFrame>& frames, bool read_only);
  SQLResult<void> commit_transaction_frame(std::vector<TransactionFrame>& frames);
  SQLResult<void> rollback_transaction_frame(std::vector<TransactionFrame>& frames);
  SQLError recover_failed_transaction_finish(std::vector<TransactionFrame>& frames, bool rollback_storage,
                                             SQLError incoming);
  SQLResult<void> pinned_snapshot_refresh();
  // Restoration after a storage rollback: value indexes, table catalog, registries; the
  // failures as notes.
  void restore_after_storage_rollback(std::vector<std::string>& notes);
  void remember_local_commit_point(std::optional<std::pair<const void*, std::uint64_t>> before);
  std::optional<std::pair<const void*, std::uint64_t>> writer_data_version() const;
  void publish(EpochChannel& channel);
  void note_changed(EpochChannel& channel);
  StorageResult<void> rebind_prepared_plans_after(std::string_view refresh);
  SQLResult<std::shared_ptr<const PlanHandle>> optimize_plan(const std::shared_ptr<const PlanHandle>& plan);
  StorageResult<bool> create_sequence_inner(std::string_view name, std::int64_t start, std::int64_t increment,
                                            bool if_not_exists);
};

// ---- wrappers (templates) ----

template <class F>
auto Engine::transaction(F&& f) -> std::invoke_result_t<F&, Engine&> {
  using R = std::invoke_result_t<F&, Engine&>;
  ExecutionGuard guard(query_runtime.execution_lock);
  if (auto b = begin(); !b) return R(std::unexpect, std::move(b.error()));
  std::optional<R> result;
  try {
    result.emplace(f(*this));
  } catch (...) {
    auto failure = std::current_exception();
    if (auto r = rollback(); !r) {
      return R(std::unexpect, SQLError::internal(fmt::format("transaction rollback after panic failed: {}; original panic: {}",
                                                             r.error().to_string(),
                                                             engine_transactions::panic_description(failure))));
    }
    std::rethrow_exception(failure);
  }
  if (*result) {
    if (auto c = commit(); !c) return R(std::unexpect, std::move(c.error()));
    return std::move(*result);
  }
  if (auto r = rollback(); !r) {
    return R(std::unexpect, SQLError::internal(fmt::format("transaction rollback after error failed: {}; original error: {}",
                                                           r.error().to_string(), result->error().to_string())));
  }
  return std::move(*result);
}

template <class F>
auto Engine::with_implicit_transaction(F&& f) -> std::invoke_result_t<F&, Engine&> {
  return transaction(std::forward<F>(f));
}

template <class F, class M>
auto Engine::with_implicit_mapped_transaction(F&& f, M&& make_error) -> std::invoke_result_t<F&, Engine&> {
  using R = std::invoke_result_t<F&, Engine&>;
  ExecutionGuard guard(query_runtime.execution_lock);
  if (transaction_depth() != 0) return f(*this);
  if (auto b = begin(); !b) {
    return R(std::unexpect, make_error(fmt::format("begin implicit engine transaction failed: {}", b.error().to_string())));
  }
  std::optional<R> result;
  try {
    result.emplace(f(*this));
  } catch (...) {
    auto failure = std::current_exception();
    if (auto r = rollback(); !r) {
      return R(std::unexpect,
               make_error(fmt::format("rollback implicit engine transaction after panic failed: {}; original panic: {}",
                                      r.error().to_string(), engine_transactions::panic_description(failure))));
    }
    std::rethrow_exception(failure);
  }
  if (*result) {
    if (auto c = commit(); !c) {
      return R(std::unexpect, make_error(fmt::format("commit implicit engine transaction failed: {}", c.error().to_string())));
    }
    return std::move(*result);
  }
  if (auto r = rollback(); !r) {
    return R(std::unexpect, make_error(fmt::format("rollback implicit engine transaction failed: {}; original error: {}",
                                                   r.error().to_string(), engine_transactions::error_text(result->error()))));
  }
  return std::move(*result);
}

template <class F>
auto Engine::with_implicit_storage_transaction(F&& f) -> std::invoke_result_t<F&, Engine&> {
  return with_implicit_mapped_transaction(std::forward<F>(f),
                                          [](std::string message) { return StorageBackendError::other(std::move(message)); });
}

}  // namespace zoq_engine
