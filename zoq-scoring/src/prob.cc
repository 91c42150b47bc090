#include "zoq-scoring/prob.h"

#include <cmath>

#include "float_text.h"
#include "probability_checks.h"

namespace zoq_scoring::prob {

double prob_and(std::span<const double> probabilities) {
  if (probabilities.empty()) return 1.0;
  double sum = -0.0;
  for (double p : probabilities) sum += std::log(detail::clamp_probability(p));
  return std::exp(sum);
}

double prob_or(std::span<const double> probabilities) {
  if (probabilities.empty()) return 0.0;
  double sum = -0.0;
  for (double p : probabilities) sum += std::log(1.0 - detail::clamp_probability(p));
  return 1.0 - std::exp(sum);
}

std::expected<double, std::string_view> log_odds_conjunction_weighted(std::span<const double> probabilities,
                                                                      std::span<const double> weights,
                                                                      double exponent) {
  if (probabilities.size() != weights.size()) {
    return std::unexpected(std::string_view("probs and weights must have the same length"));
  }
  if (probabilities.empty()) return 0.5;
  double weight_sum = -0.0;
  for (double w : weights) {
    if (w < 0.0) return std::unexpected(std::string_view("weights must be non-negative"));
  }
  for (double w : weights) weight_sum += w;
  // Written as a negated acceptance so that a NaN sum fails.
  if (!(std::fabs(weight_sum - 1.0) <= 1e-6)) return std::unexpected(std::string_view("weights must sum to 1"));
  double logit = -0.0;
  for (std::size_t i = 0; i < probabilities.size(); ++i) logit += weights[i] * detail::log_odds(probabilities[i]);
  const double x = std::pow(static_cast<double>(probabilities.size()), exponent) * logit;
  return detail::stable_sigmoid(x);
}

}  // namespace zoq_scoring::prob
