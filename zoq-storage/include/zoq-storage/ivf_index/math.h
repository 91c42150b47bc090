// The single-precision vector arithmetic of the IVF index: unit-length copies, dot products,
// the nearest-centroid rule and the deterministic spherical k-means that trains the clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zoq_storage::ivf_index::math {

using Vector = std::vector<float>;

// Dot product over the first min(|a|, |b|) components.
float dot(std::span<const float> a, std::span<const float> b);

// Sum of the squares of the components.
float sum_of_squares(std::span<const float> v);

// Divides `v` by its Euclidean norm when that norm exceeds 1e-12; a (near) zero vector stays
// as it is.
void normalize_in_place(std::span<float> v);
Vector normalized(std::span<const float> v);

// The centroid with the highest dot product with `v`; ties go to the lowest index and a NaN
// score never wins, so a vector whose every score is NaN (or an empty list) gives 0.
std::size_t nearest_centroid(std::span<const float> v, const std::vector<Vector>& centroids);

// Spherical k-means with a deterministic start (every step-th vector, step = max(n / k, 1))
// and exactly `iterations` passes; a centroid that attracts no member keeps its old value.
// Returns k centroids, or none for no vectors or k = 0.
std::vector<Vector> kmeans(const std::vector<Vector>& vectors, std::size_t k, std::uint32_t dimensions,
                           std::size_t iterations);

}  // namespace zoq_storage::ivf_index::math
