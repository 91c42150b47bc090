// The walks over the expressions a table's schema stores (column defaults, column and table
// CHECKs): renaming columns and relations inside them, telling whether they refer to a column
// or a relation, and turning the sequence names of nextval/currval/setval calls into stored
// references and back. An expression these walks cannot see into (a subquery) is refused by
// the renames and counts as a reference for the tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zoq-sql/ast/expressions/expr.h"
#include "zoq-sql/error.h"
#include "zoq-storage/relation_identity.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_engine {
class Engine;
struct EngineHooks;
}  // namespace zoq_engine

namespace zoq_engine::engine_table_storage {

using zoq_sql::ast::expressions::Expr;
using zoq_storage::backend::StorageBackendError;
using zoq_storage::backend::StorageResult;
using zoq_storage::catalog::RelationIdentity;

using SchemaExprVisitor = std::function<StorageResult<void>(Expr&)>;

// Pre-order over every node, without recursion; the first visitor error ends the walk, and a
// subquery ends it with an error after its node was visited. A failed walk may have changed
// part of the tree: callers rewrite copies.
StorageResult<void> walk_schema_expr_mut(Expr& expr, const SchemaExprVisitor& visitor);

// For the expressions of the table whose column is renamed: bare and qualified references.
StorageResult<void> rename_schema_expr_column(Expr& expr, std::string_view old_column, std::string_view new_column);
// For other tables' expressions: only references qualified by a name of the relation.
StorageResult<void> rename_schema_expr_qualified_column(Expr& expr, const RelationIdentity& relation,
                                                        std::string_view old_column, std::string_view new_column);
StorageResult<void> rename_schema_expr_relation(Expr& expr, const RelationIdentity& relation,
                                                std::string_view new_qualifier);

bool schema_expr_references_column(const Expr& expr, std::string_view column);
bool schema_expr_references_relation(const Expr& expr, const RelationIdentity& relation);

// Hands the sequence name of every nextval/currval/setval call (bare or pg_catalog-qualified)
// to the callback, which may replace it in place or fail.
StorageResult<void> rewrite_sequence_function_references(Expr& expr,
                                                         const std::function<StorageResult<void>(std::string&)>& rewrite);

// An unreadable reference matches every relation; one without schema matches by name alone.
bool stored_relation_reference_matches(std::string_view reference, const RelationIdentity& relation);

// The text of the string literal naming a relation, through any casts to regclass; null when
// the expression is not of that form.
std::string* regclass_literal_mut(Expr& expr);

StorageBackendError column_not_found(std::string_view table, std::string_view column);
zoq_sql::error::SQLError document_store_read_error(std::string_view operation, const StorageBackendError& error);

// A default's sequence names become the sequences' stored references (found along the search
// path), and stored references become the sequences' current names.
StorageResult<void> bind_sequence_references_in_expr(Engine& engine, Expr& expr);
StorageResult<void> resolve_stored_sequence_references_in_expr(Engine& engine, Expr& expr);

// Attaches the walks above to the engine's schema-expression seams.
void install_schema_expr_hooks(EngineHooks& hooks);

}  // namespace zoq_engine::engine_table_storage
