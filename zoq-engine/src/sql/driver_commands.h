// The command handlers of the plan executor that need more than one engine call: TRUNCATE,
// PREPARE, DEALLOCATE and CREATE VIEW, and the error of an unknown prepared statement that
// EXECUTE shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zoq-engine/sql/driver.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql {

namespace pm = zoq_planner::unified_plan::model;

SQLResult<StatementResult> execute_truncate(Engine& engine, const pm::CommandPlan::Truncate& plan);
SQLResult<StatementResult> execute_prepare(Engine& engine, const std::string& name, const pm::UnifiedPlan& body);
SQLResult<StatementResult> execute_deallocate(Engine& engine, const std::optional<std::string>& name);
SQLResult<StatementResult> execute_create_view(Engine& engine, const pm::CommandPlan::CreateView& plan);
SQLError unknown_prepared_statement(std::string_view name);

}  // namespace zoq_engine::sql
