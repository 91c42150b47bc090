// Placeholder of the postgres family until its functions land: it owns no name yet, so every call
// passes on to the next family. Delete this file when src/expr/scalar_postgres provides eval_postgres_functions.
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_postgres {

CallOutcome eval_postgres_functions(std::string_view, std::span<const Value>) { return not_handled(); }

}  // namespace zoq_sql::expr::scalar_postgres
