// Catalog operations on per-column statistics. The encoded values (bounds, histogram, most
// common values and their frequencies) are stored as the engine wrote them.
#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {

using connection::Statement;

namespace {

constexpr std::string_view kStatsColumns =
    "(table_name, column_name, distinct_count, null_count, min_value, max_value, row_count, histogram, mcv_values, "
    "mcv_frequencies) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

SQLiteResult<void> bind_stats(Statement& stmt, const ColumnStatsInput& row) {
  return stmt.bind_all(row.table_name, row.column_name, row.distinct_count, row.null_count, row.min_value,
                       row.max_value, row.row_count, row.histogram, row.mcv_values, row.mcv_frequencies);
}

}  // namespace

SQLiteResult<void> Catalog::save_column_stats(const ColumnStatsInput& row) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(fmt::format("INSERT OR REPLACE INTO _column_stats {}", kStatsColumns)));
    ZOQ_TRY(bind_stats(stmt, row));
    ZOQ_TRY(stmt.execute());
    return {};
  });
}

SQLiteResult<std::vector<ColumnStatsRow>> Catalog::load_column_stats(std::string_view table_name) const {
  return connection_.with([&](Connection& conn) {
    return collect_rows(
        conn,
        "SELECT column_name, distinct_count, null_count, min_value, max_value, row_count, histogram, mcv_values, "
        "mcv_frequencies FROM _column_stats WHERE table_name = ?1 ORDER BY column_name",
        [](Statement& s) -> SQLiteResult<ColumnStatsRow> {
          ZOQ_TRY_ASSIGN(column, s.read_text(0));
          ZOQ_TRY_ASSIGN(distinct, s.read_int64(1));
          ZOQ_TRY_ASSIGN(nulls, s.read_int64(2));
          ZOQ_TRY_ASSIGN(min, s.read_optional_text(3));
          ZOQ_TRY_ASSIGN(max, s.read_optional_text(4));
          ZOQ_TRY_ASSIGN(rows, s.read_int64(5));
          ZOQ_TRY_ASSIGN(histogram, s.read_text(6));
          ZOQ_TRY_ASSIGN(mcv_values, s.read_text(7));
          ZOQ_TRY_ASSIGN(mcv_frequencies, s.read_text(8));
          return ColumnStatsRow{std::move(column), distinct, nulls, std::move(min), std::move(max), rows,
                                std::move(histogram), std::move(mcv_values), std::move(mcv_frequencies)};
        },
        table_name);
  });
}

SQLiteResult<void> Catalog::delete_column_stats(std::string_view table_name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _column_stats WHERE table_name = ?1", table_name));
    return {};
  });
}

SQLiteResult<void> Catalog::replace_column_stats(std::string_view table_name,
                                                 const std::vector<ColumnStatsInput>& rows) const {
  for (const auto& row : rows) {
    if (row.table_name != table_name) {
      return std::unexpected(SQLiteError::storage_backend(fmt::format(
          "column stats row for table `{}` cannot be stored in snapshot `{}`", row.table_name, table_name)));
    }
  }
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(conn.execute("DELETE FROM _column_stats WHERE table_name = ?1", table_name));
      ZOQ_TRY_ASSIGN(insert, conn.prepare(fmt::format("INSERT INTO _column_stats {}", kStatsColumns)));
      for (const auto& row : rows) {
        ZOQ_TRY(bind_stats(insert, row));
        ZOQ_TRY(insert.execute());
        if (sqlite3_reset(insert.raw()) != SQLITE_OK) return std::unexpected(SQLiteError::sqlite(conn.driver_error(SQLITE_ERROR)));
      }
      return {};
    });
  });
}

}  // namespace zoq_storage::sqlite::catalog
