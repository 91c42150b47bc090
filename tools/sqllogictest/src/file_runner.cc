#include "sqllogictest/file_runner.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "sqllogictest/script.h"

namespace zoq_tools::sqllogictest {
namespace {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot open the file"));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("cannot read the file"));
  return text.str();
}

}  // namespace

Tally run_files(const std::vector<std::filesystem::path>& files, const SessionFactory& open_session, std::ostream& out) {
  Tally total;
  for (const auto& path : files) {
    const std::string name = path.string();
    auto text = read_file(path);
    if (!text) {
      out << fmt::format("{}: {}\n", name, text.error());
      ++total.failed;
      continue;
    }
    auto records = parse_script(*text);
    if (!records) {
      out << fmt::format("{}:{}: {}\n", name, records.error().line, records.error().message);
      ++total.failed;
      continue;
    }
    auto session = open_session();
    if (!session) {
      out << fmt::format("{}: cannot open the database: {}\n", name, session.error());
      ++total.failed;
      continue;
    }
    total += run_script(name, *records, **session, [&](const Failure& f) { out << f.display(); });
  }
  return total;
}

std::string summary_line(const Tally& tally) { return fmt::format("{} passed, {} failed", tally.passed, tally.failed); }

}  // namespace zoq_tools::sqllogictest
