// The registry of prepared statements in the session, and the re-optimisation of every
// stored plan after the catalog or the host functions change.
#include "zoq-engine/engine.h"

namespace zoq_engine {

SQLResult<std::shared_ptr<const PlanHandle>> Engine::optimize_plan(const std::shared_ptr<const PlanHandle>& plan) {
  if (!hooks.optimize_engine_plan || !plan) return plan;
  return hooks.optimize_engine_plan(*this, *plan);
}

SQLResult<void> Engine::register_prepared_plan(std::string_view name, std::shared_ptr<const PlanHandle> plan) {
  auto optimized = optimize_plan(plan);
  if (!optimized) return std::unexpected(std::move(optimized.error()));
  session.state.write([&](SessionStateSnapshot& s) {
    s.prepared_statements[std::string(name)] = PreparedStatementPlan{std::move(plan), std::move(*optimized)};
  });
  return {};
}

std::shared_ptr<const PlanHandle> Engine::lookup_prepared(std::string_view name) const {
  return session.state.read([&](const SessionStateSnapshot& s) -> std::shared_ptr<const PlanHandle> {
    auto it = s.prepared_statements.find(std::string(name));
    return it == s.prepared_statements.end() ? nullptr : it->second.optimized_plan;
  });
}

void Engine::deallocate_prepared(std::optional<std::string_view> name) {
  session.state.write([&](SessionStateSnapshot& s) {
    if (name) {
      s.prepared_statements.erase(std::string(*name));
    } else {
      s.prepared_statements.clear();
    }
  });
}

SQLResult<void> Engine::rebind_prepared_plans() {
  auto sources = session.state.read([](const SessionStateSnapshot& s) {
    std::vector<std::pair<std::string, std::shared_ptr<const PlanHandle>>> out;
    for (const auto& [name, entry] : s.prepared_statements) out.emplace_back(name, entry.source_plan);
    return out;
  });
  if (sources.empty()) return {};
  std::vector<std::pair<std::string, std::shared_ptr<const PlanHandle>>> optimized;
  for (const auto& [name, plan] : sources) {
    auto o = optimize_plan(plan);
    if (!o) return std::unexpected(std::move(o.error()));
    optimized.emplace_back(name, std::move(*o));
  }
  session.state.write([&](SessionStateSnapshot& s) {
    for (auto& [name, plan] : optimized) {
      if (auto it = s.prepared_statements.find(name); it != s.prepared_statements.end()) {
        it->second.optimized_plan = std::move(plan);
      }
    }
  });
  return {};
}

}  // namespace zoq_engine
