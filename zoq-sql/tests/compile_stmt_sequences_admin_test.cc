#include <gtest/gtest.h>

#include "compile_stmt_support.h"

namespace zoq_sql::compiler::testing {
namespace {

TEST(CompileSequences, StartIncrementAndRestart) {
  check_golden({
      {"CREATE SEQUENCE s", R"json({"CreateSequence":{"name":"s","if_not_exists":false,"start":1,"increment":1}})json"},
      {"CREATE SEQUENCE s INCREMENT BY -2", R"json({"CreateSequence":{"name":"s","if_not_exists":false,"start":-1,"increment":-2}})json"},
      {"CREATE SEQUENCE IF NOT EXISTS app.s START WITH 100 INCREMENT 5", R"json({"CreateSequence":{"name":"app.s","if_not_exists":true,"start":100,"increment":5}})json"},
      {"CREATE SEQUENCE s START 9876543210", R"json({"CreateSequence":{"name":"s","if_not_exists":false,"start":9876543210,"increment":1}})json"},
      {"CREATE SEQUENCE s START -9876543210 INCREMENT 0", R"json({"CreateSequence":{"name":"s","if_not_exists":false,"start":-9876543210,"increment":0}})json"},
      {"CREATE SEQUENCE s START 1 START 7", R"json({"CreateSequence":{"name":"s","if_not_exists":false,"start":7,"increment":1}})json"},
      {"ALTER SEQUENCE IF EXISTS s RESTART", R"json({"AlterSequence":{"name":"s","if_exists":true,"restart":"FromStart","increment":null,"start":null}})json"},
      {"ALTER SEQUENCE s RESTART WITH 42 INCREMENT 3", R"json({"AlterSequence":{"name":"s","if_exists":false,"restart":{"With":42},"increment":3,"start":null}})json"},
      {"ALTER SEQUENCE s RESTART 9", R"json({"AlterSequence":{"name":"s","if_exists":false,"restart":{"With":9},"increment":null,"start":null}})json"},
      {"ALTER SEQUENCE s START 10 START 20", R"json({"AlterSequence":{"name":"s","if_exists":false,"restart":"Unchanged","increment":null,"start":20}})json"},
  });
}

TEST(CompileSequences, Refusals) {
  check_golden({
      {"CREATE SEQUENCE s CACHE 10", "0A000: unsupported SQL feature: CREATE SEQUENCE option `cache` is not supported"},
      {"CREATE SEQUENCE s NO CYCLE", "42804: type mismatch: CREATE SEQUENCE option `cycle` expects an integer, got Some(Boolean { boolval: false })"},
      {"CREATE SEQUENCE s START 1.5", "42804: type mismatch: CREATE SEQUENCE option `start` expects an integer, got `1.5`"},
      {"CREATE SEQUENCE s START 99999999999999999999", "42804: type mismatch: CREATE SEQUENCE option `start` expects an integer, got `99999999999999999999`"},
      {"CREATE SEQUENCE s NO MINVALUE", "42804: type mismatch: CREATE SEQUENCE option `minvalue` expects an integer, got None"},
      {"CREATE TEMP SEQUENCE s", "0A000: unsupported SQL feature: CREATE SEQUENCE: TEMPORARY relations are not supported"},
      {"CREATE UNLOGGED SEQUENCE s", "0A000: unsupported SQL feature: CREATE SEQUENCE: UNLOGGED relations are not supported"},
      {"CREATE SEQUENCE db.app.s", "0A000: unsupported SQL feature: CREATE SEQUENCE: cross-database relation names are not supported"},
      {"ALTER SEQUENCE s MAXVALUE 10", "0A000: unsupported SQL feature: ALTER SEQUENCE option `maxvalue` is not supported"},
      {"ALTER SEQUENCE s OWNED BY t.a", R"json(42804: type mismatch: ALTER SEQUENCE option `owned_by` expects an integer, got Some(List { items: [String { sval: "t" }, String { sval: "a" }] }))json"},
  });
}

TEST(CompileAdministrative, SetAndReset) {
  check_golden({
      {"SET work_mem = '64MB'", R"json({"SetVariable":{"name":"work_mem","value":"64MB"}})json"},
      {"SET x = 1, 2", R"json({"SetVariable":{"name":"x","value":"1,2"}})json"},
      {"SET x = -3.5", R"json({"SetVariable":{"name":"x","value":"-3.5"}})json"},
      {"SET x = true", R"json({"SetVariable":{"name":"x","value":"true"}})json"},
      {"SET x = on", R"json({"SetVariable":{"name":"x","value":"on"}})json"},
      {R"(SET search_path TO public, "My Schema")", R"json({"SetVariable":{"name":"search_path","value":"public,\"My Schema\""}})json"},
      {"SET LOCAL statement_timeout = 0", R"json({"SetVariable":{"name":"statement_timeout","value":"0"}})json"},
      {"RESET x", R"json({"SetVariable":{"name":"x","value":""}})json"},
      {"SET x TO DEFAULT", R"json({"SetVariable":{"name":"x","value":""}})json"},
      {"RESET ALL", R"json({"SetVariable":{"name":"","value":""}})json"},
      {"SET TIME ZONE 'UTC'", R"json({"SetVariable":{"name":"timezone","value":"UTC"}})json"},
      {"SET TIME ZONE INTERVAL '+00:00' HOUR TO MINUTE", R"json({"SetVariable":{"name":"timezone","value":"+00:00"}})json"},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", R"json(0A000: unsupported SQL feature: SET argument DefElem { defnamespace: "", defname: "transaction_isolation", arg: A_Const { sval: String { sval: "serializable" }, isnull: false, location: 32 }, defaction: DEFELEM_UNSPEC, location: 16 } is not supported)json"},
  });
}

TEST(CompileAdministrative, Explain) {
  check_golden({
      {"EXPLAIN EXECUTE q", R"json({"Explain":{"analyze":false,"verbose":false,"format":null,"body":{"Execute":{"name":"q","params":[]}}}})json"},
      {"EXPLAIN (ANALYZE, VERBOSE off, FORMAT JSON) EXECUTE q", R"json({"Explain":{"analyze":true,"verbose":false,"format":"json","body":{"Execute":{"name":"q","params":[]}}}})json"},
      {"EXPLAIN ANALYZE VERBOSE EXECUTE q", R"json({"Explain":{"analyze":true,"verbose":true,"format":null,"body":{"Execute":{"name":"q","params":[]}}}})json"},
      {"EXPLAIN (ANALYZE 0, VERBOSE yes, FORMAT text, FORMAT yaml) EXECUTE q", R"json({"Explain":{"analyze":false,"verbose":true,"format":"yaml","body":{"Execute":{"name":"q","params":[]}}}})json"},
      {"EXPLAIN (ANALYZE maybe) EXECUTE q", "42804: type mismatch: EXPLAIN ANALYZE expects a boolean value"},
      {"EXPLAIN (VERBOSE 2.5) EXECUTE q", "42804: type mismatch: EXPLAIN VERBOSE expects a boolean value"},
      {"EXPLAIN (COSTS off) EXECUTE q", "0A000: unsupported SQL feature: EXPLAIN option `costs` is not supported"},
      {"EXPLAIN (FORMAT 1) EXECUTE q", "42804: type mismatch: EXPLAIN FORMAT expects a format name"},
  });
}

TEST(CompileAdministrative, AnalyzeTruncateTransactions) {
  check_golden({
      {"ANALYZE", R"json({"Analyze":{"table":null}})json"},
      {"ANALYZE s.t", R"json({"Analyze":{"table":"s.t"}})json"},
      {"ANALYZE t (a)", "0A000: unsupported SQL feature: ANALYZE column lists are not implemented"},
      {"ANALYZE a, b", "0A000: unsupported SQL feature: ANALYZE of multiple tables is not implemented"},
      {"ANALYZE VERBOSE t", "0A000: unsupported SQL feature: ANALYZE options are not implemented"},
      {"VACUUM t", "0A000: unsupported SQL feature: VACUUM is not implemented; VACUUM must not be treated as ANALYZE"},
      {"ANALYZE db.s.t", "0A000: unsupported SQL feature: cross-database ANALYZE is not implemented"},
      {"TRUNCATE a, s.b RESTART IDENTITY CASCADE", R"json({"Truncate":{"tables":["a","s.b"],"cascade":true}})json"},
      {"TRUNCATE ONLY t", R"json({"Truncate":{"tables":["t"],"cascade":false}})json"},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY", R"json({"Transaction":"Begin"})json"},
      {"START TRANSACTION", R"json({"Transaction":"Begin"})json"},
      {"END", R"json({"Transaction":"Commit"})json"},
      {"ABORT", R"json({"Transaction":"Rollback"})json"},
      {"SAVEPOINT s1", R"json({"Transaction":{"Savepoint":"s1"}})json"},
      {"RELEASE s1", R"json({"Transaction":{"ReleaseSavepoint":"s1"}})json"},
      {"ROLLBACK TO SAVEPOINT s1", R"json({"Transaction":{"RollbackToSavepoint":"s1"}})json"},
      {"PREPARE TRANSACTION 'x'", "0A000: unsupported SQL feature: transaction kind TransStmtPrepare"},
      {"COMMIT PREPARED 'x'", "0A000: unsupported SQL feature: transaction kind TransStmtCommitPrepared"},
  });
}

}  // namespace
}  // namespace zoq_sql::compiler::testing
