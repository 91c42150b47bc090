// The full-text query-string parser behind `fts_match`: tokens, the parsed tree and the
// parser. Include this for the whole module.
#pragma once

#include "zoq-sql/fts_query/fts_node.h"      // IWYU pragma: export
#include "zoq-sql/fts_query/fts_parser.h"    // IWYU pragma: export
#include "zoq-sql/fts_query/fts_token.h"     // IWYU pragma: export
