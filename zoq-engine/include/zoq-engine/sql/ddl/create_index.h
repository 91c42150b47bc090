// CREATE INDEX: the option readers and the default index name, shared with the statement
// runner and its tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-engine/engine.h"

namespace zoq_engine::sql::ddl::create_index {

// An option value that must be a positive integer: an optional "+" then ASCII digits, no
// zero, no overflow. The error names the method and the option as written.
zoq_engine::SQLResult<std::size_t> parse_positive_usize_option(std::string_view method, std::string_view option,
                                                              std::string_view value);

// The name component of one text: Unicode letters and digits (and "_") lower-cased, every
// run of other characters one "_", no leading or trailing "_".
std::string default_index_name_component(std::string_view text);

// "<table parts>_<columns>_idx", with "_1", "_2", ... appended while the name is taken.
zoq_engine::SQLResult<std::string> allocate_default_index_name(Engine& engine, std::string_view table,
                                                              const std::vector<std::string>& columns);

}  // namespace zoq_engine::sql::ddl::create_index
