// pg_database, pg_settings, pg_user, pg_roles and pg_type: the server as PostgreSQL clients
// expect to see it. The engine presents one database and one role, both named "zoq"; only
// pg_settings reads the session.
#include <array>

#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

namespace {

Value name_value() { return Value::str(std::string(kCatalogName)); }

// The password columns never show a secret.
constexpr std::string_view kHiddenPassword = "********";

}  // namespace

CatalogRows build_pg_database() {
  return {row({
      {"oid", Value::integer(kDatabaseOid)},
      {"datname", name_value()},
      {"datdba", Value::integer(kOwnerOid)},
      {"encoding", Value::integer(6)},
      {"datlocprovider", Value::str("c")},
      {"datistemplate", Value::boolean(false)},
      {"datallowconn", Value::boolean(true)},
      {"datconnlimit", Value::integer(-1)},
      {"datfrozenxid", Value::integer(0)},
      {"datminmxid", Value::integer(0)},
      {"dattablespace", Value::integer(0)},
      {"datcollate", Value::str("C")},
      {"datctype", Value::str("C")},
      {"daticulocale", Value::null()},
      {"datcollversion", Value::null()},
      {"datacl", Value::null()},
  })};
}

SQLResult<CatalogRows> build_pg_settings(Engine& engine) {
  struct Parameter {
    std::string_view name;
    std::string_view category;
  };
  static constexpr std::array kParameters{
      Parameter{"server_version", "Version and compatibility"},
      Parameter{"server_encoding", "Client connection defaults"},
      Parameter{"client_encoding", "Client connection defaults"},
      Parameter{"DateStyle", "Locale and formatting"},
      Parameter{"TimeZone", "Locale and formatting"},
      Parameter{"work_mem", "Resource usage"},
      Parameter{"search_path", "Client connection defaults"},
  };
  CatalogRows rows;
  for (const auto& p : kParameters) {
    auto value = engine.show_variable(p.name);
    if (!value) return std::unexpected(std::move(value.error()));
    rows.push_back(row({
        {"name", Value::str(std::string(p.name))},
        {"setting", Value::str(*value)},
        {"unit", Value::null()},
        {"category", Value::str(std::string(p.category))},
        {"short_desc", Value::str(std::string(p.name))},
        {"extra_desc", Value::null()},
        {"context", Value::str("user")},
        {"vartype", Value::str("string")},
        {"source", Value::str("default")},
        {"min_val", Value::null()},
        {"max_val", Value::null()},
        {"enumvals", Value::null()},
        {"boot_val", Value::str(*value)},
        {"reset_val", Value::str(*value)},
        {"sourcefile", Value::null()},
        {"sourceline", Value::null()},
        {"pending_restart", Value::boolean(false)},
    }));
  }
  return rows;
}

CatalogRows build_pg_user() {
  return {row({
      {"usename", name_value()},
      {"usesysid", Value::integer(kOwnerOid)},
      {"usecreatedb", Value::boolean(true)},
      {"usesuper", Value::boolean(true)},
      {"userepl", Value::boolean(false)},
      {"usebypassrls", Value::boolean(true)},
      {"passwd", Value::str(std::string(kHiddenPassword))},
      {"valuntil", Value::null()},
      {"useconfig", Value::null()},
  })};
}

CatalogRows build_pg_roles() {
  return {row({
      {"oid", Value::integer(kOwnerOid)},
      {"rolname", name_value()},
      {"rolsuper", Value::boolean(true)},
      {"rolinherit", Value::boolean(true)},
      {"rolcreaterole", Value::boolean(true)},
      {"rolcreatedb", Value::boolean(true)},
      {"rolcanlogin", Value::boolean(true)},
      {"rolreplication", Value::boolean(false)},
      {"rolconnlimit", Value::integer(-1)},
      {"rolpassword", Value::str(std::string(kHiddenPassword))},
      {"rolvaliduntil", Value::null()},
      {"rolbypassrls", Value::boolean(true)},
      {"rolconfig", Value::null()},
  })};
}

CatalogRows build_pg_type() {
  struct Type {
    std::int64_t oid;
    std::string_view name;
    std::int64_t len;
    std::string_view category;
  };
  static constexpr std::array kTypes{
      Type{16, "bool", 1, "B"},         Type{17, "bytea", -1, "U"},        Type{20, "int8", 8, "N"},
      Type{21, "int2", 2, "N"},         Type{23, "int4", 4, "N"},          Type{25, "text", -1, "S"},
      Type{700, "float4", 4, "N"},      Type{701, "float8", 8, "N"},       Type{1043, "varchar", -1, "S"},
      Type{1082, "date", 4, "D"},       Type{1083, "time", 8, "D"},        Type{1114, "timestamp", 8, "D"},
      Type{1184, "timestamptz", 8, "D"}, Type{1266, "timetz", 8, "D"},     Type{114, "json", -1, "U"},
      Type{3802, "jsonb", -1, "U"},     Type{1700, "numeric", -1, "N"},    Type{2278, "void", 4, "P"},
      Type{380000, "vector", -1, "U"},
  };
  CatalogRows rows;
  for (const auto& t : kTypes) {
    CatalogRow r = row({
        {"oid", Value::integer(t.oid)},
        {"typname", Value::str(std::string(t.name))},
        {"typnamespace", Value::integer(kPgCatalogNamespaceOid)},
        {"typowner", Value::integer(kOwnerOid)},
        {"typlen", Value::integer(t.len)},
        {"typbyval", Value::boolean(t.len >= 1 && t.len <= 8)},
        {"typtype", Value::str("b")},
        {"typcategory", Value::str(std::string(t.category))},
        {"typispreferred", Value::boolean(false)},
        {"typisdefined", Value::boolean(true)},
        {"typdelim", Value::str(",")},
        {"typsubscript", Value::str("-")},
        {"typalign", Value::str("i")},
        {"typstorage", Value::str("x")},
        {"typnotnull", Value::boolean(false)},
        {"typtypmod", Value::integer(-1)},
        {"typdefaultbin", Value::null()},
        {"typdefault", Value::null()},
        {"typacl", Value::null()},
    });
    for (const auto* zero : {"typrelid", "typelem", "typarray", "typinput", "typoutput", "typreceive", "typsend",
                             "typmodin", "typmodout", "typanalyze", "typbasetype", "typndims", "typcollation"}) {
      r.insert_or_assign(zero, Value::integer(0));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
