#include "compiler/types.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "compiler/node_debug.h"
#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::types {

using error::SQLError;

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::unexpected<SQLError> mismatch(std::string text) {
  return std::unexpected(SQLError::type_mismatch(std::move(text)));
}

// A decimal integer with an optional sign, nothing else, that fits in 64 bits.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes "-" but not "+".
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

error::SQLResult<std::optional<std::string>> raw_type_name(const PgQuery__ColumnDef& column) {
  if (column.type_name == nullptr) return std::optional<std::string>();
  auto names = tree::extract_strings(
      tree::node_list(column.type_name->names, column.type_name->n_names));
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->empty()) return std::optional<std::string>();
  return std::optional<std::string>(ascii_lower(std::move(names->back())));
}

error::SQLResult<std::string> type_name_key(const PgQuery__TypeName& type, std::string_view column) {
  auto names = tree::extract_strings(tree::node_list(type.names, type.n_names));
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->empty()) {
    return std::unexpected(
        SQLError::internal(fmt::format("type name for `{}` has no name components", column)));
  }
  return ascii_lower(std::move(names->back()));
}

error::SQLResult<std::int64_t> expect_integer_const(const PgQuery__Node* node) {
  if (node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET) {
    return std::unexpected(SQLError::internal("missing const node"));
  }
  if (node->node_case != PG_QUERY__NODE__NODE_A_CONST || node->a_const == nullptr) {
    return std::unexpected(
        SQLError::internal(fmt::format("expected A_Const, got {}", parse::node_debug(node))));
  }
  const PgQuery__AConst& c = *node->a_const;
  switch (c.val_case) {
    case PG_QUERY__A__CONST__VAL_IVAL: return static_cast<std::int64_t>(c.ival->ival);
    case PG_QUERY__A__CONST__VAL_FVAL: {
      const std::string_view text = c.fval->fval ? c.fval->fval : "";
      if (auto v = parse_i64(text)) return *v;
      return mismatch(fmt::format("type modifier must be an integer, got `{}`", text));
    }
    case PG_QUERY__A__CONST__VAL_SVAL:
      return std::unexpected(SQLError::internal(
          fmt::format("expected integer constant, got {}", parse::message_debug(&c.sval->base))));
    case PG_QUERY__A__CONST__VAL_BOOLVAL:
      return std::unexpected(SQLError::internal(fmt::format(
          "expected integer constant, got {}", parse::message_debug(&c.boolval->base))));
    case PG_QUERY__A__CONST__VAL_BSVAL:
      return std::unexpected(SQLError::internal(fmt::format(
          "expected integer constant, got {}", parse::message_debug(&c.bsval->base))));
    default:
      // NULL: the constant carries no value.
      return std::unexpected(SQLError::internal(
          fmt::format("expected integer constant, got {}", parse::message_debug(&c.base))));
  }
}

error::SQLResult<NumericModifiers> numeric_modifiers(std::span<PgQuery__Node* const> typmods) {
  if (typmods.size() > 2) {
    return mismatch(fmt::format("NUMERIC accepts at most precision and scale, got {} modifiers",
                                typmods.size()));
  }
  NumericModifiers out;
  if (typmods.empty()) return out;
  auto precision = expect_integer_const(typmods[0]);
  if (!precision) return std::unexpected(std::move(precision.error()));
  if (*precision < 1 || *precision > 1000) {
    return mismatch(fmt::format("NUMERIC precision must be between 1 and 1000, got {}", *precision));
  }
  std::int64_t scale = 0;
  if (typmods.size() == 2) {
    auto s = expect_integer_const(typmods[1]);
    if (!s) return std::unexpected(std::move(s.error()));
    if (*s < -1000 || *s > 1000) {
      return mismatch(fmt::format("NUMERIC scale must be between -1000 and 1000, got {}", *s));
    }
    scale = *s;
  }
  out.precision = static_cast<std::uint32_t>(*precision);
  out.scale = static_cast<std::int32_t>(scale);
  return out;
}

error::SQLResult<std::uint32_t> dimension_modifier(std::span<PgQuery__Node* const> typmods,
                                                   std::string_view type) {
  if (typmods.size() != 1) {
    return std::unexpected(
        SQLError::unsupported(fmt::format("{} requires exactly one dimension", type)));
  }
  auto d = expect_integer_const(typmods[0]);
  if (!d) return std::unexpected(std::move(d.error()));
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (*d < 0 || *d > kMax) {
    return mismatch(fmt::format("{} dimension must be between 1 and {}, got {}", type, kMax, *d));
  }
  if (*d == 0) return mismatch(fmt::format("{} dimension must be greater than zero", type));
  return static_cast<std::uint32_t>(*d);
}

error::SQLResult<void> validate_foreign_key_set_columns(std::span<const std::string> local_columns,
                                                        std::span<const std::string> set_columns,
                                                        std::string_view delete_action) {
  if (set_columns.empty()) return {};
  const char action = delete_action.empty() ? '\0' : delete_action[0];
  switch (action) {
    case '\0':
    case 'a':
    case 'c':
    case 'r':
      return std::unexpected(SQLError::unsupported(
          "FOREIGN KEY column lists are only valid for ON DELETE SET NULL/DEFAULT"));
    case 'n':
    case 'd':
      for (const std::string& column : set_columns) {
        bool local = false;
        for (const std::string& l : local_columns) local = local || l == column;
        if (!local) {
          return std::unexpected(SQLError::unsupported(
              fmt::format("FOREIGN KEY SET column `{}` is not part of the local key", column)));
        }
      }
      return {};
    default:
      return std::unexpected(SQLError::unsupported(fmt::format(
          "unsupported FOREIGN KEY action byte {}", static_cast<unsigned>(static_cast<unsigned char>(action)))));
  }
}

}  // namespace zoq_sql::compiler::types
