// The image preset catalogue against its table, and the JSON forms of its records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/image_preset_catalog.h"

namespace {

namespace json = zoq_core::json;
using namespace pelk_lib::services::llm_runtime;
using K = LocalImagePresetKind;

TEST(ImagePresetCatalog, KindsInDeclaredOrderWithTheirFigures) {
  const auto catalog = image_preset_catalog();
  ASSERT_EQ(catalog.size(), 33u);
  for (std::size_t i = 0; i < catalog.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(catalog[i].kind), i);
  struct Case {
    K kind;
    std::string json;
    std::vector<std::string_view> weights;
  };
  const std::vector<Case> cases = {
      {K::SegmindVega,
       R"({"kind":"segmind_vega","requiresWeight":false,"expectedDownloadBytes":3500000000,"downloadHint":"~3.5 GB"})",
       {}},
      {K::SdTurbo, R"({"kind":"sd_turbo","requiresWeight":false,"expectedDownloadBytes":2700000000,"downloadHint":"~2.5 GB"})",
       {}},
      {K::Flux1Dev,
       R"j({"kind":"flux_1_dev","requiresWeight":true,"expectedDownloadBytes":14500000000,"downloadHint":"~12-17 GB (DiT + CLIP-L + T5-XXL + VAE)"})j",
       {"q2_k", "q3_k", "q4_0", "q4_k", "q8_0"}},
      {K::Ssd1b, R"({"kind":"ssd_1b","requiresWeight":true,"expectedDownloadBytes":3200000000,"downloadHint":"~3 GB"})",
       {"f16", "f8_e4m3"}},
      {K::Flux2KleinBase9b,
       R"({"kind":"flux_2_klein_base_9b","requiresWeight":true,"expectedDownloadBytes":19000000000,"downloadHint":"~18 GB"})",
       {"q4_0", "bf16"}},
      {K::TwinflowZImageTurboExp,
       R"({"kind":"twinflow_z_image_turbo_exp","requiresWeight":true,"expectedDownloadBytes":9500000000,"downloadHint":"~9 GB"})",
       {"q4_0", "q5_0", "q8_0", "q3_k", "q6_k", "bf16"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_json(image_preset_metadata(c.kind)), c.json);
    EXPECT_EQ(catalog[static_cast<std::size_t>(c.kind)], image_preset_metadata(c.kind));
    const auto weights = accepted_weights(c.kind);
    EXPECT_EQ(std::vector<std::string_view>(weights.begin(), weights.end()), c.weights) << c.json;
  }
  std::size_t weighted = 0;
  for (const auto& m : catalog) weighted += m.requires_weight;
  EXPECT_EQ(weighted, 19u);
}

TEST(ImagePresetCatalog, PresetJsonForms) {
  EXPECT_EQ(json::to_json(PresetSpec{K::Flux1Schnell, "q4_k"}), R"({"kind":"flux_1_schnell","weight":"q4_k"})");
  EXPECT_EQ(json::to_json(PresetSpec{K::SdxlBase10, std::nullopt}), R"({"kind":"sdxl_base_1_0","weight":null})");
  struct Case {
    std::string text;
    std::string error;  // empty: reads as kind flux_1_dev, weight "Q4_K" or none
    bool weight = false;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"flux_1_dev","weight":"Q4_K","extra":1})", "", true},
      {R"({"kind":"flux_1_dev"})", ""},
      {R"({"kind":"flux_1_dev","weight":null})", ""},
      {R"(["flux_1_dev","Q4_K"])", "", true},
      {R"({"weight":"q4_k"})", "missing field `kind` at line 1 column 17"},
      {R"({"kind":"flux_1_dev","kind":"sd_turbo"})", "duplicate field `kind` at line 1 column 27"},
      {R"({"kind":"flux_1_dev","weight":4})", "invalid type: integer `4`, expected a string at line 1 column 31"},
  };
  for (const auto& c : cases) {
    auto preset = json::from_json<PresetSpec>(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(preset) << c.text;
      EXPECT_EQ(preset.error().display(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(preset) << c.text << ": " << preset.error().display();
    EXPECT_EQ(preset->kind, K::Flux1Dev);
    EXPECT_EQ(preset->weight, c.weight ? std::optional<std::string>("Q4_K") : std::nullopt) << c.text;
  }
  auto unknown = json::from_json<PresetSpec>(R"({"kind":"flux_3"})");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().display().starts_with("unknown variant `flux_3`, expected one of `stable_diffusion_1_4`,"))
      << unknown.error().display();
}

}  // namespace
