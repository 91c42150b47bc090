// The text analyzer every table made by SQL starts with, CREATE TABLE and CREATE TABLE AS alike.
#pragma once

#include <string>

namespace zoq_engine::sql::ddl {

// Empty until the text-analysis layer provides the standard English analyzer's stored form,
// which the catalog reader already accepts as "none".
inline std::string default_table_analyzer_json() { return {}; }

}  // namespace zoq_engine::sql::ddl
