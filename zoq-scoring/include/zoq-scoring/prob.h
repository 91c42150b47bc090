// Probabilistic combination of independent relevance signals: AND, OR and a weighted log-odds
// conjunction. Probabilities are clamped to [1e-10, 1 - 1e-10] so every logarithm is finite.
#pragma once

#include <expected>
#include <span>
#include <string_view>

namespace zoq_scoring::prob {

// The product of the probabilities, through a sum of logarithms; 1 for none.
double prob_and(std::span<const double> probabilities);
// One minus the product of the complements; 0 for none.
double prob_or(std::span<const double> probabilities);

// The logistic function of n^exponent times the weighted sum of the probabilities' log-odds.
// The weights must be as many as the probabilities, not negative, and sum to 1 (within 1e-6);
// otherwise the result is one of three fixed texts.
std::expected<double, std::string_view> log_odds_conjunction_weighted(std::span<const double> probabilities,
                                                                      std::span<const double> weights,
                                                                      double exponent);

}  // namespace zoq_scoring::prob
