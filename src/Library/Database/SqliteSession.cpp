#include "Library/Database/SqliteSession.h"

#include <memory>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "Library/Database/SqliteStatementCache.h"

// SOCI prepares every statement anew, also the `sql << "..."` ones run once per
// file. The sessions of the library therefore sit on a thin layer over SOCI's
// SQLite backend: every call goes through to SOCI's own backend objects, except
// that a statement's SQLite handle comes from the session's statement cache and
// goes back to it when SOCI is done with it. SOCI's backend classes export no
// symbols, so the layer wraps them (calls through their virtual functions, reads
// their public fields) instead of deriving from them.
namespace
{
::sqlite3* RawHandle(soci::sqlite3_session_backend& backend)
{
  return reinterpret_cast<::sqlite3*>(backend.conn_);
}

class CachingStatementBackend : public soci::details::statement_backend
{
public:
  CachingStatementBackend(soci::sqlite3_statement_backend* inner, SqliteStatementCache& cache)
    : m_inner(inner), m_cache(cache)
  {
  }
  ~CachingStatementBackend() override
  {
    park();
    delete m_inner;
  }

  soci::sqlite3_statement_backend& inner() { return *m_inner; }

  void alloc() override { m_inner->alloc(); }
  void clean_up() override
  {
    park();
    m_inner->clean_up();
  }
  void prepare(const std::string& query, soci::details::statement_type type) override
  {
    park();
    m_inner->clean_up();
    int result = 0;
    sqlite3_stmt* statement = m_cache.take(query, result);
    if (!statement)
    {
      // SOCI's own prepare reports the failure in its words (or prepares
      // what the cache will not keep).
      m_inner->prepare(query, type);
      return;
    }
    m_inner->stmt_ = reinterpret_cast<sqlite_api::sqlite3_stmt*>(statement);
    m_inner->databaseReady_ = true;
    m_query = query;
    m_cached = true;
  }
  exec_fetch_result execute(int number) override { return m_inner->execute(number); }
  exec_fetch_result fetch(int number) override { return m_inner->fetch(number); }
  long long get_affected_rows() override { return m_inner->get_affected_rows(); }
  int get_number_of_rows() override { return m_inner->get_number_of_rows(); }
  std::string get_parameter_name(int index) const override { return m_inner->get_parameter_name(index); }
  std::string rewrite_for_procedure_call(const std::string& query) override
  {
    return m_inner->rewrite_for_procedure_call(query);
  }
  int prepare_for_describe() override { return m_inner->prepare_for_describe(); }
  void describe_column(int colNum, soci::data_type& dtype, std::string& columnName) override
  {
    m_inner->describe_column(colNum, dtype, columnName);
  }
  soci::details::standard_into_type_backend* make_into_type_backend() override
  {
    return m_inner->make_into_type_backend();
  }
  soci::details::standard_use_type_backend* make_use_type_backend() override
  {
    return m_inner->make_use_type_backend();
  }
  soci::details::vector_into_type_backend* make_vector_into_type_backend() override
  {
    return m_inner->make_vector_into_type_backend();
  }
  soci::details::vector_use_type_backend* make_vector_use_type_backend() override
  {
    return m_inner->make_vector_use_type_backend();
  }

private:
  // The cached handle goes back before SOCI could finalize it.
  void park()
  {
    if (m_cached && m_inner->stmt_)
    {
      m_cache.give(m_query, reinterpret_cast<sqlite3_stmt*>(m_inner->stmt_));
      m_inner->stmt_ = nullptr;
      m_inner->databaseReady_ = false;
    }
    m_cached = false;
  }

  soci::sqlite3_statement_backend* m_inner;
  SqliteStatementCache& m_cache;
  std::string m_query;
  bool m_cached = false;
};

class CachingSessionBackend : public soci::details::session_backend
{
public:
  explicit CachingSessionBackend(soci::sqlite3_session_backend* inner)
    : m_inner(inner), m_cache(std::make_unique<SqliteStatementCache>(RawHandle(*inner)))
  {
  }
  ~CachingSessionBackend() override
  {
    // Every cached statement is finalized before SOCI closes the connection.
    m_cache.reset();
    delete m_inner;
  }

  soci::sqlite3_session_backend& inner() { return *m_inner; }
  SqliteStatementCache& cache() { return *m_cache; }

  bool is_connected() override { return m_inner->is_connected(); }
  void begin() override { m_inner->begin(); }
  void commit() override { m_inner->commit(); }
  void rollback() override { m_inner->rollback(); }
  bool get_next_sequence_value(soci::session& s, const std::string& sequence, long long& value) override
  {
    return m_inner->get_next_sequence_value(s, sequence, value);
  }
  bool get_last_insert_id(soci::session& s, const std::string& table, long long& value) override
  {
    return m_inner->get_last_insert_id(s, table, value);
  }
  std::string get_table_names_query() const override { return m_inner->get_table_names_query(); }
  std::string get_column_descriptions_query() const override { return m_inner->get_column_descriptions_query(); }
  std::string create_column_type(soci::data_type dt, int precision, int scale) override
  {
    return m_inner->create_column_type(dt, precision, scale);
  }
  std::string empty_blob() override { return m_inner->empty_blob(); }
  std::string nvl() override { return m_inner->nvl(); }
  std::string get_dummy_from_table() const override { return m_inner->get_dummy_from_table(); }
  std::string get_backend_name() const override { return m_inner->get_backend_name(); }
  soci::details::statement_backend* make_statement_backend() override
  {
    return new CachingStatementBackend(m_inner->make_statement_backend(), *m_cache);
  }
  soci::details::rowid_backend* make_rowid_backend() override { return m_inner->make_rowid_backend(); }
  soci::details::blob_backend* make_blob_backend() override { return m_inner->make_blob_backend(); }

private:
  soci::sqlite3_session_backend* m_inner;
  std::unique_ptr<SqliteStatementCache> m_cache;
};

class CachingBackendFactory : public soci::backend_factory
{
public:
  soci::details::session_backend* make_session(const soci::connection_parameters& parameters) const override
  {
    // Through the exported entry point: the factory's own member is not
    // exported, and a call on the named object would be bound to it directly.
    soci::details::session_backend* inner = soci::factory_sqlite3()->make_session(parameters);
    return new CachingSessionBackend(static_cast<soci::sqlite3_session_backend*>(inner));
  }
};

const CachingBackendFactory g_cachingFactory;

soci::sqlite3_session_backend* SqliteSessionBackend(soci::session& sql)
{
  soci::details::session_backend* generic = sql.get_backend();
  if (auto* caching = dynamic_cast<CachingSessionBackend*>(generic))
    return &caching->inner();
  // The backend library exports no type information, so the name tells.
  if (!generic || generic->get_backend_name() != "sqlite3")
    return nullptr;
  return static_cast<soci::sqlite3_session_backend*>(generic);
}
} // namespace

void OpenSqliteSession(soci::session& sql, const std::string& connectString)
{
  sql.open(g_cachingFactory, connectString);
}

void OpenUncachedSqliteSession(soci::session& sql, const std::string& connectString)
{
  sql.open(soci::sqlite3, connectString);
}

sqlite3* SqliteHandle(soci::session& sql)
{
  soci::sqlite3_session_backend* backend = SqliteSessionBackend(sql);
  return backend ? RawHandle(*backend) : nullptr;
}

soci::details::statement_backend* SqliteStatementBackend(soci::statement& st)
{
  soci::details::statement_backend* generic = st.get_backend();
  if (auto* caching = dynamic_cast<CachingStatementBackend*>(generic))
    return &caching->inner();
  return generic;
}

SqliteStatementCache* SessionStatementCache(soci::session& sql)
{
  auto* caching = dynamic_cast<CachingSessionBackend*>(sql.get_backend());
  return caching ? &caching->cache() : nullptr;
}
