// The named-analyzer catalog as the SQL functions see it, and the seams that the text analysis
// service fills.
#include "zoq-engine/text_analysis_service.h"

#include <fmt/format.h>

namespace zoq_engine::text_analysis {

namespace {

std::unexpected<std::string> missing_text_analysis(std::string_view name) {
  return std::unexpected(fmt::format("{}: the text analysis service is not available in this build", name));
}

}  // namespace

MessageResult<void> register_named_analyzer(Engine&, std::string_view, std::string_view) {
  // Building an analyzer from its configuration (and checking that configuration) is the
  // service's; nothing is stored without it.
  return missing_text_analysis("create_analyzer");
}

MessageResult<bool> drop_named_analyzer(Engine& engine, std::string_view name) {
  return engine.with_implicit_mapped_transaction(
      [&](Engine& e) -> MessageResult<bool> {
        if (auto r = e.synchronize_catalog_registries(); !r) {
          return std::unexpected(fmt::format("refresh analyzer catalog: {}", r.error().display()));
        }
        bool dropped = false;
        auto r = e.durable_catalog.analyzers.write([&](auto& analyzers) -> MessageResult<void> {
          auto it = analyzers.find(std::string(name));
          if (it == analyzers.end()) return {};
          if (auto s = e.storage.catalog->drop_analyzer(name); !s) {
            return std::unexpected(fmt::format("drop analyzer `{}`: {}", name, s.error().display()));
          }
          analyzers.erase(it);
          dropped = true;
          return {};
        });
        if (!r) return std::unexpected(std::move(r.error()));
        if (dropped) e.note_catalog_registry_changed();
        return dropped;
      },
      [](std::string m) { return m; });
}

MessageResult<std::vector<std::string>> list_named_analyzers(Engine& engine) {
  return engine.durable_catalog.analyzers.read([](const auto& analyzers) {
    std::vector<std::string> out;
    for (const auto& [name, config] : analyzers) out.push_back(name);
    return out;
  });
}

MessageResult<void> set_table_field_analyzer(Engine&, std::string_view, std::string_view, std::string_view,
                                             std::string_view) {
  return missing_text_analysis("set_table_analyzer");
}

SQLResult<std::vector<FtsIndexStat>> fts_index_stats(Engine&, std::optional<std::string_view>) {
  // The statistics live in the full-text index storage the text analysis service writes; no
  // index has been built without it, so there is nothing to report.
  return std::vector<FtsIndexStat>{};
}

}  // namespace zoq_engine::text_analysis
