#include "compiler/tree/window.h"

#include <bit>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "compiler/node_debug.h"
#include "compiler/tree/build_helpers.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::tree::window {

namespace {

using ast::expressions::FrameBound;
using ast::expressions::FrameMode;
using ast::expressions::WindowFrame;
using E = ast::expressions::Expr;

// PostgreSQL's frame option bits.
constexpr std::uint32_t kNonDefault = 0x1;
constexpr std::uint32_t kRange = 0x2;
constexpr std::uint32_t kRows = 0x4;
constexpr std::uint32_t kGroups = 0x8;
constexpr std::uint32_t kModeBits = 0xE;
constexpr std::uint32_t kStartBits = 0x2AA0;
constexpr std::uint32_t kEndBits = 0x5540;
constexpr std::uint32_t kStartOffsetBits = 0x2800;
constexpr std::uint32_t kEndOffsetBits = 0x5000;
constexpr std::uint32_t kExcludeBits = 0x8000 | 0x10000 | 0x20000;
constexpr std::uint32_t kUnknownBits = 0x7FFC0000;

SQLResult<FrameBound> bound(std::uint32_t bit, const PgQuery__Node* offset, bool start) {
  switch (bit) {
    case 0x20:
    case 0x40:
      return FrameBound(FrameBound::UnboundedPreceding{});
    case 0x80:
    case 0x100:
      return FrameBound(FrameBound::UnboundedFollowing{});
    case 0x200:
    case 0x400:
      return FrameBound(FrameBound::CurrentRow{});
    default:
      break;
  }
  bool preceding = bit == (start ? 0x800u : 0x1000u);
  if (offset == nullptr) return internal(preceding ? "PRECEDING without offset" : "FOLLOWING without offset");
  ZOQ_SQL_TRY(e, compile_expr(offset));
  if (preceding) return FrameBound(FrameBound::Preceding{std::move(e)});
  return FrameBound(FrameBound::Following{std::move(e)});
}

}  // namespace

SQLResult<std::optional<WindowFrame>> compile_window_frame(const PgQuery__WindowDef& node) {
  const std::int32_t raw = node.frame_options;
  if (raw < 0) return internal(fmt::format("window frame options cannot be negative: {}", raw));
  const auto f = static_cast<std::uint32_t>(raw);
  if (f & kUnknownBits) return internal(fmt::format("window frame contains unknown option bits 0x{:x}", f & kUnknownBits));
  if (f & kExcludeBits) return unsupported("window frame EXCLUDE clauses are not represented by WindowFrame");
  if (!(f & kNonDefault)) {
    if (node.start_offset != nullptr || node.end_offset != nullptr) {
      return internal("default window frame unexpectedly has an offset expression");
    }
    return std::optional<WindowFrame>();
  }
  WindowFrame frame;
  switch (f & kModeBits) {
    case kRange:
      frame.mode = FrameMode::Range;
      break;
    case kRows:
      frame.mode = FrameMode::Rows;
      break;
    case kGroups:
      frame.mode = FrameMode::Groups;
      break;
    default:
      return internal(fmt::format("window frame must select exactly one mode, got bits 0x{:x}", f & kModeBits));
  }
  std::uint32_t start = f & kStartBits;
  std::uint32_t end = f & kEndBits;
  if (std::popcount(start) != 1) {
    return internal(fmt::format("window frame must select exactly one start bound, got bits 0x{:x}", start));
  }
  if (std::popcount(end) != 1) {
    return internal(fmt::format("window frame must select exactly one end bound, got bits 0x{:x}", end));
  }
  ZOQ_SQL_TRY(s, bound(start, node.start_offset, true));
  ZOQ_SQL_TRY(e, bound(end, node.end_offset, false));
  if ((node.start_offset != nullptr) != ((f & kStartOffsetBits) != 0)) {
    return internal("window frame start offset payload does not match its option bits");
  }
  if ((node.end_offset != nullptr) != ((f & kEndOffsetBits) != 0)) {
    return internal("window frame end offset payload does not match its option bits");
  }
  frame.start = std::move(s);
  frame.end = std::move(e);
  return std::optional<WindowFrame>(std::move(frame));
}

SQLResult<ast::expressions::Expr> compile_type_cast(const PgQuery__TypeCast& node) {
  if (node.arg == nullptr) return internal("TypeCast without arg");
  ZOQ_SQL_TRY(operand, compile_expr(node.arg));
  if (node.type_name == nullptr) return internal("TypeCast without a target type");
  const PgQuery__TypeName& type = *node.type_name;
  ZOQ_SQL_TRY(parts, extract_strings(node_list(type.names, type.n_names)));
  if (parts.empty()) return internal("TypeCast target has no name components");
  std::string t = parts.back();
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::pair<std::string_view, std::string_view> kSqlNames[] = {
      {"float4", "real"}, {"float8", "double precision"}, {"int2", "smallint"}, {"int4", "integer"}, {"int8", "bigint"}};
  for (const auto& [internal_name, sql_name] : kSqlNames) {
    if (t == internal_name) t = sql_name;
  }
  static constexpr std::string_view kKeepsModifiers[] = {"char",    "bpchar",    "varchar",          "numeric",
                                                         "decimal", "character", "character varying"};
  bool keeps = false;
  for (auto name : kKeepsModifiers) keeps = keeps || t == name;
  if (keeps && type.n_typmods != 0) {
    std::string mods;
    for (const PgQuery__Node* mod : node_list(type.typmods, type.n_typmods)) {
      if (mod == nullptr || mod->node_case != PG_QUERY__NODE__NODE_A_CONST || mod->a_const == nullptr ||
          mod->a_const->isnull || mod->a_const->val_case != PG_QUERY__A__CONST__VAL_IVAL ||
          mod->a_const->ival == nullptr) {
        std::string shown;
        if (mod != nullptr && mod->node_case == PG_QUERY__NODE__NODE_A_CONST && mod->a_const != nullptr) {
          shown = parse::message_debug(reinterpret_cast<const ProtobufCMessage*>(mod->a_const));
        } else {
          shown = parse::node_debug(mod);
        }
        return std::unexpected(
            error::SQLError::type_mismatch(fmt::format("type modifier must be an integer constant, got {}", shown)));
      }
      if (!mods.empty()) mods += ",";
      mods += std::to_string(mod->a_const->ival->ival);
    }
    t += "(" + mods + ")";
  }
  if (type.n_array_bounds != 0 && !t.ends_with("[]")) t += "[]";
  return E(E::Cast{std::move(operand), std::move(t)});
}

}  // namespace zoq_sql::compiler::tree::window
