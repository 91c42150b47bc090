// The rows the catalog stores and hands back. Definitions the engine builds (column lists,
// constraints, options, models, statistics, graph properties) travel as JSON texts that the
// catalog stores and returns byte for byte without reading them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-storage/relation_identity.h"

namespace zoq_storage::catalog {

// One vector-valued column of a table. Stored as {"field":"embedding","dimensions":384};
// read from such an object in any key order or from a two-element array.
struct VectorFieldSchema {
  std::string field;
  std::uint32_t dimensions = 0;

  bool operator==(const VectorFieldSchema&) const = default;
};

constexpr auto json_describe(zoq_core::json::Type<VectorFieldSchema>) {
  return zoq_core::json::record<VectorFieldSchema>("VectorFieldSchema",
                                                   zoq_core::json::field("field", &VectorFieldSchema::field),
                                                   zoq_core::json::field("dimensions", &VectorFieldSchema::dimensions));
}

// One row of `_tables`.
struct TableSchema {
  RelationIdentity identity;
  std::string analyzer;
  std::vector<std::string> fts_fields;
  std::vector<VectorFieldSchema> vector_fields;
  std::string columns;      // JSON of the column definitions; empty when stored as NULL
  std::string constraints;  // JSON of the table constraints, or empty

  bool operator==(const TableSchema&) const = default;
};

// A `_tables` row with its two field lists still in their stored JSON form.
struct StoredTableRow {
  RelationIdentity identity;
  std::string analyzer;
  std::string fts_fields_json;
  std::string vector_fields_json;
  std::string columns;
  std::string constraints;

  bool operator==(const StoredTableRow&) const = default;
};

// One row of `_sequences`. While `called` is false the next value is `current` itself;
// afterwards it is `current` plus `increment`.
struct SequenceRow {
  RelationIdentity identity;
  std::int64_t start = 1;
  std::int64_t increment = 1;
  std::int64_t current = 1;
  bool called = false;

  bool operator==(const SequenceRow&) const = default;
};

struct ViewRow {
  RelationIdentity identity;
  std::string definition_json;

  bool operator==(const ViewRow&) const = default;
};

struct ForeignServerRow {
  std::string name;
  std::string fdw_type;
  std::string options;

  bool operator==(const ForeignServerRow&) const = default;
};

struct ForeignTableRow {
  std::string schema_name;
  std::string relation_name;
  std::string server_name;
  std::string columns_json;
  std::string options;

  bool operator==(const ForeignTableRow&) const = default;
};

struct CatalogIndexRow {
  std::string name;
  std::string index_type;
  std::string table_name;
  std::string columns;     // JSON array of column names, in index order
  std::string parameters;  // JSON object of parameter name to text

  bool operator==(const CatalogIndexRow&) const = default;
};

// A path index: the key (graph name, "::", a suffix of the engine's) and its label paths.
struct PathIndexRow {
  std::string key;
  std::string label_sequences;

  bool operator==(const PathIndexRow&) const = default;
};

struct NamedText {
  std::string name;
  std::string text;

  bool operator==(const NamedText&) const = default;
};

struct AnalyzerRow {
  std::string name;
  std::string config_json;

  bool operator==(const AnalyzerRow&) const = default;
};

struct FieldAnalyzerRow {
  std::string table_name;
  std::string field;
  std::string phase;
  std::string analyzer_name;

  bool operator==(const FieldAnalyzerRow&) const = default;
};

struct VertexRow {
  std::uint64_t vertex_id = 0;
  std::string label;
  std::string properties_json;

  bool operator==(const VertexRow&) const = default;
};
using GraphVertexRow = VertexRow;

struct EdgeRow {
  std::uint64_t edge_id = 0;
  std::uint64_t source_id = 0;
  std::uint64_t target_id = 0;
  std::string label;
  std::string properties_json;

  bool operator==(const EdgeRow&) const = default;
};

struct GraphMembershipRow {
  std::string entity_type;  // "vertex" or "edge", handed back as stored
  std::uint64_t entity_id = 0;
  std::string graph_name;

  bool operator==(const GraphMembershipRow&) const = default;
};

// The complete stored state of one named graph.
struct GraphSnapshot {
  std::vector<GraphVertexRow> vertices;
  std::vector<EdgeRow> edges;
  std::string label_registry_json;
};

// One column's statistics as the engine hands them over, already encoded.
struct ColumnStatsInput {
  std::string table_name;
  std::string column_name;
  std::int64_t distinct_count = 0;
  std::int64_t null_count = 0;
  std::optional<std::string> min_value;
  std::optional<std::string> max_value;
  std::int64_t row_count = 0;
  std::string histogram;
  std::string mcv_values;
  std::string mcv_frequencies;
};

struct ColumnStatsRow {
  std::string column_name;
  std::int64_t distinct_count = 0;
  std::int64_t null_count = 0;
  std::optional<std::string> min_value;
  std::optional<std::string> max_value;
  std::int64_t row_count = 0;
  std::string histogram;
  std::string mcv_values;
  std::string mcv_frequencies;

  bool operator==(const ColumnStatsRow&) const = default;
};

}  // namespace zoq_storage::catalog
