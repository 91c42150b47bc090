// The catalogue of local image presets that the UI offers: for each preset kind whether a
// weight (quantisation) must be chosen, which weights it accepts, and the download size
// shown to the user. `PresetSpec` names one downloadable bundle: a kind and its weight.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/local_image_preset_kind.h"

namespace pelk_lib::services::llm_runtime {

using domain::config::LocalImagePresetKind;

struct LocalImagePresetMetadata {
  LocalImagePresetKind kind{};
  bool requires_weight = false;
  std::uint64_t expected_download_bytes = 0;
  std::string download_hint;

  friend bool operator==(const LocalImagePresetMetadata&, const LocalImagePresetMetadata&) = default;
};

constexpr auto json_describe(zoq_core::json::Type<LocalImagePresetMetadata>) {
  namespace json = zoq_core::json;
  using M = LocalImagePresetMetadata;
  return json::record<M>("LocalImagePresetMetadata", json::field("kind", &M::kind),
                         json::field("requiresWeight", &M::requires_weight),
                         json::field("expectedDownloadBytes", &M::expected_download_bytes),
                         json::field("downloadHint", &M::download_hint));
}

struct PresetSpec {
  LocalImagePresetKind kind{};
  std::optional<std::string> weight;  // as the user chose it; not normalised
};

// "weight" is always written, as null when absent; on input it may be absent or null.
constexpr auto json_describe(zoq_core::json::Type<PresetSpec>) {
  namespace json = zoq_core::json;
  return json::record<PresetSpec>("PresetSpec", json::field("kind", &PresetSpec::kind),
                                  json::optional("weight", &PresetSpec::weight));
}

// The weights the kind accepts, in catalogue order; empty for the kinds that take none.
std::span<const std::string_view> accepted_weights(LocalImagePresetKind kind);

LocalImagePresetMetadata image_preset_metadata(LocalImagePresetKind kind);

// The metadata of every kind, in declared order.
std::vector<LocalImagePresetMetadata> image_preset_catalog();

}  // namespace pelk_lib::services::llm_runtime
