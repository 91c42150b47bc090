// The commands that need more than one engine call: TRUNCATE (foreign keys respected, referencing
// tables emptied before the tables they reference, all or nothing), PREPARE and DEALLOCATE
// (named plans in the session), and CREATE [OR REPLACE] VIEW (never shadowing a table, never
// silently replacing a view).
#include "driver_commands.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "zoq-engine/sql/plan_handles.h"

namespace zoq_engine::sql {

namespace {

StatementResult empty() { return StatementResult{}; }

SQLError foreign_key_failure(const zoq_storage::backend::StorageBackendError& e) {
  return SQLError::internal(fmt::format("read foreign keys: {}", e.display()));
}

// The tables that reference `table` through a foreign key, in the engine's order.
SQLResult<std::vector<std::string>> referrers(Engine& engine, const std::string& table) {
  auto refs = engine.try_referrers_to(table);
  if (!refs) return std::unexpected(foreign_key_failure(refs.error()));
  std::vector<std::string> out;
  for (auto& [from, key] : *refs) out.push_back(std::move(from));
  return out;
}

bool contains(const std::vector<std::string>& set, const std::string& name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Each table after every table of the set that references it (outside cycles).
SQLResult<void> visit(Engine& engine, const std::string& table, const std::vector<std::string>& targets,
                      std::set<std::string>& visiting, std::set<std::string>& done, std::vector<std::string>& order) {
  if (done.contains(table) || visiting.contains(table)) return {};
  visiting.insert(table);
  auto refs = referrers(engine, table);
  if (!refs) return std::unexpected(std::move(refs.error()));
  for (const auto& from : *refs) {
    if (!contains(targets, from)) continue;
    if (auto r = visit(engine, from, targets, visiting, done, order); !r) return r;
  }
  visiting.erase(table);
  done.insert(table);
  order.push_back(table);
  return {};
}

}  // namespace

SQLResult<StatementResult> execute_truncate(Engine& engine, const pm::CommandPlan::Truncate& plan) {
  std::vector<std::string> targets;
  for (const auto& name : plan.tables) {
    auto resolved = engine.try_resolve_table_name(name);
    if (!resolved) {
      return std::unexpected(
          SQLError::internal(fmt::format("resolve table `{}`: {}", name, resolved.error().display())));
    }
    if (!*resolved) {
      return std::unexpected(SQLError::unsupported(fmt::format("TRUNCATE TABLE: relation `{}` does not exist", name)));
    }
    if (!contains(targets, **resolved)) targets.push_back(std::move(**resolved));
  }
  if (plan.cascade) {
    std::vector<std::string> stack = targets;
    while (!stack.empty()) {
      const std::string table = std::move(stack.back());
      stack.pop_back();
      auto refs = referrers(engine, table);
      if (!refs) return std::unexpected(std::move(refs.error()));
      for (auto& from : *refs) {
        if (contains(targets, from)) continue;
        targets.push_back(from);
        stack.push_back(std::move(from));
      }
    }
  } else {
    for (const auto& table : targets) {
      auto refs = referrers(engine, table);
      if (!refs) return std::unexpected(std::move(refs.error()));
      for (const auto& from : *refs) {
        if (contains(targets, from)) continue;
        return std::unexpected(SQLError::type_mismatch(fmt::format(
            "cannot truncate `{}` because `{}` references it; truncate both tables or use CASCADE", table, from)));
      }
    }
  }
  return engine.transaction([&](Engine& e) -> SQLResult<StatementResult> {
    std::set<std::string> visiting, done;
    std::vector<std::string> order;
    for (const auto& table : targets) {
      if (auto r = visit(e, table, targets, visiting, done, order); !r) return std::unexpected(std::move(r.error()));
    }
    for (const auto& table : order) {
      if (auto r = e.truncate_table(table); !r) return std::unexpected(std::move(r.error()));
    }
    return empty();
  });
}

SQLResult<StatementResult> execute_prepare(Engine& engine, const std::string& name, const pm::UnifiedPlan& body) {
  if (engine.lookup_prepared(name)) {
    return std::unexpected(SQLError::unsupported(fmt::format("Prepared statement `{}` already exists", name)));
  }
  if (auto r = engine.register_prepared_plan(name, std::make_shared<const UnifiedPlanHandle>(body)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return empty();
}

SQLError unknown_prepared_statement(std::string_view name) {
  return SQLError::unsupported(fmt::format("Prepared statement `{}` does not exist", name));
}

SQLResult<StatementResult> execute_deallocate(Engine& engine, const std::optional<std::string>& name) {
  if (name) {
    if (!engine.lookup_prepared(*name)) return std::unexpected(unknown_prepared_statement(*name));
    engine.deallocate_prepared(std::string_view(*name));
  } else {
    engine.deallocate_prepared(std::nullopt);
  }
  return empty();
}

SQLResult<StatementResult> execute_create_view(Engine& engine, const pm::CommandPlan::CreateView& plan) {
  auto table = engine.try_resolve_table_name(plan.name);
  if (!table) {
    return std::unexpected(
        SQLError::internal(fmt::format("resolve table `{}`: {}", plan.name, table.error().display())));
  }
  if (*table) {
    return std::unexpected(
        SQLError::unsupported(fmt::format("CREATE VIEW: relation `{}` already exists as a table", plan.name)));
  }
  if (!plan.or_replace) {
    auto existing = engine.view(plan.name);
    if (!existing) return std::unexpected(std::move(existing.error()));
    if (*existing) {
      return std::unexpected(SQLError::unsupported(fmt::format("CREATE VIEW: relation `{}` already exists", plan.name)));
    }
  }
  if (auto r = engine.register_view_plan(plan.name, std::make_shared<const QueryPlanHandle>(*plan.query)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return empty();
}

}  // namespace zoq_engine::sql
