// The two writes of existing rows that keep referencing rows consistent: a rewrite that applies
// ON UPDATE actions of the foreign keys pointing at a changed key, and a delete that applies
// ON DELETE actions before the row goes. Children are changed through the same two routines,
// so every cascaded row is validated like a row the statement changed itself.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dml_internal.h"
#include "zoq-engine/sql/ddl/value_conversion.h"

namespace zoq_engine::sql::dml {

namespace {

using Action = ast::ForeignKeyAction;
using zoq_core::types::value::ValueKind;

std::vector<Value> gather(const Row& row, const std::vector<std::string>& columns) {
  std::vector<Value> out;
  out.reserve(columns.size());
  for (const auto& c : columns) {
    auto it = row.find(c);
    out.push_back(it == row.end() ? Value::null() : it->second);
  }
  return out;
}

bool any_null(const std::vector<Value>& values) {
  return std::any_of(values.begin(), values.end(), [](const Value& v) { return v.is_null(); });
}

std::string_view action_name(Action action) {
  switch (action) {
    case Action::NoAction: return "NoAction";
    case Action::Restrict: return "Restrict";
    case Action::Cascade: return "Cascade";
    case Action::SetNull: return "SetNull";
    case Action::SetDefault: return "SetDefault";
  }
  return "NoAction";
}

SQLError referenced_error(std::string_view verb, std::string_view table, const std::string& child,
                          const ast::ForeignKey& fk) {
  return SQLError::type_mismatch(fmt::format("FOREIGN KEY constraint violated: {} on `{}` is referenced by `{}` ({} -> {})",
                                             verb, table, child, fmt::join(fk.local_columns, ", "),
                                             fmt::join(fk.ref_columns, ", ")));
}

// The rows of `child_table` whose local columns equal the key values, in document id order.
SQLResult<std::vector<std::pair<std::uint64_t, Row>>> referencing_rows(Engine& engine, const std::string& child_table,
                                                                       const std::vector<std::string>& local_columns,
                                                                       const std::vector<Value>& key) {
  std::vector<std::pair<std::uint64_t, Row>> out;
  if (local_columns.empty() || local_columns.size() != key.size()) return out;
  auto ids = engine.table_doc_ids(child_table);
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (std::uint64_t id : *ids) {
    auto doc = engine.get_document(child_table, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) return std::unexpected(missing_document_error("foreign-key reference scan", child_table, id));
    if (gather(**doc, local_columns) == key) out.emplace_back(id, std::move(**doc));
  }
  return out;
}

SQLResult<void> apply_set_action_to_child(Engine& engine, const std::string& child_table, const Row& current,
                                          Row& changed, const std::vector<std::string>& columns, Action action,
                                          Params params) {
  if (columns.empty()) return {};
  if (action != Action::SetNull && action != Action::SetDefault) {
    return std::unexpected(SQLError::internal(fmt::format("invalid SET action helper for `{}`", action_name(action))));
  }
  for (const auto& column : columns) {
    Value value = Value::null();
    if (action == Action::SetDefault) {
      auto expr = engine.try_column_default_expr(child_table, column);
      if (!expr) return std::unexpected(dml_storage_error("referential SET DEFAULT", std::move(expr.error())));
      if (*expr) {
        auto v = eval_lowered_expression(engine, **expr, &current, params);
        if (!v) return std::unexpected(std::move(v.error()));
        value = std::move(*v);
      }
    }
    auto converted = ddl::coerce_to_column_type(engine, child_table, column, std::move(value));
    if (!converted) return std::unexpected(std::move(converted.error()));
    changed.insert_or_assign(column, std::move(*converted));
  }
  return {};
}

// The first INTEGER PRIMARY KEY column, whose value is the document id.
SQLResult<std::optional<std::string>> integer_primary_key(Engine& engine, std::string_view table) {
  auto described = engine.try_describe_table(table);
  if (!described) return std::unexpected(dml_storage_error("UPDATE primary key", std::move(described.error())));
  if (!*described) return std::optional<std::string>{};
  for (const auto& def : **described) {
    if (def.primary_key && std::holds_alternative<ast::ColumnType::Integer>(def.ty.node)) {
      return std::optional<std::string>(def.name);
    }
  }
  return std::optional<std::string>{};
}

}  // namespace

SQLResult<std::vector<std::pair<std::string, ast::ForeignKey>>> referrers_to_for_actions(Engine& engine,
                                                                                        std::string_view table) {
  auto referrers = engine.try_referrers_to(table);
  if (!referrers) return std::unexpected(dml_storage_error("foreign-key lookup", std::move(referrers.error())));
  return std::move(*referrers);
}

SQLResult<std::uint64_t> rewrite_document_with_referential_actions(Engine& engine, std::string_view table,
                                                                   std::uint64_t doc_id, const Row& old_row,
                                                                   Row new_row, Params params) {
  if (auto v = validate_document_non_key_constraints(engine, table, new_row, params); !v) {
    return std::unexpected(std::move(v.error()));
  }
  if (auto k = validate_key_constraints(engine, table, new_row, doc_id); !k) return std::unexpected(std::move(k.error()));

  auto pk = integer_primary_key(engine, table);
  if (!pk) return std::unexpected(std::move(pk.error()));
  std::uint64_t stored_id = doc_id;
  std::optional<std::uint64_t> moved_to;
  if (*pk) {
    auto it = new_row.find(**pk);
    if (it != new_row.end() && it->second.kind() == ValueKind::Int && it->second.as_int() >= 0 &&
        static_cast<std::uint64_t>(it->second.as_int()) != doc_id) {
      moved_to = static_cast<std::uint64_t>(it->second.as_int());
    }
  }
  if (moved_to) {
    if (auto d = engine.delete_document(table, doc_id); !d) return std::unexpected(std::move(d.error()));
    auto vectors = document_vectors(engine, table, new_row);
    if (!vectors) return std::unexpected(std::move(vectors.error()));
    if (auto a = engine.add_document_with_vector_values(table, *moved_to, new_row, std::move(*vectors)); !a) {
      return std::unexpected(std::move(a.error()));
    }
    if (auto n = engine.advance_next_id(table, *moved_to); !n) {
      return std::unexpected(dml_storage_error("UPDATE primary key", std::move(n.error())));
    }
    stored_id = *moved_to;
  } else if (auto w = engine.rewrite_document(table, doc_id, new_row); !w) {
    return std::unexpected(std::move(w.error()));
  }

  auto referrers = referrers_to_for_actions(engine, table);
  if (!referrers) return std::unexpected(std::move(referrers.error()));
  for (const auto& [child_table, fk] : *referrers) {
    auto old_key = gather(old_row, fk.ref_columns);
    auto new_key = gather(new_row, fk.ref_columns);
    if (old_key == new_key) continue;
    if (any_null(old_key)) continue;
    auto children = referencing_rows(engine, child_table, fk.local_columns, old_key);
    if (!children) return std::unexpected(std::move(children.error()));
    for (const auto& [child_id, child_row] : *children) {
      if (fk.on_update == Action::NoAction || fk.on_update == Action::Restrict) {
        return std::unexpected(referenced_error("UPDATE", table, child_table, fk));
      }
      Row changed = child_row;
      if (fk.on_update == Action::Cascade) {
        const std::size_t n = std::min(fk.local_columns.size(), new_key.size());
        for (std::size_t i = 0; i < n; ++i) changed.insert_or_assign(fk.local_columns[i], new_key[i]);
      } else if (auto s = apply_set_action_to_child(engine, child_table, child_row, changed, fk.local_columns,
                                                    fk.on_update, params);
                 !s) {
        return std::unexpected(std::move(s.error()));
      }
      auto r = rewrite_document_with_referential_actions(engine, child_table, child_id, child_row, std::move(changed),
                                                         params);
      if (!r) return std::unexpected(std::move(r.error()));
    }
  }
  return stored_id;
}

SQLResult<void> delete_document_with_referential_actions(Engine& engine, std::string_view table, std::uint64_t doc_id,
                                                         Params params, const DocKeySet& skip,
                                                         std::vector<DocKey>& visiting) {
  const DocKey self{std::string(table), doc_id};
  if (std::find(visiting.begin(), visiting.end(), self) != visiting.end()) return {};
  auto doc = engine.get_document(table, doc_id);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!*doc) return {};
  const Row row = std::move(**doc);

  visiting.push_back(self);
  auto children_done = [&]() -> SQLResult<void> {
    auto referrers = referrers_to_for_actions(engine, table);
    if (!referrers) return std::unexpected(std::move(referrers.error()));
    for (const auto& [child_table, fk] : *referrers) {
      auto key = gather(row, fk.ref_columns);
      if (any_null(key)) continue;
      auto children = referencing_rows(engine, child_table, fk.local_columns, key);
      if (!children) return std::unexpected(std::move(children.error()));
      for (const auto& [child_id, child_row] : *children) {
        if (skip.contains(DocKey{child_table, child_id})) continue;
        switch (fk.on_delete) {
          case Action::NoAction:
          case Action::Restrict: return std::unexpected(referenced_error("DELETE", table, child_table, fk));
          case Action::Cascade: {
            auto d = delete_document_with_referential_actions(engine, child_table, child_id, params, skip, visiting);
            if (!d) return d;
            break;
          }
          case Action::SetNull:
          case Action::SetDefault: {
            // A child deleted by an earlier cascade of this pass is no longer there to change.
            auto current = engine.get_document(child_table, child_id);
            if (!current) return std::unexpected(std::move(current.error()));
            if (!*current) break;
            Row changed = **current;
            const auto& columns = fk.on_delete_set_columns.empty() ? fk.local_columns : fk.on_delete_set_columns;
            if (auto s = apply_set_action_to_child(engine, child_table, **current, changed, columns, fk.on_delete,
                                                   params);
                !s) {
              return s;
            }
            auto r = rewrite_document_with_referential_actions(engine, child_table, child_id, **current,
                                                               std::move(changed), params);
            if (!r) return std::unexpected(std::move(r.error()));
            break;
          }
        }
      }
    }
    return {};
  }();
  visiting.pop_back();
  if (!children_done) return children_done;
  return engine.delete_document(table, doc_id);
}

}  // namespace zoq_engine::sql::dml
