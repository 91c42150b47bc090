#include "zoq-storage/sqlite_btree_index_store.h"

#include <fmt/format.h>

#include <limits>
#include <map>

#include "catalog_savepoint.h"
#include "zoq-storage/btree_index_value.h"

namespace zoq_storage::sqlite::btree_index {

using connection::Connection;
using connection::SQLiteError;

namespace {

constexpr std::string_view kL1 = "SELECT 1 FROM _btree_indexes WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kL2 =
    "SELECT doc_id, value_json FROM _btree_index_entries WHERE table_name = ?1 AND field = ?2 ORDER BY doc_id";
constexpr std::string_view kF1 = "SELECT field FROM _btree_indexes WHERE table_name = ?1 ORDER BY field";
constexpr std::string_view kR1 = "SELECT table_name, field FROM _btree_index_repairs ORDER BY table_name, field";
constexpr std::string_view kC1 = "DELETE FROM _btree_index_repairs WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kT1 = "DELETE FROM _btree_index_entries WHERE table_name = ?1";
constexpr std::string_view kD1 = "DELETE FROM _btree_index_entries WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kD2 = "DELETE FROM _btree_indexes WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kW1 = "DELETE FROM _btree_index_entries WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kW2 =
    "INSERT INTO _btree_index_entries (table_name, field, doc_id, value_json) SELECT ?1, ?2, ?3, ?4 "
    "WHERE EXISTS ( SELECT 1 FROM _btree_indexes WHERE table_name = ?1 AND field = ?2 ) "
    "ON CONFLICT (table_name, field, doc_id) DO UPDATE SET value_json = excluded.value_json";
constexpr std::string_view kM1 = "DELETE FROM _btree_index_entries WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kM2 = "INSERT OR IGNORE INTO _btree_indexes (table_name, field) VALUES (?1, ?2)";
constexpr std::string_view kM3 =
    "INSERT INTO _btree_index_entries (table_name, field, doc_id, value_json) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kP2 = "DELETE FROM _btree_index_entries WHERE table_name = ?1 AND field = ?2 AND doc_id = ?3";
constexpr std::string_view kP3 =
    "INSERT INTO _btree_index_entries (table_name, field, doc_id, value_json) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (table_name, field, doc_id) DO UPDATE SET value_json = excluded.value_json";

constexpr std::string_view kSavepoint = "SAVEPOINT \"zoq_btree_write\"";
constexpr std::string_view kRelease = "RELEASE \"zoq_btree_write\"";
constexpr std::string_view kRollback = "ROLLBACK TO \"zoq_btree_write\"";

SQLiteResult<std::int64_t> entry_id(std::uint64_t id) {
  if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("document id {} does not fit in SQLite INTEGER", id)));
  }
  return static_cast<std::int64_t>(id);
}

template <class F>
SQLiteResult<void> in_savepoint(Connection& conn, F&& body) {
  return catalog::in_savepoint(conn, kSavepoint, kRelease, kRollback, std::forward<F>(body));
}

// Runs a cached statement once per argument tuple.
template <class... A>
SQLiteResult<void> run(Connection& c, std::string_view sql, const A&... args) {
  auto n = c.execute(sql, args...);
  if (!n) return std::unexpected(n.error());
  return {};
}

using EncodedEntries = std::vector<std::pair<std::int64_t, std::string>>;

SQLiteResult<EncodedEntries> encode_entries(const IndexEntries& entries) {
  EncodedEntries out;
  out.reserve(entries.size());
  for (const auto& [id, value] : entries) {
    auto sql_id = entry_id(id);
    if (!sql_id) return std::unexpected(sql_id.error());
    auto json = encode_value(value);
    if (!json) return std::unexpected(json.error());
    out.emplace_back(*sql_id, std::move(*json));
  }
  return out;
}

}  // namespace

SQLiteResult<std::optional<IndexEntries>> SQLiteBTreeIndexStore::load(std::string_view table,
                                                                      std::string_view field) const {
  return conn_.with([&](Connection& c) -> SQLiteResult<std::optional<IndexEntries>> {
    auto probe = c.prepare(kL1);
    if (!probe) return std::unexpected(probe.error());
    if (auto b = probe->bind_all(table, field); !b) return std::unexpected(b.error());
    auto registered = probe->step();
    if (!registered) return std::unexpected(registered.error());
    if (!*registered) return std::optional<IndexEntries>();
    auto stmt = c.prepare(kL2);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table, field); !b) return std::unexpected(b.error());
    IndexEntries entries;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::optional<IndexEntries>(std::move(entries));
      auto id = stmt->read_int64(0);
      if (!id) return std::unexpected(id.error());
      if (*id < 0) {
        return std::unexpected(SQLiteError::storage_backend(
            fmt::format("invalid negative document id {} in persisted B-tree index", *id)));
      }
      auto text = stmt->read_text(1);
      if (!text) return std::unexpected(text.error());
      auto value = decode_value(*text);
      if (!value) return std::unexpected(value.error());
      entries.emplace_back(static_cast<std::uint64_t>(*id), std::move(*value));
    }
  });
}

SQLiteResult<std::vector<std::string>> SQLiteBTreeIndexStore::fields(std::string_view table) const {
  return conn_.with([&](Connection& c) -> SQLiteResult<std::vector<std::string>> {
    auto stmt = c.prepare(kF1);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table); !b) return std::unexpected(b.error());
    std::vector<std::string> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return out;
      auto text = stmt->read_text(0);
      if (!text) return std::unexpected(text.error());
      out.push_back(std::move(*text));
    }
  });
}

SQLiteResult<std::vector<std::pair<std::string, std::string>>> SQLiteBTreeIndexStore::repairs() const {
  return conn_.with([&](Connection& c) -> SQLiteResult<std::vector<std::pair<std::string, std::string>>> {
    auto stmt = c.prepare(kR1);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return out;
      auto table = stmt->read_text(0);
      if (!table) return std::unexpected(table.error());
      auto field = stmt->read_text(1);
      if (!field) return std::unexpected(field.error());
      out.emplace_back(std::move(*table), std::move(*field));
    }
  });
}

SQLiteResult<void> SQLiteBTreeIndexStore::clear_repair(std::string_view table, std::string_view field) const {
  return conn_.with([&](Connection& c) { return run(c, kC1, table, field); });
}

SQLiteResult<void> SQLiteBTreeIndexStore::clear_table(std::string_view table) const {
  return conn_.with([&](Connection& c) { return run(c, kT1, table); });
}

SQLiteResult<void> SQLiteBTreeIndexStore::drop_index(std::string_view table, std::string_view field) const {
  return conn_.with_mut([&](Connection& c) {
    return in_savepoint(c, [&]() -> SQLiteResult<void> {
      if (auto r = run(c, kD1, table, field); !r) return r;
      return run(c, kD2, table, field);
    });
  });
}

SQLiteResult<void> SQLiteBTreeIndexStore::apply_write(std::string_view table, std::uint64_t doc_id,
                                                      const std::optional<ValueMap>& values) const {
  auto sql_id = entry_id(doc_id);
  if (!sql_id) return std::unexpected(sql_id.error());
  std::vector<std::pair<std::string, std::string>> encoded;
  if (values) {
    for (const auto& [field, value] : *values) {
      auto json = encode_value(value);
      if (!json) return std::unexpected(json.error());
      encoded.emplace_back(field, std::move(*json));
    }
  }
  const std::string null_json = StoredValue().to_json();
  return conn_.with_mut([&](Connection& c) {
    return in_savepoint(c, [&]() -> SQLiteResult<void> {
      if (!values) return run(c, kW1, table, *sql_id);
      for (const auto& [field, json] : encoded) {
        if (auto r = run(c, kW2, table, field, *sql_id, json); !r) return r;
      }
      // A registered field missing from the new field set is NULL now: its old entry must
      // not survive as if the document still held the old value.
      auto stmt = c.prepare(kF1);
      if (!stmt) return std::unexpected(stmt.error());
      if (auto b = stmt->bind_all(table); !b) return std::unexpected(b.error());
      std::vector<std::string> missing;
      for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto field = stmt->read_text(0);
        if (!field) return std::unexpected(field.error());
        if (!values->contains(*field)) missing.push_back(std::move(*field));
      }
      stmt = {};
      for (const auto& field : missing) {
        if (auto r = run(c, kW2, table, field, *sql_id, null_json); !r) return r;
      }
      return {};
    });
  });
}

SQLiteResult<void> SQLiteBTreeIndexStore::replace_many(
    std::string_view table, const std::vector<std::pair<std::string, IndexEntries>>& indexes) const {
  std::vector<std::pair<std::string_view, EncodedEntries>> encoded;
  encoded.reserve(indexes.size());
  for (const auto& [field, entries] : indexes) {
    auto e = encode_entries(entries);
    if (!e) return std::unexpected(e.error());
    encoded.emplace_back(field, std::move(*e));
  }
  return conn_.with_mut([&](Connection& c) {
    return in_savepoint(c, [&]() -> SQLiteResult<void> {
      for (const auto& [field, entries] : encoded) {
        if (auto r = run(c, kM1, table, field); !r) return r;
        if (auto r = run(c, kM2, table, field); !r) return r;
        for (const auto& [id, json] : entries) {
          if (auto r = run(c, kM3, table, field, id, json); !r) return r;
        }
      }
      return {};
    });
  });
}

SQLiteResult<void> SQLiteBTreeIndexStore::repair(std::string_view table, std::string_view field,
                                                 const std::vector<std::uint64_t>& stale,
                                                 const IndexEntries& entries) const {
  std::vector<std::int64_t> stale_ids;
  stale_ids.reserve(stale.size());
  for (auto id : stale) {
    auto sql_id = entry_id(id);
    if (!sql_id) return std::unexpected(sql_id.error());
    stale_ids.push_back(*sql_id);
  }
  auto encoded = encode_entries(entries);
  if (!encoded) return std::unexpected(encoded.error());
  return conn_.with_mut([&](Connection& c) {
    return in_savepoint(c, [&]() -> SQLiteResult<void> {
      if (auto r = run(c, kM2, table, field); !r) return r;
      for (auto id : stale_ids) {
        if (auto r = run(c, kP2, table, field, id); !r) return r;
      }
      for (const auto& [id, json] : *encoded) {
        if (auto r = run(c, kP3, table, field, id, json); !r) return r;
      }
      return {};
    });
  });
}

}  // namespace zoq_storage::sqlite::btree_index
