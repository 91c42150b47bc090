// zoq-sqllogictest: runs SQL logic test files, each on a fresh engine (or, with --postgres, in a
// fresh database on a PostgreSQL server), and prints the failures followed by "N passed,
// N failed". Exit status 0 only when nothing failed; 2 for a bad command line.
#include <iostream>
#include <string_view>
#include <vector>

#include "sqllogictest/command_line.h"
#include "sqllogictest/file_runner.h"
#include "sqllogictest/postgres_session.h"
#include "sqllogictest/zoq_session.h"

int main(int argc, char** argv) {
  using namespace zoq_tools::sqllogictest;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = parse_command_line(args);
  if (!options) {
    std::cerr << "zoq-sqllogictest: " << options.error() << '\n' << kUsage << '\n';
    return 2;
  }
  const SessionFactory open_session = [&]() -> std::expected<std::unique_ptr<SqlSession>, std::string> {
    if (!options->postgres) return open_zoq_session(*options);
    auto session = PostgresSession::open(*options->postgres);
    if (!session) return std::unexpected(std::move(session.error()));
    return std::unique_ptr<SqlSession>(std::move(*session));
  };
  const Tally tally = run_files(options->files, open_session, std::cout);
  std::cout << summary_line(tally) << std::endl;
  return tally.failed == 0 ? 0 : 1;
}
