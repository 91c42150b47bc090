#include "zoq-analysis/error.h"

#include <fmt/format.h>

#include "zoq-core/debug_text.h"

namespace zoq_analysis::token_filter {

using zoq_core::error::CausePtr;

SynonymFileError SynonymFileError::not_found(std::string path) {
  return SynonymFileError{SynonymFileErrorKind::NotFound, std::move(path), {}};
}

SynonymFileError SynonymFileError::io(std::string path, std::string source) {
  return SynonymFileError{SynonymFileErrorKind::Io, std::move(path), std::move(source)};
}

std::string SynonymFileError::display() const {
  if (kind == SynonymFileErrorKind::NotFound) return fmt::format("synonym file not found: {}", path);
  return fmt::format("failed to read synonym file `{}`: {}", path, source);
}

CausePtr SynonymFileError::cause() const {
  if (kind == SynonymFileErrorKind::Io) return zoq_core::error::make_cause(source);
  return nullptr;
}

std::string SynonymFileError::debug() const {
  std::string out;
  if (kind == SynonymFileErrorKind::NotFound) {
    out = "NotFound(";
    zoq_core::debug_text::append_quoted(out, path);
    out += ")";
    return out;
  }
  out = "Io { path: ";
  zoq_core::debug_text::append_quoted(out, path);
  out += ", source: ";
  zoq_core::debug_text::append_quoted(out, source);
  out += " }";
  return out;
}

}  // namespace zoq_analysis::token_filter

namespace zoq_analysis::error {

using zoq_core::error::CausePtr;

AnalysisError AnalysisError::invalid_regex(std::string_view component, std::string pattern,
                                           std::string compiler_error) {
  AnalysisError e;
  e.kind = AnalysisErrorKind::InvalidRegex;
  e.component = component;
  e.pattern = std::move(pattern);
  e.message = std::move(compiler_error);
  return e;
}

AnalysisError AnalysisError::built_in_regex(std::string_view component, std::string saved_error) {
  AnalysisError e;
  e.kind = AnalysisErrorKind::BuiltInRegex;
  e.component = component;
  e.message = std::move(saved_error);
  return e;
}

AnalysisError AnalysisError::invalid_gram_bounds(std::string_view component, std::uint64_t min_gram,
                                                 std::uint64_t max_gram) {
  AnalysisError e;
  e.kind = AnalysisErrorKind::InvalidGramBounds;
  e.component = component;
  e.min_gram = min_gram;
  e.max_gram = max_gram;
  return e;
}

AnalysisError AnalysisError::synonym(token_filter::SynonymFileError error) {
  AnalysisError e;
  e.kind = AnalysisErrorKind::SynonymFile;
  e.synonym_file = std::move(error);
  return e;
}

std::string AnalysisError::display() const {
  switch (kind) {
    case AnalysisErrorKind::InvalidRegex:
      return fmt::format("invalid {} regular expression `{}`: {}", component, pattern, message);
    case AnalysisErrorKind::BuiltInRegex:
      return fmt::format("failed to initialize built-in {} regular expression: {}", component, message);
    case AnalysisErrorKind::InvalidGramBounds:
      return fmt::format(
          "invalid {} gram bounds: min_gram must be at least 1 and max_gram must be greater than or equal to "
          "min_gram (got {}..={})",
          component, min_gram, max_gram);
    case AnalysisErrorKind::SynonymFile:
      return synonym_file ? synonym_file->display() : std::string();
  }
  return {};
}

CausePtr AnalysisError::cause() const {
  switch (kind) {
    case AnalysisErrorKind::InvalidRegex: return zoq_core::error::make_cause(message);
    case AnalysisErrorKind::SynonymFile: return synonym_file ? synonym_file->cause() : nullptr;
    case AnalysisErrorKind::BuiltInRegex:
    case AnalysisErrorKind::InvalidGramBounds: break;
  }
  return nullptr;
}

std::string AnalysisError::debug() const {
  using zoq_core::debug_text::append_quoted;
  std::string out;
  switch (kind) {
    case AnalysisErrorKind::InvalidRegex:
      out = "InvalidRegex { component: ";
      append_quoted(out, component);
      out += ", pattern: ";
      append_quoted(out, pattern);
      out += ", source: ";
      append_quoted(out, message);
      out += " }";
      break;
    case AnalysisErrorKind::BuiltInRegex:
      out = "BuiltInRegex { component: ";
      append_quoted(out, component);
      out += ", message: ";
      append_quoted(out, message);
      out += " }";
      break;
    case AnalysisErrorKind::InvalidGramBounds:
      out = fmt::format("InvalidGramBounds {{ component: ");
      append_quoted(out, component);
      out += fmt::format(", min_gram: {}, max_gram: {} }}", min_gram, max_gram);
      break;
    case AnalysisErrorKind::SynonymFile:
      out = "SynonymFile(" + (synonym_file ? synonym_file->debug() : std::string()) + ")";
      break;
  }
  return out;
}

}  // namespace zoq_analysis::error
