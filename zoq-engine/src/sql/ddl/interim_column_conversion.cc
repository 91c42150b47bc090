#include "interim_column_conversion.h"

#include <fmt/format.h>

#include "zoq-sql/expr/casting.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_engine::sql::ddl::interim {

namespace {
namespace ast = zoq_sql::ast;

// The SQL spelling under which the cast rules know the declared type.
std::string cast_name(const ast::ColumnType& type) {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ast::ColumnType::Integer>) return "bigint";
        if constexpr (std::is_same_v<T, ast::ColumnType::Boolean>) return "boolean";
        if constexpr (std::is_same_v<T, ast::ColumnType::Text>) return "text";
        if constexpr (std::is_same_v<T, ast::ColumnType::Real>) return "double precision";
        if constexpr (std::is_same_v<T, ast::ColumnType::Numeric>) {
          if (t.precision && t.scale) return fmt::format("numeric({},{})", *t.precision, *t.scale);
          if (t.precision) return fmt::format("numeric({})", *t.precision);
          return "numeric";
        }
        if constexpr (std::is_same_v<T, ast::ColumnType::Json>) return "json";
        if constexpr (std::is_same_v<T, ast::ColumnType::JsonB>) return "jsonb";
        if constexpr (std::is_same_v<T, ast::ColumnType::Bytea>) return "bytea";
        if constexpr (std::is_same_v<T, ast::ColumnType::Array>) return cast_name(*t.element) + "[]";
        if constexpr (std::is_same_v<T, ast::ColumnType::Date>) return "date";
        if constexpr (std::is_same_v<T, ast::ColumnType::Time>) return "time";
        if constexpr (std::is_same_v<T, ast::ColumnType::TimeTz>) return "time with time zone";
        if constexpr (std::is_same_v<T, ast::ColumnType::Timestamp>) return "timestamp";
        if constexpr (std::is_same_v<T, ast::ColumnType::TimestampTz>) return "timestamp with time zone";
        return "";
      },
      type.node);
}

Value float_list(const std::vector<float>& v) {
  Value::List out;
  out.reserve(v.size());
  for (float f : v) out.push_back(Value::floating(static_cast<double>(f)));
  return Value::list(std::move(out));
}
}  // namespace

zoq_engine::SQLResult<std::vector<std::vector<float>>> index_vectors_for_type(const Value& value,
                                                                             const ast::ColumnType& type) {
  if (value.is_null()) return std::vector<std::vector<float>>{};
  if (const auto* v = std::get_if<ast::ColumnType::Vector>(&type.node)) {
    auto vector = zoq_sql::expr::conversion::value_to_vector(value);
    if (!vector) return std::unexpected(std::move(vector.error()));
    if (vector->size() != v->dimension) return std::unexpected(SQLError::vector_dim_mismatch(v->dimension, vector->size()));
    return std::vector<std::vector<float>>{std::move(*vector)};
  }
  if (const auto* t = std::get_if<ast::ColumnType::Tensor>(&type.node)) {
    auto rows = zoq_sql::expr::conversion::value_to_tensor(value);
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (const auto& row : *rows) {
      if (row.size() != t->dimension) return std::unexpected(SQLError::vector_dim_mismatch(t->dimension, row.size()));
    }
    return std::move(*rows);
  }
  return std::unexpected(SQLError::type_mismatch(fmt::format("{} is not vector-indexable", cast_name(type))));
}

zoq_engine::SQLResult<Value> convert_value_to_column_type(Value value, const ast::ColumnType& type) {
  if (value.is_null()) return value;
  const bool vector = std::holds_alternative<ast::ColumnType::Vector>(type.node);
  if (vector || std::holds_alternative<ast::ColumnType::Tensor>(type.node)) {
    auto vectors = index_vectors_for_type(value, type);
    if (!vectors) return std::unexpected(std::move(vectors.error()));
    if (vector) return float_list(vectors->front());
    Value::List rows;
    for (const auto& row : *vectors) rows.push_back(float_list(row));
    return Value::list(std::move(rows));
  }
  return zoq_sql::expr::casting::cast_value(value, cast_name(type));
}

zoq_engine::SQLResult<void> rewrite_column_values_to_type(Engine& engine, std::string_view table,
                                                          std::string_view column, const ast::ColumnType& type) {
  auto ids = engine.table_doc_ids(table);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const bool vector_type = std::holds_alternative<ast::ColumnType::Vector>(type.node) ||
                           std::holds_alternative<ast::ColumnType::Tensor>(type.node);
  for (auto id : *ids) {
    auto doc = engine.get_document(table, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) continue;
    auto field = (*doc)->find(std::string(column));
    if (field == (*doc)->end()) continue;
    auto converted = convert_value_to_column_type(field->second, type);
    if (!converted) return std::unexpected(std::move(converted.error()));
    Engine::VectorValues vectors;
    if (vector_type) {
      auto v = index_vectors_for_type(*converted, type);
      if (!v) return std::unexpected(std::move(v.error()));
      vectors.emplace(std::string(column), std::move(*v));
    }
    Engine::Document fields;
    fields.emplace(std::string(column), std::move(*converted));
    if (auto written = engine.update_document_fields_with_vector_values(table, id, std::move(fields), std::move(vectors));
        !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  return {};
}

}  // namespace zoq_engine::sql::ddl::interim
