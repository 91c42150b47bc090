#include "plpgsql/parsing.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "compiler/parse_tree.h"
#include "plpgsql/lowering_expression.h"
#include "plpgsql/lowering_statement.h"
#include "plpgsql/try.h"
#include "zoq-core/json/codec.h"
#include "zoq-sql/plpgsql/conditions.h"

namespace zoq_sql::plpgsql::parsing {

using error::SQLError;
using error::SQLResult;
using json_validation::Json;
namespace jv = json_validation;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::unexpected<SQLError> internal(std::string text) {
  return std::unexpected(SQLError::internal(std::move(text)));
}

void append_quoted(std::string& out, std::string_view name) {
  out.push_back('"');
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void append_dollar_quoted(std::string& out, std::string_view body) {
  const std::string tag = fresh_dollar_tag(body);
  out += tag;
  out += body;
  out += tag;
}

SQLResult<PLpgSQLDatum> lower_datum(const Json& node) {
  if (node.kind() != Json::Kind::Object) return internal("PL/pgSQL datum node is not an object");
  const auto& members = node.as_object();
  if (members.size() != 1) {
    return internal(fmt::format("PL/pgSQL datum node must contain exactly one tag, found {}", members.size()));
  }
  const std::string& tag = members.front().key;
  const Json& v = members.front().value;
  if (tag == "PLpgSQL_var") {
    PLpgSQLDatum::Var var;
    PLPGSQL_TRY_ASSIGN(refname, jv::require_nonempty_str(v, "refname", "variable datum"));
    var.refname = std::move(refname);
    PLPGSQL_TRY_ASSIGN(datatype, jv::require(v, "datatype"));
    PLPGSQL_TRY_ASSIGN(type, jv::expect_tag(*datatype, "PLpgSQL_type", "variable datatype"));
    PLPGSQL_TRY_ASSIGN(typname, jv::require_nonempty_str(*type, "typname", "variable datatype"));
    var.datatype = jv::normalize_plpgsql_type(typname);
    if (var.datatype.empty()) {
      return internal(fmt::format("PL/pgSQL variable `{}` has an empty normalized type", var.refname));
    }
    if (const Json* default_val = v.find("default_val")) {
      PLPGSQL_TRY_ASSIGN(e, lowering_expression::lower_expr(*default_val));
      var.default_val = std::move(e);
    }
    PLPGSQL_TRY_ASSIGN(isconst, jv::json_bool_or_false(v, "isconst"));
    var.isconst = isconst;
    PLPGSQL_TRY_ASSIGN(notnull, jv::json_bool_or_false(v, "notnull"));
    var.notnull = notnull;
    PLPGSQL_TRY_ASSIGN(lineno, jv::json_optional_i64(v, "lineno"));
    var.lineno = lineno;
    return PLpgSQLDatum{std::move(var)};
  }
  if (tag == "PLpgSQL_rec") {
    PLPGSQL_TRY_ASSIGN(refname, jv::require_nonempty_str(v, "refname", "record datum"));
    return PLpgSQLDatum{PLpgSQLDatum::Rec{std::move(refname)}};
  }
  if (tag == "PLpgSQL_recfield") {
    PLPGSQL_TRY_ASSIGN(fieldname, jv::require_nonempty_str(v, "fieldname", "record-field datum"));
    PLPGSQL_TRY_ASSIGN(parent, jv::json_usize_or_zero(v, "recparentno"));
    return PLpgSQLDatum{PLpgSQLDatum::RecField{std::move(fieldname), parent}};
  }
  if (tag == "PLpgSQL_row") {
    PLPGSQL_TRY_ASSIGN(fields, lower_row_fields(v));
    return PLpgSQLDatum{PLpgSQLDatum::Row{std::move(fields)}};
  }
  return std::unexpected(SQLError::unsupported(fmt::format("PL/pgSQL datum {}", tag)));
}

SQLResult<void> cross_check(const std::vector<PLpgSQLDatum>& datums) {
  for (DatumNo n = 0; n < datums.size(); ++n) {
    if (const auto* field = std::get_if<PLpgSQLDatum::RecField>(&datums[n].node)) {
      if (field->recparentno >= datums.size()) {
        return internal(fmt::format("PL/pgSQL record-field datum {} references missing parent datum {}", n,
                                    field->recparentno));
      }
      if (!std::holds_alternative<PLpgSQLDatum::Rec>(datums[field->recparentno].node)) {
        return internal(
            fmt::format("PL/pgSQL record-field datum {} parent {} is not a record", n, field->recparentno));
      }
    } else if (const auto* row = std::get_if<PLpgSQLDatum::Row>(&datums[n].node)) {
      if (row->fields.empty()) return internal(fmt::format("PL/pgSQL row datum {} has no fields", n));
      for (const PLpgSQLRowField& f : row->fields) {
        PLPGSQL_TRY(jv::validate_assignable_datum(datums, f.varno, "row target field"));
      }
    }
  }
  return {};
}


// `RETURN NEXT variable;` reaches the parser's description as the variable's datum number,
// which the description does not carry; written as `RETURN NEXT (variable);` it arrives as an
// expression with the same meaning. Strings, quoted identifiers and comments are skipped.
std::string parenthesize_return_next_variables(std::string_view body) {
  auto is_ident_start = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  auto is_ident_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  auto word_at = [&](std::size_t i, std::string_view word) {
    if (i + word.size() > body.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (std::tolower(static_cast<unsigned char>(body[i + k])) != word[k]) return false;
    }
    return i + word.size() == body.size() || !is_ident_char(body[i + word.size()]);
  };
  auto skip_space = [&](std::size_t i) {
    while (i < body.size()) {
      if (std::isspace(static_cast<unsigned char>(body[i]))) {
        ++i;
      } else if (body.substr(i, 2) == "--") {
        while (i < body.size() && body[i] != '\n') ++i;
      } else if (body.substr(i, 2) == "/*") {
        auto end = body.find("*/", i + 2);
        i = end == std::string_view::npos ? body.size() : end + 2;
      } else {
        break;
      }
    }
    return i;
  };
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < body.size()) {
        if (body[j] == c) {
          if (j + 1 < body.size() && body[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      j = std::min(j + 1, body.size());
      out.append(body.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '$' && (i == 0 || !is_ident_char(body[i - 1]))) {
      auto close = body.find('$', i + 1);
      if (close != std::string_view::npos) {
        const auto tag = body.substr(i, close - i + 1);
        bool valid = true;
        for (char t : tag.substr(1, tag.size() - 2)) valid = valid && is_ident_char(t) && t != '$';
        if (valid) {
          auto end = body.find(tag, close + 1);
          const std::size_t j = end == std::string_view::npos ? body.size() : end + tag.size();
          out.append(body.substr(i, j - i));
          i = j;
          continue;
        }
      }
    }
    if (body.substr(i, 2) == "--" || body.substr(i, 2) == "/*") {
      const std::size_t j = skip_space(i);
      out.append(body.substr(i, j - i));
      i = j;
      continue;
    }
    if (is_ident_start(c) && (i == 0 || !is_ident_char(body[i - 1]))) {
      std::size_t j = i;
      while (j < body.size() && is_ident_char(body[j])) ++j;
      if (word_at(i, "return")) {
        const std::size_t n = skip_space(j);
        if (word_at(n, "next")) {
          const std::size_t v = skip_space(n + 4);
          std::size_t e = v;
          if (e < body.size() && is_ident_start(body[e])) {
            while (e < body.size() && is_ident_char(body[e])) ++e;
          } else if (e < body.size() && body[e] == '"') {
            auto q = body.find('"', e + 1);
            e = q == std::string_view::npos ? v : q + 1;
          }
          const std::size_t semi = skip_space(e);
          if (e > v && semi < body.size() && body[semi] == ';') {
            out.append(body.substr(i, v - i));
            out += '(';
            out.append(body.substr(v, e - v));
            out += ')';
            i = e;
            continue;
          }
        }
      }
      out.append(body.substr(i, j - i));
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

std::string fresh_dollar_tag(std::string_view body) {
  for (unsigned long long n = 0;; ++n) {
    std::string tag = fmt::format("$__zoq_plpgsql_{}$", n);
    if (body.find(tag) == std::string_view::npos) return tag;
  }
}

std::string do_block_function_text(std::string_view body) {
  std::string text = "CREATE FUNCTION __zoq_do_block__() RETURNS void AS ";
  append_dollar_quoted(text, body);
  text += " LANGUAGE plpgsql;";
  return text;
}

SQLResult<std::string> function_text(const ast::CreateFunction& def) {
  const auto* source = std::get_if<ast::FunctionBody::Source>(&def.body.node);
  if (source == nullptr) return internal("PL/pgSQL parser invoked on a SQL-standard body");
  std::string text = def.is_procedure ? "CREATE PROCEDURE " : "CREATE FUNCTION ";
  append_quoted(text, def.name);
  text += "(";
  bool first = true;
  for (const ast::FunctionParam& p : def.params) {
    if (p.mode == ast::FunctionParamMode::Table) continue;
    if (!first) text += ", ";
    first = false;
    if (p.mode == ast::FunctionParamMode::Out) text += "OUT ";
    if (p.mode == ast::FunctionParamMode::InOut) text += "INOUT ";
    if (!p.name.empty()) {
      append_quoted(text, p.name);
      text += " ";
    }
    text += p.type_name;
  }
  text += ")";
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ast::FunctionReturns::Scalar>) {
          text += " RETURNS " + r.type_name;
        } else if constexpr (std::is_same_v<T, ast::FunctionReturns::SetOf>) {
          text += " RETURNS SETOF " + r.type_name;
        } else if constexpr (std::is_same_v<T, ast::FunctionReturns::Table>) {
          text += " RETURNS TABLE(";
          bool first_column = true;
          for (const ast::FunctionParam& p : def.params) {
            if (p.mode != ast::FunctionParamMode::Table) continue;
            if (!first_column) text += ", ";
            first_column = false;
            append_quoted(text, p.name);
            text += " " + p.type_name;
          }
          text += ")";
        }
      },
      def.returns.node);
  text += " AS ";
  append_dollar_quoted(text, parenthesize_return_next_variables(source->text));
  text += " LANGUAGE plpgsql;";
  return text;
}

SQLResult<PLpgSQLFunction> parse_function(const ast::CreateFunction& def) {
  PLPGSQL_TRY_ASSIGN(text, function_text(def));
  return parse_plpgsql_text(text);
}

SQLResult<PLpgSQLFunction> parse_do_block(std::string_view body) {
  return parse_plpgsql_text(do_block_function_text(body));
}

SQLResult<PLpgSQLFunction> parse_plpgsql_text(std::string_view create_function_text) {
  PLPGSQL_TRY_ASSIGN(json_text, compiler::parse::parse_plpgsql_json(create_function_text));
  auto parsed = zoq_core::json::parse(json_text);
  if (!parsed) return std::unexpected(SQLError::parse(fmt::format("Error parsing JSON: {}", parsed.error().display())));
  const Json& root = *parsed;
  if (root.kind() != Json::Kind::Array) return internal("PL/pgSQL parse returned no function list");
  if (root.as_array().size() != 1) {
    return internal(
        fmt::format("PL/pgSQL parse returned {} functions; expected exactly one", root.as_array().size()));
  }
  PLPGSQL_TRY_ASSIGN(f, jv::expect_tag(root.as_array().front(), "PLpgSQL_function", "parsed function"));
  const Json* datums_node = f->find("datums");
  if (datums_node == nullptr || datums_node->kind() != Json::Kind::Array) {
    return internal("PL/pgSQL function without datums");
  }
  PLpgSQLFunction out;
  out.datums.reserve(datums_node->as_array().size());
  for (const Json& node : datums_node->as_array()) {
    PLPGSQL_TRY_ASSIGN(datum, lower_datum(node));
    out.datums.push_back(std::move(datum));
  }
  PLPGSQL_TRY(cross_check(out.datums));
  for (DatumNo n = 0; n < out.datums.size(); ++n) {
    const auto* var = std::get_if<PLpgSQLDatum::Var>(&out.datums[n].node);
    if (var == nullptr || var->refname.size() != 5) continue;
    std::string lower = var->refname;
    for (char& c : lower) c = ascii_lower(c);
    if (lower == "found") {
      out.found_varno = n;
      break;
    }
  }
  PLPGSQL_TRY_ASSIGN(action, jv::require(*f, "action"));
  PLPGSQL_TRY_ASSIGN(block, jv::expect_tag(*action, "PLpgSQL_stmt_block", "function body"));
  PLPGSQL_TRY_ASSIGN(lowered, lowering_statement::lower_block(*block, out.datums));
  out.action = std::move(lowered);
  return out;
}

SQLResult<std::vector<PLpgSQLRowField>> lower_row_fields(const Json& row) {
  std::vector<PLpgSQLRowField> out;
  PLPGSQL_TRY_ASSIGN(fields, jv::optional_array(row, "fields"));
  if (fields == nullptr) return out;
  out.reserve(fields->size());
  for (const Json& field : *fields) {
    PLPGSQL_TRY_ASSIGN(name, jv::require_nonempty_str(field, "name", "row target field"));
    PLPGSQL_TRY_ASSIGN(varno, jv::json_usize_or_zero(field, "varno"));
    out.push_back(PLpgSQLRowField{std::move(name), varno});
  }
  return out;
}

SQLResult<std::string> normalize_condition(std::string_view name, bool allow_others) {
  std::string lower(name);
  for (char& c : lower) c = ascii_lower(c);
  if (allow_others && lower == "others") return lower;
  if (conditions::condition_sqlstate(lower)) return lower;
  if (name.size() == 5) {
    std::string upper(name);
    bool code = true;
    for (char& c : upper) {
      code = code && ascii_alnum(c);
      c = ascii_upper(c);
    }
    if (code) return upper;
  }
  return std::unexpected(
      SQLError::internal(fmt::format("unrecognized PL/pgSQL exception condition `{}`", name)));
}

}  // namespace zoq_sql::plpgsql::parsing
