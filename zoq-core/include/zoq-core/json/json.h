// The JSON module: streaming reader, writers, buffered content, typed codecs and the declared
// forms of records and enumerations. See describe.h for declaring a type.
#pragma once

#include "zoq-core/json/codec.h"     // IWYU pragma: export
#include "zoq-core/json/content.h"   // IWYU pragma: export
#include "zoq-core/json/describe.h"  // IWYU pragma: export
#include "zoq-core/json/error.h"     // IWYU pragma: export
#include "zoq-core/json/reader.h"    // IWYU pragma: export
#include "zoq-core/json/writer.h"    // IWYU pragma: export
