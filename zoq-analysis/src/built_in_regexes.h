// The built-in expressions shared inside the component, each compiled once per process.
#pragma once

#include "regex_engine.h"

namespace zoq_analysis::tokenizer {
// "\w+": the words of the standard tokenizer.
const regex::BuiltInRegex& standard_word_re();
// "[a-zA-Z]+": the words of the letter tokenizer.
const regex::BuiltInRegex& letter_re();
}  // namespace zoq_analysis::tokenizer

namespace zoq_analysis::char_filter {
// "<[^>]+>": the tags removed by HTML stripping.
const regex::BuiltInRegex& html_tag_re();
}  // namespace zoq_analysis::char_filter

namespace zoq_analysis::highlight {
// "\w+": the words the highlighter scans for.
const regex::BuiltInRegex& word_regex();
}  // namespace zoq_analysis::highlight
