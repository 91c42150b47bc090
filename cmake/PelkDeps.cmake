# Imported targets for the third-party libraries. Debian packages come through
# find_package/pkg-config; the npm-sourced ones from PELK_EXT_DIR. A target is
# defined only when its files exist, so a component that needs it fails loudly.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

pkg_check_modules(SQLCIPHER IMPORTED_TARGET sqlcipher>=3.46)
if(TARGET PkgConfig::SQLCIPHER)
  add_library(pelk_sqlcipher INTERFACE)
  # sqlite3_key_v2 is declared only with SQLITE_HAS_CODEC.
  target_compile_definitions(pelk_sqlcipher INTERFACE SQLITE_HAS_CODEC)
  target_link_libraries(pelk_sqlcipher INTERFACE PkgConfig::SQLCIPHER)
endif()

pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(RE2 IMPORTED_TARGET re2)
pkg_check_modules(LIBSODIUM IMPORTED_TARGET libsodium)
pkg_check_modules(LIBCURL IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBNOTIFY IMPORTED_TARGET libnotify)
pkg_check_modules(ICU IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBPQ IMPORTED_TARGET libpq)
find_package(OpenSSL)

# libpg_query 17 (static, carries its own protobuf-c runtime: do not also link -lprotobuf-c)
if(EXISTS ${PELK_EXT_DIR}/libpg_query/linux/libpg_query.a)
  set(PGQ_GEN ${CMAKE_BINARY_DIR}/pgq_gen)
  file(MAKE_DIRECTORY ${PGQ_GEN})
  find_program(PROTOC_C protoc-c REQUIRED)
  add_custom_command(OUTPUT ${PGQ_GEN}/pg_query.pb-c.h
    COMMAND ${PROTOC_C} --c_out=${PGQ_GEN} --proto_path=${PELK_EXT_DIR}/libpg_query/protobuf
            ${PELK_EXT_DIR}/libpg_query/protobuf/pg_query.proto
    DEPENDS ${PELK_EXT_DIR}/libpg_query/protobuf/pg_query.proto)
  add_custom_target(pgq_gen DEPENDS ${PGQ_GEN}/pg_query.pb-c.h)
  add_library(pg_query_lib STATIC IMPORTED)
  set_target_properties(pg_query_lib PROPERTIES
    IMPORTED_LOCATION ${PELK_EXT_DIR}/libpg_query/linux/libpg_query.a
    INTERFACE_INCLUDE_DIRECTORIES "${PELK_EXT_DIR}/libpg_query/include;${PGQ_GEN}")
  add_library(pelk_pg_query INTERFACE)
  add_dependencies(pelk_pg_query pgq_gen)
  target_link_libraries(pelk_pg_query INTERFACE pg_query_lib)
endif()

# DuckDB 1.4.4 (prebuilt shared library with the header of the same version)
if(EXISTS ${PELK_EXT_DIR}/duckdb/libduckdb.so)
  add_library(pelk_duckdb SHARED IMPORTED)
  set_target_properties(pelk_duckdb PROPERTIES
    IMPORTED_LOCATION ${PELK_EXT_DIR}/duckdb/libduckdb.so
    IMPORTED_NO_SONAME OFF
    INTERFACE_INCLUDE_DIRECTORIES ${PELK_EXT_DIR}/duckdb)
endif()
