// The in-memory state of one table: its document store, declared schema (columns, constraints,
// full-text and vector fields, analyzer), cached statistics and document-id counter. Shared by
// reference counting between the engine's table map and every caller that resolved the table,
// so a reference stays usable after the table is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zoq-engine/column_stats.h"
#include "zoq-engine/guarded.h"
#include "zoq-engine/value_index.h"
#include "zoq-sql/ast/table_constraints.h"
#include "zoq-sql/ast/table_definitions.h"
#include "zoq-storage/document_store.h"

namespace zoq_engine {

using DocIdCounter = unsigned __int128;

// A vector field of the table. The vector index itself joins here when the vector index store
// lands; until then the field keeps its name and fixed dimension, which is what the table's
// catalog row records.
struct VectorFieldSlot {
  std::uint32_t dimensions = 0;
};

struct TableState {
  Guarded<std::unique_ptr<zoq_storage::document_store::DocumentStore>> document_store;
  Guarded<std::map<std::string, VectorFieldSlot>> vector_indexes;
  Guarded<std::vector<std::string>> fts_fields;
  Guarded<std::vector<zoq_sql::ast::ColumnDef>> columns;
  // The table's default analyzer in its stored JSON form.
  Guarded<std::string> analyzer;
  Guarded<std::map<std::string, ColumnStats>> column_stats;
  Guarded<std::vector<zoq_sql::ast::TableCheck>> checks;
  Guarded<std::vector<zoq_sql::ast::ForeignKey>> foreign_keys;
  Guarded<std::vector<zoq_sql::ast::TableKeyConstraint>> key_constraints;
  // The built column value indexes by field. Lock order: the document-store binding first,
  // this map second, and this map is never held across a store or backend call.
  Guarded<std::map<std::string, value_index::ColumnValueIndex>> value_indexes;

  std::mutex next_doc_id_mu;
  DocIdCounter next_doc_id = 1;
  std::atomic<std::uint64_t> doc_count{0};
  std::atomic<bool> column_stats_dirty{true};
  std::atomic<bool> doc_count_dirty{true};

  // A copy of the full-text field list.
  std::vector<std::string> fts_fields_copy() const { return fts_fields.copy(); }
  // Raises the counter to at least `floor`; it never moves backwards.
  void raise_next_doc_id(DocIdCounter floor) {
    std::lock_guard lock(next_doc_id_mu);
    if (next_doc_id < floor) next_doc_id = floor;
  }
};

using TableRef = std::shared_ptr<TableState>;

}  // namespace zoq_engine
