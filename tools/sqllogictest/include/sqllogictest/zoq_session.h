// Opens the runner's session on the zoq engine as the command line asks. The program links one
// of two definitions: the engine's own (engine_targets.cmake) or, in a build without the engine,
// one that says so, so that the PostgreSQL side builds and runs either way.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "sqllogictest/command_line.h"
#include "sqllogictest/sql_session.h"

namespace zoq_tools::sqllogictest {

std::expected<std::unique_ptr<SqlSession>, std::string> open_zoq_session(const Options& options);

}  // namespace zoq_tools::sqllogictest
