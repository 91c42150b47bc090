#include "built_in_regexes.h"

#include "zoq-analysis/char_filter.h"
#include "zoq-analysis/tokenizer.h"

namespace zoq_analysis::tokenizer {

const regex::BuiltInRegex& standard_word_re() {
  static const regex::BuiltInRegex re(kStandardWordPattern);
  return re;
}

const regex::BuiltInRegex& letter_re() {
  static const regex::BuiltInRegex re(kLetterPattern);
  return re;
}

}  // namespace zoq_analysis::tokenizer

namespace zoq_analysis::char_filter {

const regex::BuiltInRegex& html_tag_re() {
  static const regex::BuiltInRegex re(kHtmlTagPattern);
  return re;
}

}  // namespace zoq_analysis::char_filter

namespace zoq_analysis::highlight {

const regex::BuiltInRegex& word_regex() {
  static const regex::BuiltInRegex re(tokenizer::kStandardWordPattern);
  return re;
}

}  // namespace zoq_analysis::highlight
