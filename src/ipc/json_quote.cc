#include "ipc/json_quote.h"

#include "zoq-core/json/writer.h"

namespace pelk_lib::ipc {

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  zoq_core::json::append_string(out, text);
  return out;
}

}  // namespace pelk_lib::ipc
