// Steps shared by the value-index files: table resolution, the indexable-field policy over a
// resolved table, and ensuring one field's index once the table is known.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-engine/engine.h"

namespace zoq_engine::value_index {

// True when the engine's backend keeps stored B-tree indexes.
bool persists_btree(const Engine& e);
// The resolved name and state of a table; none when it is unknown or vanished.
StorageResult<std::optional<std::pair<std::string, TableRef>>> resolve_value_index_table(Engine& e,
                                                                                        std::string_view name);
// The indexable fields of the resolved table; `table` may be null (only catalog indexes count).
StorageResult<std::vector<std::string>> indexable_fields_of(Engine& e, const std::string& qualified_name,
                                                            const TableState* table);
StorageResult<bool> ensure_index(Engine& e, const std::string& qualified_name, TableState& table,
                                 const std::string& field, ValueIndexBuildMode mode);
// The body behind the engine's value-index refresh seam.
StorageResult<void> refresh_value_indexes_for_table(Engine& e, const std::string& name);
// Attaches the value-index refresh to the engine's seam.
void install_value_index_hooks(EngineHooks& hooks);

}  // namespace zoq_engine::value_index
