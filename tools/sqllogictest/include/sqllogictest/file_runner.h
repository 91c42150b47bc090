// Runs whole test files, each on a session of its own, and writes every failure report. A
// file that cannot be read or parsed, or whose session cannot be opened, counts as one failure.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sqllogictest/script_runner.h"
#include "sqllogictest/sql_session.h"

namespace zoq_tools::sqllogictest {

using SessionFactory = std::function<std::expected<std::unique_ptr<SqlSession>, std::string>()>;

Tally run_files(const std::vector<std::filesystem::path>& files, const SessionFactory& open_session, std::ostream& out);

// The last line of a run: "N passed, N failed".
std::string summary_line(const Tally& tally);

}  // namespace zoq_tools::sqllogictest
