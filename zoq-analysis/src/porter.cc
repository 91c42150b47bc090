#include "zoq-analysis/porter.h"

#include "text.h"

namespace zoq_analysis::porter {

namespace {

using Table = std::vector<std::pair<std::u32string_view, std::u32string_view>>;

bool is_consonant(const std::u32string& w, long i) {
  switch (w[static_cast<std::size_t>(i)]) {
    case U'a':
    case U'e':
    case U'i':
    case U'o':
    case U'u': return false;
    case U'y': return i == 0 ? true : !is_consonant(w, i - 1);
    default: return true;
  }
}

bool ends_with(const std::u32string& w, std::u32string_view suffix) {
  return w.size() >= suffix.size() && std::u32string_view(w).substr(w.size() - suffix.size()) == suffix;
}

// The last position of the stem left when `suffix` is taken off the end.
long stem_end(const std::u32string& w, std::u32string_view suffix) {
  return static_cast<long>(w.size()) - static_cast<long>(suffix.size()) - 1;
}

bool double_consonant(const std::u32string& w) {
  const std::size_t n = w.size();
  return n >= 2 && w[n - 1] == w[n - 2] && is_consonant(w, static_cast<long>(n) - 1);
}

void step1a(std::u32string& w) {
  if (ends_with(w, U"sses") || ends_with(w, U"ies")) {
    w.resize(w.size() - 2);
  } else if (ends_with(w, U"ss")) {
    // stays
  } else if (ends_with(w, U"s")) {
    w.pop_back();
  }
}

void step1b(std::u32string& w) {
  if (ends_with(w, U"eed")) {
    if (measure(w, stem_end(w, U"eed")) > 0) w.pop_back();
    return;
  }
  bool removed = false;
  if (ends_with(w, U"ed") && vowel_in_stem(w, stem_end(w, U"ed"))) {
    w.resize(w.size() - 2);
    removed = true;
  } else if (ends_with(w, U"ing") && vowel_in_stem(w, stem_end(w, U"ing"))) {
    w.resize(w.size() - 3);
    removed = true;
  }
  if (!removed) return;
  if (ends_with(w, U"at") || ends_with(w, U"bl") || ends_with(w, U"iz")) {
    w.push_back(U'e');
  } else if (double_consonant(w) && !ends_with(w, U"ll") && !ends_with(w, U"ss") && !ends_with(w, U"zz")) {
    w.pop_back();
  } else if (measure(w, static_cast<long>(w.size()) - 1) == 1 && cvc(w, static_cast<long>(w.size()) - 1)) {
    w.push_back(U'e');
  }
}

void step1c(std::u32string& w) {
  if (ends_with(w, U"y") && vowel_in_stem(w, stem_end(w, U"y"))) w.back() = U'i';
}

const Table& step2_table() {
  static const Table table = {
      {U"ational", U"ate"}, {U"tional", U"tion"}, {U"enci", U"ence"},   {U"anci", U"ance"},   {U"izer", U"ize"},
      {U"abli", U"able"},   {U"alli", U"al"},     {U"entli", U"ent"},   {U"eli", U"e"},       {U"ousli", U"ous"},
      {U"ization", U"ize"}, {U"ation", U"ate"},   {U"ator", U"ate"},    {U"alism", U"al"},    {U"iveness", U"ive"},
      {U"fulness", U"ful"}, {U"ousness", U"ous"}, {U"aliti", U"al"},    {U"iviti", U"ive"},   {U"biliti", U"ble"},
  };
  return table;
}

const Table& step3_table() {
  static const Table table = {
      {U"icate", U"ic"}, {U"ative", U""}, {U"alize", U"al"}, {U"iciti", U"ic"},
      {U"ical", U"ic"},  {U"ful", U""},   {U"ness", U""},
  };
  return table;
}

void step4(std::u32string& w) {
  static constexpr std::u32string_view kSuffixes[] = {U"al",  U"ance", U"ence", U"er",  U"ic",  U"able", U"ible",
                                                      U"ant", U"ement", U"ment", U"ent", U"ion", U"ou",   U"ism",
                                                      U"ate", U"iti",  U"ous",  U"ive", U"ize"};
  for (std::u32string_view suffix : kSuffixes) {
    if (!ends_with(w, suffix)) continue;
    const long j = stem_end(w, suffix);
    if (measure(w, j) > 1) {
      if (suffix == U"ion") {
        if (j >= 0 && (w[static_cast<std::size_t>(j)] == U's' || w[static_cast<std::size_t>(j)] == U't')) {
          w.resize(w.size() - suffix.size());
        }
      } else {
        w.resize(w.size() - suffix.size());
      }
    }
    return;
  }
}

void step5a(std::u32string& w) {
  if (!ends_with(w, U"e")) return;
  const long j = stem_end(w, U"e");
  const int m = measure(w, j);
  if (m > 1 || (m == 1 && !cvc(w, j))) w.pop_back();
}

void step5b(std::u32string& w) {
  if (measure(w, static_cast<long>(w.size()) - 1) > 1 && ends_with(w, U"ll")) w.pop_back();
}

}  // namespace

int measure(const std::u32string& word, long j) {
  if (j < 0) return 0;
  int m = 0;
  long i = 0;
  // Skip the leading consonants, then count each vowel run followed by a consonant run.
  while (i <= j && is_consonant(word, i)) ++i;
  for (;;) {
    while (i <= j && !is_consonant(word, i)) ++i;
    if (i > j) return m;
    while (i <= j && is_consonant(word, i)) ++i;
    ++m;
    if (i > j) return m;
  }
}

bool vowel_in_stem(const std::u32string& word, long j) {
  for (long i = 0; i <= j; ++i) {
    if (!is_consonant(word, i)) return true;
  }
  return false;
}

bool cvc(const std::u32string& word, long i) {
  if (i < 2 || i >= static_cast<long>(word.size())) return false;
  if (!is_consonant(word, i - 2) || is_consonant(word, i - 1) || !is_consonant(word, i)) return false;
  const char32_t c = word[static_cast<std::size_t>(i)];
  return c != U'w' && c != U'x' && c != U'y';
}

void apply_replacement_table(std::u32string& word,
                             const std::vector<std::pair<std::u32string_view, std::u32string_view>>& table) {
  for (const auto& [suffix, replacement] : table) {
    if (!ends_with(word, suffix)) continue;
    if (measure(word, stem_end(word, suffix)) > 0) {
      word.resize(word.size() - suffix.size());
      word.append(replacement);
    }
    return;
  }
}

std::string stem(std::string_view word) {
  std::u32string w = text::decode(word);
  if (w.size() < 3) return std::string(word);
  step1a(w);
  step1b(w);
  step1c(w);
  apply_replacement_table(w, step2_table());
  apply_replacement_table(w, step3_table());
  step4(w);
  step5a(w);
  step5b(w);
  return text::encode(w);
}

}  // namespace zoq_analysis::porter
