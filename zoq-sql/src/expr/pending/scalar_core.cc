// Placeholder of the core family until its functions land: it owns no name yet, so every call
// passes on to the next family. Delete this file when src/expr/scalar_core provides eval_core_functions.
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_core {

CallOutcome eval_core_functions(std::string_view, std::span<const Value>) { return not_handled(); }

}  // namespace zoq_sql::expr::scalar_core
