// The recency prior's arithmetic for a given "now", so that the clock stays outside it.
#pragma once

#include <chrono>
#include <string>

#include "zoq-scoring/external_prior.h"

namespace zoq_scoring::external_prior::detail {

double recency_at(const ValueMap& fields, const std::string& field, double tau_days,
                  std::chrono::system_clock::time_point now);

}  // namespace zoq_scoring::external_prior::detail
