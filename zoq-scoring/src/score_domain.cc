#include "zoq-scoring/score_domain.h"

#include "float_text.h"
#include "probability_checks.h"

namespace zoq_scoring::score_domain {

using error::ScoringResult;

ScoringResult<EvidenceLogit> EvidenceLogit::from_prior_free_probability(double p) {
  constexpr std::string_view name = "prior-free evidence probability";
  if (auto ok = detail::check_finite(name, p); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_unit_interval(name, p); !ok) return std::unexpected(std::move(ok.error()));
  return EvidenceLogit(detail::log_odds(p));
}

ScoringResult<PriorLogit> PriorLogit::from_probability(double p) {
  constexpr std::string_view name = "prior probability";
  if (auto ok = detail::check_finite(name, p); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_unit_interval(name, p); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_strictly_inside(name, p); !ok) return std::unexpected(std::move(ok.error()));
  return PriorLogit(detail::log_odds(p));
}

ScoringResult<PosteriorProbability> PosteriorProbability::from_logit(double z) {
  if (auto ok = detail::check_finite("posterior logit", z); !ok) return std::unexpected(std::move(ok.error()));
  const double p = detail::stable_sigmoid(z);
  if (auto ok = detail::check_finite("posterior probability", p); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_unit_interval("posterior probability", p); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return PosteriorProbability(p);
}

}  // namespace zoq_scoring::score_domain
