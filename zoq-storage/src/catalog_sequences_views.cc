// Catalog operations on sequences and views. The value step of a sequence is one UPDATE that
// both guards the 64-bit range and stores the new value, so a value handed out is durable
// with the transaction that took it and a sequence never wraps around.
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {

namespace {

SQLiteResult<RelationIdentity> sequence_identity(std::string_view name) {
  auto identity = RelationIdentity::from_legacy_name(name);
  if (!identity) return std::unexpected(SQLiteError::storage_backend(identity.error()));
  return std::move(*identity);
}

SQLiteResult<bool> sequence_exists(Connection& conn, const RelationIdentity& identity) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT 1 FROM _sequences WHERE schema_name = ?1 AND relation_name = ?2"));
  ZOQ_TRY(stmt.bind_all(identity.schema, identity.name));
  return stmt.step();
}

}  // namespace

SQLiteResult<bool> Catalog::create_sequence_row(const SequenceRow& row) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<bool> {
      ZOQ_TRY_ASSIGN(exists, sequence_exists(conn, row.identity));
      if (exists) return false;
      ZOQ_TRY(claim_relation(conn, row.identity, RelationKind::Sequence));
      ZOQ_TRY(conn.execute("INSERT INTO _sequences (schema_name, relation_name, kind, start, increment, current, "
                           "called) VALUES (?1, ?2, 'sequence', ?3, ?4, ?5, ?6)",
                           row.identity.schema, row.identity.name, row.start, row.increment, row.current,
                           std::int64_t{row.called ? 1 : 0}));
      return true;
    });
  });
}

SQLiteResult<bool> Catalog::replace_sequence_row(const SequenceRow& row) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<bool> {
    ZOQ_TRY_ASSIGN(changed, conn.execute("UPDATE _sequences SET start = ?3, increment = ?4, current = ?5, "
                                         "called = ?6 WHERE schema_name = ?1 AND relation_name = ?2",
                                         row.identity.schema, row.identity.name, row.start, row.increment,
                                         row.current, std::int64_t{row.called ? 1 : 0}));
    return changed > 0;
  });
}

SQLiteResult<bool> Catalog::drop_sequence_row(std::string_view name) const {
  ZOQ_TRY_ASSIGN(identity, sequence_identity(name));
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<bool> {
      ZOQ_TRY_ASSIGN(deleted, conn.execute("DELETE FROM _sequences WHERE schema_name = ?1 AND relation_name = ?2",
                                           identity.schema, identity.name));
      if (deleted == 0) return false;
      ZOQ_TRY(release_relation(conn, identity, RelationKind::Sequence));
      return true;
    });
  });
}

SQLiteResult<std::vector<SequenceRow>> Catalog::load_sequence_rows() const {
  return connection_.with([](Connection& conn) -> SQLiteResult<std::vector<SequenceRow>> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT schema_name, relation_name, start, increment, current, called "
                                      "FROM _sequences ORDER BY schema_name, relation_name"));
    std::vector<SequenceRow> rows;
    for (;;) {
      ZOQ_TRY_ASSIGN(more, stmt.step());
      if (!more) break;
      ZOQ_TRY_ASSIGN(schema, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(relation, stmt.read_text(1));
      ZOQ_TRY_ASSIGN(start, stmt.read_int64(2));
      ZOQ_TRY_ASSIGN(increment, stmt.read_int64(3));
      ZOQ_TRY_ASSIGN(current, stmt.read_int64(4));
      ZOQ_TRY_ASSIGN(called, stmt.read_int64(5));
      rows.push_back(SequenceRow{RelationIdentity{std::move(schema), std::move(relation)}, start, increment,
                                 current, called != 0});
    }
    return rows;
  });
}

SQLiteResult<std::optional<std::int64_t>> Catalog::next_sequence_value(std::string_view name) const {
  ZOQ_TRY_ASSIGN(identity, sequence_identity(name));
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<std::optional<std::int64_t>> {
      {
        // current + increment is only computed where the guard shows it stays in range.
        ZOQ_TRY_ASSIGN(step, conn.prepare(
                                 "UPDATE _sequences SET current = CASE WHEN called = 0 THEN current "
                                 "ELSE current + increment END, called = 1 "
                                 "WHERE schema_name = ?1 AND relation_name = ?2 AND (called = 0 "
                                 "OR (increment > 0 AND current <= ?3 - increment) "
                                 "OR (increment < 0 AND current >= ?4 - increment)) RETURNING current"));
        ZOQ_TRY(step.bind_all(identity.schema, identity.name, std::numeric_limits<std::int64_t>::max(),
                              std::numeric_limits<std::int64_t>::min()));
        ZOQ_TRY_ASSIGN(row, step.step());
        if (row) {
          ZOQ_TRY_ASSIGN(value, step.read_int64(0));
          ZOQ_TRY(step.execute());
          return std::optional<std::int64_t>(value);
        }
      }
      ZOQ_TRY_ASSIGN(exists, sequence_exists(conn, identity));
      if (exists) {
        return std::unexpected(SQLiteError::storage_backend(fmt::format("sequence `{}` overflow", name)));
      }
      return std::optional<std::int64_t>();
    });
  });
}

SQLiteResult<std::optional<std::int64_t>> Catalog::set_sequence_value(std::string_view name,
                                                                       std::int64_t value) const {
  ZOQ_TRY_ASSIGN(identity, sequence_identity(name));
  return connection_.with([&](Connection& conn) -> SQLiteResult<std::optional<std::int64_t>> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("UPDATE _sequences SET current = ?3, called = 1 "
                                      "WHERE schema_name = ?1 AND relation_name = ?2 RETURNING current"));
    ZOQ_TRY(stmt.bind_all(identity.schema, identity.name, value));
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) return std::optional<std::int64_t>();
    ZOQ_TRY_ASSIGN(stored, stmt.read_int64(0));
    ZOQ_TRY(stmt.execute());
    return std::optional<std::int64_t>(stored);
  });
}

SQLiteResult<void> Catalog::save_view(const ViewRow& row) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(claim_relation(conn, row.identity, RelationKind::View));
      ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _views (schema_name, relation_name, kind, definition_json) "
                           "VALUES (?1, ?2, 'view', ?3)",
                           row.identity.schema, row.identity.name, row.definition_json));
      return {};
    });
  });
}

SQLiteResult<bool> Catalog::drop_view(const RelationIdentity& identity) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<bool> {
      ZOQ_TRY_ASSIGN(deleted, conn.execute("DELETE FROM _views WHERE schema_name = ?1 AND relation_name = ?2",
                                           identity.schema, identity.name));
      if (deleted == 0) return false;
      ZOQ_TRY(release_relation(conn, identity, RelationKind::View));
      return true;
    });
  });
}

SQLiteResult<std::vector<ViewRow>> Catalog::load_views() const {
  return connection_.with([](Connection& conn) -> SQLiteResult<std::vector<ViewRow>> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT schema_name, relation_name, definition_json FROM _views "
                                      "ORDER BY schema_name, relation_name"));
    std::vector<ViewRow> rows;
    for (;;) {
      ZOQ_TRY_ASSIGN(more, stmt.step());
      if (!more) break;
      ZOQ_TRY_ASSIGN(schema, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(relation, stmt.read_text(1));
      ZOQ_TRY_ASSIGN(definition, stmt.read_text(2));
      rows.push_back(ViewRow{RelationIdentity{std::move(schema), std::move(relation)}, std::move(definition)});
    }
    return rows;
  });
}

}  // namespace zoq_storage::sqlite::catalog
