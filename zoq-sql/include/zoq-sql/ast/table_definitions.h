// Tables, their columns and the objects created beside them: ColumnType (the engine's column
// type vocabulary), ColumnDef (one column), and the records of CREATE TABLE, CREATE INDEX,
// CREATE SERVER and CREATE FOREIGN TABLE. A table's column list is also the document the engine
// keeps in its catalog, read and written here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/ast/table_constraints.h"

namespace zoq_sql::ast {

struct ColumnType {
  struct Integer {};
  struct Boolean {};
  struct Text {};
  struct Real {};
  // NUMERIC(p) has a present scale of 0; a bare NUMERIC has neither.
  struct Numeric {
    std::optional<std::uint32_t> precision;
    std::optional<std::int32_t> scale;
  };
  struct Json {};
  struct JsonB {};
  struct Bytea {};
  // Each [] written after a type wraps one more Array around it.
  struct Array {
    Box<ColumnType> element;
  };
  struct Date {};
  struct Time {};
  struct TimeTz {};
  struct Timestamp {};
  struct TimestampTz {};
  struct Vector {
    std::uint32_t dimension = 0;
  };
  struct Tensor {
    std::uint32_t dimension = 0;
  };

  using Node = std::variant<Integer, Boolean, Text, Real, Numeric, Json, JsonB, Bytea, Array, Date, Time, TimeTz,
                            Timestamp, TimestampTz, Vector, Tensor>;

  Node node;

  ColumnType() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  ColumnType(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<ColumnType>) {
  using C = ColumnType;
  return json::enumeration<C>(
      "ColumnType", &C::node, json::unit<C::Integer>("Integer"), json::unit<C::Boolean>("Boolean"),
      json::unit<C::Text>("Text"), json::unit<C::Real>("Real"),
      json::struct_variant<C::Numeric>("Numeric", json::field("precision", &C::Numeric::precision),
                                       json::field("scale", &C::Numeric::scale)),
      json::unit<C::Json>("Json"), json::unit<C::JsonB>("JsonB"), json::unit<C::Bytea>("Bytea"),
      json::newtype("Array", &C::Array::element), json::unit<C::Date>("Date"), json::unit<C::Time>("Time"),
      json::unit<C::TimeTz>("TimeTz"), json::unit<C::Timestamp>("Timestamp"),
      json::unit<C::TimestampTz>("TimestampTz"), json::newtype("Vector", &C::Vector::dimension),
      json::newtype("Tensor", &C::Tensor::dimension));
}

struct ColumnDef {
  std::string name;
  ColumnType ty;
  bool primary_key = false;
  bool not_null = false;
  bool auto_increment = false;
  bool unique = false;
  std::optional<Expr> default_value;
  std::optional<Expr> check;
  std::optional<ForeignKeyRef> references;
};

// The last three keys are left out when empty, so column lists stored before they existed read.
constexpr auto json_describe(json::Type<ColumnDef>) {
  using C = ColumnDef;
  return json::record<C>("ColumnDef", json::field("name", &C::name), json::field("ty", &C::ty),
                         json::field("primary_key", &C::primary_key), json::field("not_null", &C::not_null),
                         json::defaulted("auto_increment", &C::auto_increment),
                         json::defaulted("unique", &C::unique), json::skip_if_none("default", &C::default_value),
                         json::skip_if_none("check", &C::check), json::skip_if_none("references", &C::references));
}

struct CreateTable {
  std::string name;
  std::vector<ColumnDef> columns;
  bool if_not_exists = false;
  std::vector<TableCheck> checks;
  std::vector<ForeignKey> foreign_keys;
  // PRIMARY KEY and UNIQUE, written on columns or on the table, in written order.
  std::vector<TableKeyConstraint> key_constraints;
};

constexpr auto json_describe(json::Type<CreateTable>) {
  using C = CreateTable;
  return json::record<C>("CreateTable", json::field("name", &C::name), json::field("columns", &C::columns),
                         json::field("if_not_exists", &C::if_not_exists), json::field("checks", &C::checks),
                         json::field("foreign_keys", &C::foreign_keys),
                         json::defaulted("key_constraints", &C::key_constraints));
}

// One WITH or OPTIONS entry: the option's name and its value as text.
using TextPair = std::pair<std::string, std::string>;

struct CreateIndex {
  std::optional<std::string> name;
  std::string table;
  // As the parse tree gives it; btree when no USING was written.
  std::string access_method;
  std::vector<std::string> columns;
  bool if_not_exists = false;
  std::vector<TextPair> options;
};

constexpr auto json_describe(json::Type<CreateIndex>) {
  using C = CreateIndex;
  return json::record<C>("CreateIndex", json::field("name", &C::name), json::field("table", &C::table),
                         json::field("access_method", &C::access_method), json::field("columns", &C::columns),
                         json::field("if_not_exists", &C::if_not_exists), json::field("options", &C::options));
}

struct CreateForeignServer {
  std::string name;
  std::string fdw_type;
  std::vector<TextPair> options;
  bool if_not_exists = false;
};

constexpr auto json_describe(json::Type<CreateForeignServer>) {
  using C = CreateForeignServer;
  return json::record<C>("CreateForeignServer", json::field("name", &C::name), json::field("fdw_type", &C::fdw_type),
                         json::field("options", &C::options), json::field("if_not_exists", &C::if_not_exists));
}

struct CreateForeignTable {
  std::string name;
  std::string server_name;
  std::vector<ColumnDef> columns;
  std::vector<TextPair> options;
  bool if_not_exists = false;
};

constexpr auto json_describe(json::Type<CreateForeignTable>) {
  using C = CreateForeignTable;
  return json::record<C>("CreateForeignTable", json::field("name", &C::name),
                         json::field("server_name", &C::server_name), json::field("columns", &C::columns),
                         json::field("options", &C::options), json::field("if_not_exists", &C::if_not_exists));
}

void debug_fmt(Formatter& f, const ColumnType& v);
void debug_fmt(Formatter& f, const ColumnDef& v);
void debug_fmt(Formatter& f, const CreateTable& v);
void debug_fmt(Formatter& f, const CreateIndex& v);
void debug_fmt(Formatter& f, const CreateForeignServer& v);
void debug_fmt(Formatter& f, const CreateForeignTable& v);

// Reads the column list of a table's or a foreign table's catalog record: the empty text is
// the empty list, any other text must hold one array of columns (whitespace around it allowed).
zoq_core::json::JsonResult<std::vector<ColumnDef>> read_stored_column_list(std::string_view text);

// The column-list text of a catalog record: one compact array of the columns' objects. Fails
// only for a list the reader could not read back (nested deeper than it allows).
zoq_core::json::JsonResult<std::string> write_stored_column_list(const std::vector<ColumnDef>& columns);

}  // namespace zoq_sql::ast
