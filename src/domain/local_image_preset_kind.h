// The built-in local image preset kinds: the diffusion model families the local image
// runtime can load, in their fixed order. Each travels as its snake_case name.
#pragma once

#include <cstdint>

#include "zoq-core/json/describe.h"

namespace pelk_lib::domain::config {

enum class LocalImagePresetKind : std::uint8_t {
  StableDiffusion14,
  StableDiffusion15,
  StableDiffusion21,
  StableDiffusion3Medium,
  StableDiffusion35Medium,
  StableDiffusion35Large,
  StableDiffusion35LargeTurbo,
  SdxlBase10,
  SdTurbo,
  SdxlTurbo10,
  JuggernautXl11,
  DreamShaperXl21Turbo,
  Sdxs512DreamShaper,
  SegmindVega,
  Flux1Dev,
  Flux1Schnell,
  Flux1Mini,
  Flux2Dev,
  Flux2Klein4b,
  Flux2KleinBase4b,
  Flux2Klein9b,
  Flux2KleinBase9b,
  Chroma,
  ChromaRadiance,
  NitroSdRealism,
  NitroSdVibrant,
  DiffInstructStar,
  Ssd1b,
  ZImageTurbo,
  QwenImage,
  OvisImage,
  TwinflowZImageTurboExp,
  Anima,
};

inline constexpr std::size_t kLocalImagePresetKindCount = 33;

constexpr auto json_describe(zoq_core::json::Type<LocalImagePresetKind>) {
  namespace json = zoq_core::json;
  using K = LocalImagePresetKind;
  return json::enumeration<K>(
      "LocalImagePresetKind", json::unit("stable_diffusion_1_4", K::StableDiffusion14),
      json::unit("stable_diffusion_1_5", K::StableDiffusion15), json::unit("stable_diffusion_2_1", K::StableDiffusion21),
      json::unit("stable_diffusion_3_medium", K::StableDiffusion3Medium),
      json::unit("stable_diffusion_3_5_medium", K::StableDiffusion35Medium),
      json::unit("stable_diffusion_3_5_large", K::StableDiffusion35Large),
      json::unit("stable_diffusion_3_5_large_turbo", K::StableDiffusion35LargeTurbo),
      json::unit("sdxl_base_1_0", K::SdxlBase10), json::unit("sd_turbo", K::SdTurbo),
      json::unit("sdxl_turbo_1_0", K::SdxlTurbo10), json::unit("juggernaut_xl_11", K::JuggernautXl11),
      json::unit("dream_shaper_xl_2_1_turbo", K::DreamShaperXl21Turbo),
      json::unit("sdxs_512_dream_shaper", K::Sdxs512DreamShaper), json::unit("segmind_vega", K::SegmindVega),
      json::unit("flux_1_dev", K::Flux1Dev), json::unit("flux_1_schnell", K::Flux1Schnell),
      json::unit("flux_1_mini", K::Flux1Mini), json::unit("flux_2_dev", K::Flux2Dev),
      json::unit("flux_2_klein_4b", K::Flux2Klein4b), json::unit("flux_2_klein_base_4b", K::Flux2KleinBase4b),
      json::unit("flux_2_klein_9b", K::Flux2Klein9b), json::unit("flux_2_klein_base_9b", K::Flux2KleinBase9b),
      json::unit("chroma", K::Chroma), json::unit("chroma_radiance", K::ChromaRadiance),
      json::unit("nitro_sd_realism", K::NitroSdRealism), json::unit("nitro_sd_vibrant", K::NitroSdVibrant),
      json::unit("diff_instruct_star", K::DiffInstructStar), json::unit("ssd_1b", K::Ssd1b),
      json::unit("z_image_turbo", K::ZImageTurbo), json::unit("qwen_image", K::QwenImage),
      json::unit("ovis_image", K::OvisImage), json::unit("twinflow_z_image_turbo_exp", K::TwinflowZImageTurboExp),
      json::unit("anima", K::Anima));
}

}  // namespace pelk_lib::domain::config
