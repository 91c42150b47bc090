#include "compiler/node_debug.h"

#include <cstdint>
#include <cstring>

namespace zoq_sql::compiler::parse {

namespace dt = zoq_core::debug_text;

namespace {

const std::uint8_t* member(const ProtobufCMessage* m, unsigned offset) {
  return reinterpret_cast<const std::uint8_t*>(m) + offset;
}

template <class T>
T read(const std::uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// One value of a field (one element of a repeated field) at `at`.
void append_value(dt::Formatter& f, const ProtobufCFieldDescriptor& field, const std::uint8_t* at) {
  switch (field.type) {
    case PROTOBUF_C_TYPE_INT32:
    case PROTOBUF_C_TYPE_SINT32:
    case PROTOBUF_C_TYPE_SFIXED32: f.write_integer(static_cast<long long>(read<std::int32_t>(at))); break;
    case PROTOBUF_C_TYPE_UINT32:
    case PROTOBUF_C_TYPE_FIXED32:
      f.write_integer(static_cast<unsigned long long>(read<std::uint32_t>(at)));
      break;
    case PROTOBUF_C_TYPE_INT64:
    case PROTOBUF_C_TYPE_SINT64:
    case PROTOBUF_C_TYPE_SFIXED64: f.write_integer(static_cast<long long>(read<std::int64_t>(at))); break;
    case PROTOBUF_C_TYPE_UINT64:
    case PROTOBUF_C_TYPE_FIXED64:
      f.write_integer(static_cast<unsigned long long>(read<std::uint64_t>(at)));
      break;
    case PROTOBUF_C_TYPE_FLOAT: f.write_float(read<float>(at)); break;
    case PROTOBUF_C_TYPE_DOUBLE: f.write_float(read<double>(at)); break;
    case PROTOBUF_C_TYPE_BOOL: f.write(read<protobuf_c_boolean>(at) ? "true" : "false"); break;
    case PROTOBUF_C_TYPE_ENUM: {
      const int v = read<int>(at);
      const auto* desc = static_cast<const ProtobufCEnumDescriptor*>(field.descriptor);
      const ProtobufCEnumValue* ev = desc ? protobuf_c_enum_descriptor_get_value(desc, v) : nullptr;
      if (ev != nullptr) {
        f.write(ev->name);
      } else {
        f.write_integer(static_cast<long long>(v));
      }
      break;
    }
    case PROTOBUF_C_TYPE_STRING: {
      const char* s = read<const char*>(at);
      f.write_quoted(s ? std::string_view(s) : std::string_view());
      break;
    }
    case PROTOBUF_C_TYPE_BYTES: {
      const auto b = read<ProtobufCBinaryData>(at);
      f.write_quoted(std::string_view(reinterpret_cast<const char*>(b.data), b.len));
      break;
    }
    case PROTOBUF_C_TYPE_MESSAGE: append_message_debug(f, read<const ProtobufCMessage*>(at)); break;
  }
}

std::size_t element_size(ProtobufCType type) {
  switch (type) {
    case PROTOBUF_C_TYPE_INT32:
    case PROTOBUF_C_TYPE_SINT32:
    case PROTOBUF_C_TYPE_SFIXED32:
    case PROTOBUF_C_TYPE_UINT32:
    case PROTOBUF_C_TYPE_FIXED32: return 4;
    case PROTOBUF_C_TYPE_INT64:
    case PROTOBUF_C_TYPE_SINT64:
    case PROTOBUF_C_TYPE_SFIXED64:
    case PROTOBUF_C_TYPE_UINT64:
    case PROTOBUF_C_TYPE_FIXED64: return 8;
    case PROTOBUF_C_TYPE_FLOAT: return sizeof(float);
    case PROTOBUF_C_TYPE_DOUBLE: return sizeof(double);
    case PROTOBUF_C_TYPE_BOOL: return sizeof(protobuf_c_boolean);
    case PROTOBUF_C_TYPE_ENUM: return sizeof(int);
    case PROTOBUF_C_TYPE_STRING: return sizeof(char*);
    case PROTOBUF_C_TYPE_BYTES: return sizeof(ProtobufCBinaryData);
    case PROTOBUF_C_TYPE_MESSAGE: return sizeof(ProtobufCMessage*);
  }
  return sizeof(void*);
}

// The message name as the .proto declares it ("A_Const"); protoc-c's short name drops the
// underscores ("AConst").
std::string_view proto_name(const ProtobufCMessageDescriptor* d) {
  std::string_view full = d->name;
  const auto dot = full.rfind('.');
  return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

bool is_node_wrapper(const ProtobufCMessageDescriptor* d) { return d == &pg_query__node__descriptor; }

}  // namespace

std::string_view node_kind_name(const PgQuery__Node& node) {
  if (node.node_case == PG_QUERY__NODE__NODE__NOT_SET) return {};
  const ProtobufCFieldDescriptor* field = protobuf_c_message_descriptor_get_field(
      &pg_query__node__descriptor, static_cast<unsigned>(node.node_case));
  if (field == nullptr || field->type != PROTOBUF_C_TYPE_MESSAGE) return {};
  return proto_name(static_cast<const ProtobufCMessageDescriptor*>(field->descriptor));
}

void append_message_debug(dt::Formatter& f, const ProtobufCMessage* m) {
  if (m == nullptr) {
    f.write("null");
    return;
  }
  const ProtobufCMessageDescriptor* d = m->descriptor;
  if (is_node_wrapper(d)) {
    // A Node is a one-of wrapper: show the node it holds, which names the kind.
    const auto* node = reinterpret_cast<const PgQuery__Node*>(m);
    const ProtobufCFieldDescriptor* field =
        node->node_case == PG_QUERY__NODE__NODE__NOT_SET
            ? nullptr
            : protobuf_c_message_descriptor_get_field(d, static_cast<unsigned>(node->node_case));
    if (field == nullptr) {
      f.write("Node");
      return;
    }
    append_value(f, *field, member(m, field->offset));
    return;
  }
  auto record = f.record(proto_name(d));
  for (unsigned i = 0; i < d->n_fields; ++i) {
    const ProtobufCFieldDescriptor& field = d->fields[i];
    if (field.flags & PROTOBUF_C_FIELD_FLAG_ONEOF) {
      if (read<std::uint32_t>(member(m, field.quantifier_offset)) != field.id) continue;
    }
    if (field.label == PROTOBUF_C_LABEL_REPEATED) {
      const auto count = read<std::size_t>(member(m, field.quantifier_offset));
      const auto* data = read<const std::uint8_t*>(member(m, field.offset));
      record.field(field.name, dt::from_fn([&](dt::Formatter& ff) {
        auto list = ff.list();
        for (std::size_t k = 0; k < count; ++k) {
          list.entry(dt::from_fn([&](dt::Formatter& fe) {
            append_value(fe, field, data + k * element_size(field.type));
          }));
        }
        list.finish();
      }));
    } else {
      record.field(field.name, dt::from_fn([&](dt::Formatter& ff) {
        append_value(ff, field, member(m, field.offset));
      }));
    }
  }
  record.finish();
}

std::string message_debug(const ProtobufCMessage* message) {
  std::string out;
  dt::Formatter f(out);
  append_message_debug(f, message);
  return out;
}

std::string node_debug(const PgQuery__Node* node) {
  return message_debug(node ? &node->base : nullptr);
}

}  // namespace zoq_sql::compiler::parse
