// What the SQL table functions ask of the engine's text analysis: the named analyzers (create,
// drop, list), the analyzer of a table field, and the statistics of the full-text indexes.
// Listing and dropping work on the analyzer catalog that exists today; building an analyzer
// from its configuration and assigning one to a field belong to the text analysis service,
// and until it is part of the engine those two answer that the service is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-engine/engine.h"

namespace zoq_engine::text_analysis {

using zoq_sql::error::SQLResult;

// The statistics of one indexed field.
struct FtsIndexStat {
  std::string table_name;
  std::string field;
  std::string analyzer;
  std::uint64_t posting_count = 0;
  std::uint64_t doc_length_count = 0;
  std::uint64_t indexed_doc_count = 0;
  std::uint64_t term_count = 0;
  std::uint64_t total_field_length = 0;
};

MessageResult<void> register_named_analyzer(Engine& engine, std::string_view name, std::string_view configuration);
// True when an analyzer of that name was dropped, false when there was none.
MessageResult<bool> drop_named_analyzer(Engine& engine, std::string_view name);
// The registered analyzer names (not the built-in ones), in byte order.
MessageResult<std::vector<std::string>> list_named_analyzers(Engine& engine);
MessageResult<void> set_table_field_analyzer(Engine& engine, std::string_view table, std::string_view field,
                                             std::string_view analyzer, std::string_view phase);
SQLResult<std::vector<FtsIndexStat>> fts_index_stats(Engine& engine, std::optional<std::string_view> table);

}  // namespace zoq_engine::text_analysis
