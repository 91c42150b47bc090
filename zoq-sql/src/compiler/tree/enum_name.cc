#include "compiler/tree/enum_name.h"

#include <cctype>
#include <string_view>

namespace zoq_sql::compiler::tree {

std::string enum_debug_name(const ProtobufCEnumDescriptor& descriptor, int value) {
  const ProtobufCEnumValue* v = protobuf_c_enum_descriptor_get_value(&descriptor, value);
  // Every enumeration of the parse tree has its undefined member at 0.
  if (v == nullptr) v = protobuf_c_enum_descriptor_get_value(&descriptor, 0);
  if (v == nullptr || v->name == nullptr) return "Undefined";
  std::string out;
  bool upper = true;
  for (char c : std::string_view(v->name)) {
    if (c == '_') {
      upper = true;
      continue;
    }
    auto u = static_cast<unsigned char>(c);
    out.push_back(static_cast<char>(upper ? std::toupper(u) : std::tolower(u)));
    upper = false;
  }
  return out;
}

}  // namespace zoq_sql::compiler::tree
