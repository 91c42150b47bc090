// information_schema.columns, pg_attribute and pg_attrdef over a table with every kind of
// column the catalogs tell apart, and the OIDs that tie them to pg_class across a restart.
#include "sql_catalog_test_support.h"

namespace zoq_engine {
namespace {

using testing::CatalogFixture;

class SqlCatalogColumns : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    // SERIAL is an identity column and NOT NULL.
    exec("CREATE TABLE items (id SERIAL, code INTEGER PRIMARY KEY, price NUMERIC(10,2), amount NUMERIC(8), "
         "qty NUMERIC, grid INTEGER[][], ratio REAL, seen TIMESTAMP, owner INTEGER REFERENCES items(code), "
         "note TEXT NOT NULL DEFAULT 'none', flag BOOLEAN)");
  }
};

TEST_F(SqlCatalogColumns, InformationSchemaColumns) {
  check({
      {"SELECT column_name, ordinal_position, data_type, udt_name, is_nullable, numeric_precision, "
       "numeric_precision_radix, numeric_scale, datetime_precision FROM information_schema.columns "
       "WHERE table_name = 'items' ORDER BY ordinal_position",
       "column_name,ordinal_position,data_type,udt_name,is_nullable,numeric_precision,numeric_precision_radix,"
       "numeric_scale,datetime_precision"
       "|id,1,integer,int4,NO,32,10,NULL,NULL"
       "|code,2,integer,int4,NO,32,10,NULL,NULL"
       "|price,3,numeric,numeric,YES,10,10,2,NULL"
       "|amount,4,numeric,numeric,YES,8,10,0,NULL"
       "|qty,5,numeric,numeric,YES,NULL,10,NULL,NULL"
       "|grid,6,ARRAY,_int4,YES,NULL,10,NULL,NULL"
       "|ratio,7,real,float8,YES,53,10,NULL,NULL"
       "|seen,8,timestamp,timestamp,YES,NULL,10,NULL,6"
       "|owner,9,integer,int4,YES,32,10,NULL,NULL"
       "|note,10,text,text,NO,NULL,10,NULL,NULL"
       "|flag,11,boolean,bool,YES,NULL,10,NULL,NULL"},
      {"SELECT column_name, column_default, is_identity, is_self_referencing, dtd_identifier, table_schema, "
       "table_catalog FROM information_schema.columns WHERE column_name IN ('id', 'note', 'owner', 'flag') "
       "ORDER BY ordinal_position",
       "column_name,column_default,is_identity,is_self_referencing,dtd_identifier,table_schema,table_catalog"
       "|id,NULL,YES,NO,1,public,zoq"
       "|owner,NULL,NO,YES,9,public,zoq"
       "|note,Literal(Str(\"none\")),NO,NO,10,public,zoq"
       "|flag,NULL,NO,NO,11,public,zoq"},
  });
}

TEST_F(SqlCatalogColumns, PgAttributeAndAttrdef) {
  check({
      {"SELECT attname, atttypid, attlen, attbyval, attndims, attnotnull, atthasdef, attidentity "
       "FROM pg_attribute WHERE attname IN ('id', 'code', 'grid', 'seen', 'note', 'ratio') ORDER BY attnum",
       "attname,atttypid,attlen,attbyval,attndims,attnotnull,atthasdef,attidentity"
       "|id,23,4,t,0,t,t,d"
       "|code,23,4,t,0,t,f,"
       "|grid,1007,-1,f,2,f,f,"
       "|ratio,701,8,t,0,f,f,"
       "|seen,1114,8,f,0,f,f,"
       "|note,25,-1,f,0,t,t,"},
      {"SELECT adnum, adbin, adsrc FROM pg_attrdef ORDER BY adnum",
       "adnum,adbin,adsrc|1,nextval('items_id_seq'),nextval('items_id_seq')|10,Literal(Str(\"none\")),"
       "Literal(Str(\"none\"))"},
      // Every column of one table carries the table's pg_class OID.
      {"SELECT count(*) AS n FROM pg_attribute a JOIN pg_class c ON a.attrelid = c.oid WHERE c.relname = 'items'",
       "n|11"},
      {"SELECT count(*) AS n FROM pg_attrdef d JOIN pg_class c ON d.adrelid = c.oid", "n|2"},
  });
}

TEST_F(SqlCatalogColumns, OidsSurviveARestart) {
  const std::string query = "SELECT c.oid, c.reltype FROM pg_class c WHERE c.relname = 'items'";
  const auto before = run(query);
  ASSERT_FALSE(before.starts_with("error")) << before;
  reopen();
  EXPECT_EQ(run(query), before);
  EXPECT_EQ(run("SELECT DISTINCT attrelid AS oid FROM pg_attribute"), "oid|" + before.substr(before.find('|') + 1,
                                                                                           before.rfind(',') -
                                                                                               before.find('|') - 1));
}

TEST_F(SqlCatalogColumns, TableWithoutColumnsHasNoColumnRows) {
  exec("CREATE TABLE bare ()");
  check({
      {"SELECT column_name FROM information_schema.columns WHERE table_name = 'bare'", "column_name"},
      {"SELECT relnatts FROM pg_class WHERE relname = 'bare'", "relnatts|0"},
  });
}

}  // namespace
}  // namespace zoq_engine
