#include "zoq-scoring/bayesian_estimator.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <memory>

#include "calibration_sampler.h"

namespace zoq_scoring::bayesian_estimator {

using bayesian_bm25::BayesianBM25Params;
using zoq_storage::backend::StorageBackendError;

namespace detail {

std::vector<std::string> reservoir_sample(const std::vector<std::string>& vocabulary, std::size_t m,
                                          std::uint64_t seed) {
  if (vocabulary.size() <= m) return vocabulary;
  std::vector<std::string> reservoir(vocabulary.begin(), vocabulary.begin() + static_cast<std::ptrdiff_t>(m));
  Lcg48 rng(seed);
  for (std::size_t i = m; i < vocabulary.size(); ++i) {
    const std::uint64_t j = rng.below(static_cast<std::uint64_t>(i) + 1);
    if (j < m) reservoir[j] = vocabulary[i];
  }
  return reservoir;
}

std::vector<std::vector<std::string>> cut_queries(const std::vector<std::string>& sample,
                                                  const std::vector<std::size_t>& lengths) {
  std::vector<std::vector<std::string>> queries;
  std::size_t next = 0;
  for (std::size_t q = 0; !lengths.empty(); ++q) {
    const std::size_t length = lengths[q % lengths.size()];
    // An empty query would take nothing from the sample and never end the cut.
    if (length == 0 || sample.size() - next < length) break;
    queries.emplace_back(sample.begin() + static_cast<std::ptrdiff_t>(next),
                         sample.begin() + static_cast<std::ptrdiff_t>(next + length));
    next += length;
  }
  return queries;
}

}  // namespace detail

namespace {

BayesianBM25Params fallback(const bm25::BM25Params& p) {
  BayesianBM25Params out;
  out.k1 = p.k1;
  out.b = p.b;
  out.boost = p.boost;
  out.alpha = 1.0;
  out.beta = 0.0;
  out.base_rate = 0.01;
  return out;
}

bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

double mean(const std::vector<double>& values) {
  return bm25::ordered_sum(values) / static_cast<double>(values.size());
}

// The score at the 95th percentile of ascending scores.
double percentile95(const std::vector<double>& sorted) {
  const std::size_t n = sorted.size();
  const auto at = static_cast<std::size_t>(0.95 * static_cast<double>(n));
  return sorted[std::min(n - 1, at)];
}

struct Line {
  double intercept = 0.0;
  double slope = 0.0;
};

// Least squares through (x, y); a single distinct x gives a flat line through the mean.
Line fit_line(const std::vector<double>& xs, const std::vector<double>& ys) {
  const double mx = mean(xs), my = mean(ys);
  double sxy = -0.0, sxx = -0.0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  if (sxx <= std::numeric_limits<double>::epsilon()) return Line{my, 0.0};
  const double slope = sxy / sxx;
  return Line{my - mx * slope, slope};
}

}  // namespace

std::vector<std::size_t> UnsupervisedBm25ScoreEstimator::calibration_lengths() const {
  const std::size_t n = tokens_per_query;
  const std::size_t h = std::max<std::size_t>(n / 2, 1);
  std::vector<std::size_t> lengths = {h};
  if (n != h) lengths.push_back(n);
  // 2n would wrap only for a length no vocabulary can fill; keep it out rather than wrap.
  if (n <= std::numeric_limits<std::size_t>::max() / 2 && 2 * n != n) lengths.push_back(2 * n);
  return lengths;
}

StorageResult<BayesianBM25Params> UnsupervisedBm25ScoreEstimator::estimate(const InvertedIndex& index,
                                                                           std::string_view field,
                                                                           const bm25::BM25Params& params) const {
  std::size_t m = 0;
  if (__builtin_mul_overflow(n_samples, tokens_per_query, &m)) {
    return std::unexpected(StorageBackendError::other("n_samples * tokens_per_query does not fit in usize"));
  }
  auto vocabulary = index.vocabulary_terms(field);
  if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
  const auto sample = detail::reservoir_sample(*vocabulary, m, seed);
  return estimate_with_queries(index, field, params, detail::cut_queries(sample, calibration_lengths()));
}

StorageResult<BayesianBM25Params> UnsupervisedBm25ScoreEstimator::estimate_with_queries(
    const InvertedIndex& index, std::string_view field, const bm25::BM25Params& params,
    const std::vector<CalibrationQuery>& queries) const {
  auto doc_count = index.doc_count();
  if (!doc_count) return std::unexpected(std::move(doc_count.error()));
  const std::uint64_t d = *doc_count;
  if (queries.empty() || d == 0) return fallback(params);

  auto field_stats = index.field_stats(field);
  if (!field_stats) return std::unexpected(std::move(field_stats.error()));
  const bm25::BM25Scorer scorer(params, std::make_shared<const zoq_core::types::index_stats::IndexStats>(
                                            std::move(*field_stats)));

  // Scores of all queries of one length, by length.
  std::map<std::size_t, std::vector<double>> pools;
  std::vector<double> fractions;
  for (const auto& query : queries) {
    if (query.empty()) continue;
    auto lists = index.get_posting_lists_bulk(field, query);
    if (!lists) return std::unexpected(std::move(lists.error()));

    std::vector<double> idfs;
    idfs.reserve(lists->size());
    // document -> (term index, term frequency) in term order
    std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::uint64_t>>> candidates;
    for (std::size_t t = 0; t < lists->size(); ++t) {
      const auto& entries = (*lists)[t].entries();
      idfs.push_back(scorer.idf(entries.size()));
      for (const auto& e : entries) candidates[e.doc_id].emplace_back(t, e.payload.positions.size());
    }
    if (candidates.empty()) continue;

    std::vector<std::uint64_t> ids;
    ids.reserve(candidates.size());
    for (const auto& [doc, _] : candidates) ids.push_back(doc);
    auto lengths = index.get_doc_lengths_bulk(ids, field);
    if (!lengths) return std::unexpected(std::move(lengths.error()));

    std::vector<double> scores;
    scores.reserve(candidates.size());
    for (const auto& [doc, pairs] : candidates) {
      auto found = lengths->find(doc);
      const std::uint64_t length = found == lengths->end() ? 0 : found->second;
      double score = -0.0;
      for (const auto& [t, tf] : pairs) score += scorer.term_score_with_idf(tf, length, idfs[t]);
      scores.push_back(score);
    }
    std::sort(scores.begin(), scores.end(), total_less);
    const double p = percentile95(scores);
    const auto at_or_above = std::count_if(scores.begin(), scores.end(),
                                           [&](double s) { return std::strong_order(s, p) >= 0; });
    fractions.push_back(static_cast<double>(at_or_above) / static_cast<double>(d));
    auto& pool = pools[query.size()];
    pool.insert(pool.end(), scores.begin(), scores.end());
  }

  std::vector<double> lengths_q, q95s, lengths_s, sigmas;
  std::size_t total = 0;
  for (auto& [length, pool] : pools) {
    total += pool.size();
    if (pool.size() < 10) continue;
    std::sort(pool.begin(), pool.end(), total_less);
    const double m = mean(pool);
    double ss = -0.0;
    for (double s : pool) ss += (s - m) * (s - m);
    // fmax ignores a NaN side.
    const double sigma = std::fmax(std::sqrt(ss / static_cast<double>(pool.size())), 0.25 * std::fabs(m));
    lengths_q.push_back(static_cast<double>(length));
    q95s.push_back(percentile95(pool));
    lengths_s.push_back(static_cast<double>(length));
    sigmas.push_back(sigma);
  }
  if (q95s.empty() || total < 10) return fallback(params);

  const Line q95_line = fit_line(lengths_q, q95s);
  const Line sigma_line = fit_line(lengths_s, sigmas);
  const double t = static_cast<double>(tokens_per_query);

  BayesianBM25Params out;
  out.k1 = params.k1;
  out.b = params.b;
  out.boost = params.boost;
  out.beta = q95_line.intercept + q95_line.slope * t;
  out.beta_slope = q95_line.slope;
  double sigma = sigma_line.intercept + sigma_line.slope * t;
  if (!(sigma > 0.0)) sigma = mean(sigmas);
  out.alpha = sigma > 0.0 ? 1.0 / sigma : 1.0;
  out.sigma_slope = sigma_line.slope;
  double base_rate = mean(fractions);
  if (base_rate < 1e-6) base_rate = 1e-6;
  if (base_rate > 0.5) base_rate = 0.5;
  out.base_rate = base_rate;
  out.calibration_tokens = t;
  return out;
}

}  // namespace zoq_scoring::bayesian_estimator
