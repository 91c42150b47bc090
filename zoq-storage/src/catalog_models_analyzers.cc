// Catalog operations on learned models, scoring parameters, named analyzers and the
// analyzers bound to table fields. The stored texts are never read by the catalog.
#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {

using connection::Statement;

namespace {

SQLiteResult<NamedText> read_named_text(Statement& s) {
  ZOQ_TRY_ASSIGN(name, s.read_text(0));
  ZOQ_TRY_ASSIGN(text, s.read_text(1));
  return NamedText{std::move(name), std::move(text)};
}

}  // namespace

SQLiteResult<void> Catalog::save_model(std::string_view name, std::string_view body) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _models (name, body) VALUES (?1, ?2)", name, body));
    return {};
  });
}

SQLiteResult<std::optional<std::string>> Catalog::load_model(std::string_view name) const {
  return connection_.with([&](Connection& conn) { return first_text(conn, "SELECT body FROM _models WHERE name = ?1", name); });
}

SQLiteResult<std::vector<NamedText>> Catalog::load_models() const {
  return connection_.with(
      [](Connection& conn) { return collect_rows(conn, "SELECT name, body FROM _models ORDER BY name", read_named_text); });
}

SQLiteResult<void> Catalog::drop_model(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _models WHERE name = ?1", name));
    return {};
  });
}

SQLiteResult<void> Catalog::save_scoring_params(std::string_view name, std::string_view params) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _scoring_params (name, params) VALUES (?1, ?2)", name, params));
    return {};
  });
}

SQLiteResult<std::optional<std::string>> Catalog::load_scoring_params(std::string_view name) const {
  return connection_.with(
      [&](Connection& conn) { return first_text(conn, "SELECT params FROM _scoring_params WHERE name = ?1", name); });
}

SQLiteResult<std::vector<NamedText>> Catalog::load_all_scoring_params() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn, "SELECT name, params FROM _scoring_params ORDER BY name", read_named_text);
  });
}

SQLiteResult<void> Catalog::drop_scoring_params(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _scoring_params WHERE name = ?1", name));
    return {};
  });
}

SQLiteResult<void> Catalog::save_analyzer(std::string_view name, std::string_view config_json) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _analyzers (name, config_json) VALUES (?1, ?2)", name, config_json));
    return {};
  });
}

SQLiteResult<void> Catalog::drop_analyzer(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _analyzers WHERE name = ?1", name));
    return {};
  });
}

SQLiteResult<std::vector<AnalyzerRow>> Catalog::load_analyzers() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn, "SELECT name, config_json FROM _analyzers ORDER BY name",
                        [](Statement& s) -> SQLiteResult<AnalyzerRow> {
                          ZOQ_TRY_ASSIGN(named, read_named_text(s));
                          return AnalyzerRow{std::move(named.name), std::move(named.text)};
                        });
  });
}

SQLiteResult<void> Catalog::save_table_field_analyzer(std::string_view table_name, std::string_view field,
                                                      std::string_view phase, std::string_view analyzer_name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _table_field_analyzers (table_name, field, phase, analyzer_name) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         table_name, field, phase, analyzer_name));
    return {};
  });
}

SQLiteResult<void> Catalog::replace_table_field_analyzer(std::string_view table_name, std::string_view field,
                                                         std::string_view phase,
                                                         std::string_view analyzer_name) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(conn.execute("DELETE FROM _table_field_analyzers WHERE table_name = ?1 AND field = ?2", table_name,
                           field));
      ZOQ_TRY(conn.execute("INSERT INTO _table_field_analyzers (table_name, field, phase, analyzer_name) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           table_name, field, phase, analyzer_name));
      return {};
    });
  });
}

SQLiteResult<void> Catalog::drop_table_field_analyzer_field(std::string_view table_name, std::string_view field) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _table_field_analyzers WHERE table_name = ?1 AND field = ?2", table_name, field));
    return {};
  });
}

SQLiteResult<void> Catalog::drop_table_field_analyzers(std::string_view table_name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _table_field_analyzers WHERE table_name = ?1", table_name));
    return {};
  });
}

SQLiteResult<std::vector<FieldAnalyzerRow>> Catalog::load_table_field_analyzers() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn,
                        "SELECT table_name, field, phase, analyzer_name FROM _table_field_analyzers "
                        "ORDER BY table_name, field, phase",
                        [](Statement& s) -> SQLiteResult<FieldAnalyzerRow> {
                          ZOQ_TRY_ASSIGN(table, s.read_text(0));
                          ZOQ_TRY_ASSIGN(field, s.read_text(1));
                          ZOQ_TRY_ASSIGN(phase, s.read_text(2));
                          ZOQ_TRY_ASSIGN(analyzer, s.read_text(3));
                          return FieldAnalyzerRow{std::move(table), std::move(field), std::move(phase),
                                                  std::move(analyzer)};
                        });
  });
}

}  // namespace zoq_storage::sqlite::catalog
