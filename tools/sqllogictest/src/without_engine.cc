// The zoq side of a runner built without the engine (see zoq_session.h).
#include "sqllogictest/zoq_session.h"

namespace zoq_tools::sqllogictest {

std::expected<std::unique_ptr<SqlSession>, std::string> open_zoq_session(const Options&) {
  return std::unexpected(std::string(
      "this build of the runner has no zoq engine (configure with -DZOQ_SQLLOGICTEST_ENGINE=ON); "
      "only --postgres works"));
}

}  // namespace zoq_tools::sqllogictest
