// The Porter suffix-stripping stemmer for English. It works on characters; only lower-case
// ASCII letters take part in its rules, so it is meant to run after lowercasing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zoq_analysis::porter {

// The stem of `word`; words of fewer than three characters come back unchanged.
std::string stem(std::string_view word);

// The measure m of positions 0..=j of `word` ([C](VC)^m[V]); 0 when j < 0.
int measure(const std::u32string& word, long j);
// Whether positions 0..=j hold a vowel.
bool vowel_in_stem(const std::u32string& word, long j);
// Consonant-vowel-consonant ending at position i, the last not w, x or y.
bool cvc(const std::u32string& word, long i);
// Steps 2 and 3: the first suffix of `table` that ends the word is replaced when the measure
// of its stem is above 0; later rows are never tried.
void apply_replacement_table(std::u32string& word,
                             const std::vector<std::pair<std::u32string_view, std::u32string_view>>& table);

}  // namespace zoq_analysis::porter
