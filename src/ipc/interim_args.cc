#include "ipc/interim_args.h"

#include <jsc/jsc.h>

#include <fmt/format.h>

namespace pelk_lib::ipc {
namespace {

std::string describe(JSCValue* v) {
  if (jsc_value_is_boolean(v)) return fmt::format("boolean `{}`", jsc_value_to_boolean(v) ? "true" : "false");
  if (jsc_value_is_number(v)) {
    char* s = jsc_value_to_string(v);
    std::string out = fmt::format("number `{}`", s);
    g_free(s);
    return out;
  }
  if (jsc_value_is_array(v)) return "sequence";
  if (jsc_value_is_object(v)) return "map";
  return "value";
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_text_member(std::string_view args_json,
                                                                       std::string_view key) {
  JSCContext* ctx = jsc_context_new();
  const std::string text(args_json);
  JSCValue* root = jsc_value_new_from_json(ctx, text.c_str());
  std::expected<std::optional<std::string>, std::string> result = std::optional<std::string>{};
  if (!root || jsc_context_get_exception(ctx) || !jsc_value_is_object(root) || jsc_value_is_array(root)) {
    result = std::unexpected(std::string("invalid type: expected a map"));
  } else {
    const std::string k(key);
    JSCValue* member = jsc_value_object_has_property(root, k.c_str()) ? jsc_value_object_get_property(root, k.c_str())
                                                                       : nullptr;
    if (member && !jsc_value_is_undefined(member) && !jsc_value_is_null(member)) {
      if (jsc_value_is_string(member)) {
        char* s = jsc_value_to_string(member);
        result = std::optional<std::string>(std::string(s));
        g_free(s);
      } else {
        result = std::unexpected(fmt::format("invalid type: {}, expected a string", describe(member)));
      }
    }
    if (member) g_object_unref(member);
  }
  if (root) g_object_unref(root);
  g_object_unref(ctx);
  return result;
}

}  // namespace pelk_lib::ipc
