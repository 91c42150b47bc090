#include "services/runtime_values.h"

#include <glib.h>

#include "zoq-core/ids.h"

namespace pelk_lib::services::runtime_values {

std::string new_id() { return zoq_core::ids::new_id(); }

std::expected<std::string, error::CommandError> correlation_id(std::string_view scope) {
  auto fail = [] {
    return std::unexpected(
        error::CommandError::invalid_input("correlation id scope must contain 1 to 160 visible characters"));
  };
  if (!g_utf8_validate(scope.data(), static_cast<gssize>(scope.size()), nullptr)) return fail();
  const char* begin = scope.data();
  const char* end = scope.data() + scope.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  std::size_t chars = 0;
  for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return fail();
    ++chars;
  }
  if (chars == 0 || chars > 160) return fail();
  return std::string(begin, end) + ":" + new_id();
}

}  // namespace pelk_lib::services::runtime_values
