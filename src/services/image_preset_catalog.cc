#include "services/image_preset_catalog.h"

#include <array>

namespace pelk_lib::services::llm_runtime {
namespace {

using K = LocalImagePresetKind;

struct Row {
  K kind;
  std::span<const std::string_view> weights;
  std::uint64_t bytes;
  std::string_view hint;
};

constexpr std::array<std::string_view, 5> kFlux1 = {"q2_k", "q3_k", "q4_0", "q4_k", "q8_0"};
constexpr std::array<std::string_view, 7> kFlux1Mini = {"f32", "bf16", "q2_k", "q3_k", "q5_k", "q6_k", "q8_0"};
constexpr std::array<std::string_view, 11> kFlux2Dev = {"q4_0", "q4_1", "q5_0", "q5_1", "q8_0", "q2_k",
                                                         "q3_k", "q4_k", "q5_k", "q6_k", "bf16"};
constexpr std::array<std::string_view, 3> kKlein = {"q4_0", "q8_0", "bf16"};
constexpr std::array<std::string_view, 2> kKleinBase9b = {"q4_0", "bf16"};
constexpr std::array<std::string_view, 3> kChroma = {"bf16", "q4_0", "q8_0"};
constexpr std::array<std::string_view, 2> kChromaRadiance = {"bf16", "q8_0"};
constexpr std::array<std::string_view, 7> kNitro = {"f16", "q2_k", "q3_k", "q4_0", "q5_0", "q6_k", "q8_0"};
constexpr std::array<std::string_view, 2> kSsd1b = {"f16", "f8_e4m3"};
constexpr std::array<std::string_view, 8> kZImageTurbo = {"q4_0", "q5_0", "q8_0", "q2_k",
                                                           "q3_k", "q4_k", "q6_k", "bf16"};
constexpr std::array<std::string_view, 12> kQwenImage = {"q4_0", "q4_1", "q5_0", "q5_1", "q8_0", "q2_k",
                                                          "q3_k", "q4_k", "q5_k", "q6_k", "bf16", "f8_e4m3"};
constexpr std::array<std::string_view, 3> kOvis = {"q4_0", "q8_0", "bf16"};
constexpr std::array<std::string_view, 6> kTwinflow = {"q4_0", "q5_0", "q8_0", "q3_k", "q6_k", "bf16"};
constexpr std::array<std::string_view, 10> kAnima = {"q4_k", "q5_k", "q6_k", "bf16", "q4_0",
                                                      "q4_1", "q5_0", "q5_1", "q8_0", "q3_k"};

// In declared order: the row of kind k is kRows[k].
constexpr std::array<Row, domain::config::kLocalImagePresetKindCount> kRows = {{
    {K::StableDiffusion14, {}, 4300000000, "~4.3 GB"},
    {K::StableDiffusion15, {}, 4300000000, "~4.3 GB"},
    {K::StableDiffusion21, {}, 5100000000, "~5 GB"},
    {K::StableDiffusion3Medium, {}, 10500000000, "~10 GB"},
    {K::StableDiffusion35Medium, {}, 10500000000, "~10 GB"},
    {K::StableDiffusion35Large, {}, 16500000000, "~16 GB"},
    {K::StableDiffusion35LargeTurbo, {}, 16500000000, "~16 GB"},
    {K::SdxlBase10, {}, 7000000000, "~7 GB"},
    {K::SdTurbo, {}, 2700000000, "~2.5 GB"},
    {K::SdxlTurbo10, {}, 7000000000, "~7 GB"},
    {K::JuggernautXl11, {}, 7500000000, "~7 GB"},
    {K::DreamShaperXl21Turbo, {}, 7000000000, "~7 GB"},
    {K::Sdxs512DreamShaper, {}, 2500000000, "~2.5 GB"},
    {K::SegmindVega, {}, 3500000000, "~3.5 GB"},
    {K::Flux1Dev, kFlux1, 14500000000, "~12-17 GB (DiT + CLIP-L + T5-XXL + VAE)"},
    {K::Flux1Schnell, kFlux1, 14500000000, "~12-17 GB"},
    {K::Flux1Mini, kFlux1Mini, 6500000000, "~6 GB"},
    {K::Flux2Dev, kFlux2Dev, 30000000000, "~25-35 GB (12B params)"},
    {K::Flux2Klein4b, kKlein, 10500000000, "~10 GB"},
    {K::Flux2KleinBase4b, kKlein, 10500000000, "~10 GB"},
    {K::Flux2Klein9b, kKlein, 19000000000, "~18 GB"},
    {K::Flux2KleinBase9b, kKleinBase9b, 19000000000, "~18 GB"},
    {K::Chroma, kChroma, 12000000000, "~12 GB"},
    {K::ChromaRadiance, kChromaRadiance, 12000000000, "~12 GB"},
    {K::NitroSdRealism, kNitro, 4500000000, "~4 GB"},
    {K::NitroSdVibrant, kNitro, 4500000000, "~4 GB"},
    {K::DiffInstructStar, kNitro, 4500000000, "~4 GB"},
    {K::Ssd1b, kSsd1b, 3200000000, "~3 GB"},
    {K::ZImageTurbo, kZImageTurbo, 9500000000, "~9 GB"},
    {K::QwenImage, kQwenImage, 30000000000, "~25-35 GB (20B params)"},
    {K::OvisImage, kOvis, 15500000000, "~15 GB"},
    {K::TwinflowZImageTurboExp, kTwinflow, 9500000000, "~9 GB"},
    {K::Anima, kAnima, 12000000000, "~12 GB"},
}};

constexpr bool rows_in_declared_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
  return true;
}
static_assert(rows_in_declared_order());

const Row& row(K kind) { return kRows[static_cast<std::size_t>(kind)]; }

}  // namespace

std::span<const std::string_view> accepted_weights(LocalImagePresetKind kind) { return row(kind).weights; }

LocalImagePresetMetadata image_preset_metadata(LocalImagePresetKind kind) {
  const Row& r = row(kind);
  return {r.kind, !r.weights.empty(), r.bytes, std::string(r.hint)};
}

std::vector<LocalImagePresetMetadata> image_preset_catalog() {
  std::vector<LocalImagePresetMetadata> out;
  out.reserve(kRows.size());
  for (const Row& r : kRows) out.push_back(image_preset_metadata(r.kind));
  return out;
}

}  // namespace pelk_lib::services::llm_runtime
