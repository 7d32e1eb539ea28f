/*
 * Implements the spellfix1 virtual table: a vocabulary kept in an ordinary shadow table and
 * searched for words close to a pattern. xBestIndex turns the constraints of a query into plan
 * bits and an argument order; Cursor::filter decodes them in that same order and either steps a
 * plain scan of the shadow table or runs a MATCH, which measures the candidates of one phonetic
 * range and holds the nearest in memory. Update derives the keys k1 and k2 that MATCH relies on.
 * Table lends prepared statements to cursors and writers.
 */
#include "SQLite-Extensions/SpellfixTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "SQLite-Extensions/SpellfixText.h"

namespace SpellfixTable
{
namespace
{
// The order must follow kDeclaration: SQLite passes these numbers to xBestIndex and xColumn, and
// Update uses them to index its column values.
enum Column
{
  kWord,
  kRank,
  kDistance,
  kLangid,
  kScore,
  kMatchlen,
  kPhonehash,
  kTop,
  kScope,
  kSrchcnt,
  kSoundslike,
  kCommand
};

const char kDeclaration[] =
    "CREATE TABLE x(word, rank, distance, langid, score, matchlen, phonehash, top HIDDEN, "
    "scope HIDDEN, srchcnt HIDDEN, soundslike HIDDEN, command HIDDEN)";

// Constraints the table answers itself. Their values reach xFilter in the
// order of these bits.
enum PlanBits
{
  kPlanMatch = 1,
  kPlanLangid = 2,
  kPlanTop = 4,      // top = N, top <= N
  kPlanTopBelow = 8, // top < N
  kPlanScope = 16,
  kPlanDistanceBelow = 32,
  kPlanDistanceAtMost = 64,
  kPlanRowid = 128
};

// Columns of the scan and rowid statements.
const char kScanColumns[] = "SELECT id, word, rank, langid, k2 FROM ";
enum ScanColumn
{
  kScanId,
  kScanWord,
  kScanRank,
  kScanLangid,
  kScanK2
};

constexpr int kDefaultRank = 1;

using SpellfixText::QuoteIdentifier;

// Saturates instead of wrapping: 5000000000 becomes 2147483647, whereas a plain cast would
// typically give 705032704, a number that could be some real langid.
int ClampToInt(sqlite3_int64 value)
{
  return static_cast<int>(std::max<sqlite3_int64>(INT_MIN, std::min<sqlite3_int64>(INT_MAX, value)));
}

// Number of bits of a positive rank: the score rewards frequent words by the
// order of magnitude of their rank, never by more than one edit.
int RankBits(int rank)
{
  // Rank 1 has 1 bit, rank 1000 has 10, and zero or a negative rank has 0.
  int bits = 0;
  for (unsigned value = rank > 0 ? static_cast<unsigned>(rank) : 0u; value; value >>= 1)
    ++bits;
  return bits;
}

// State of one connected virtual table. It derives from sqlite3_vtab so that AsTable can cast
// SQLite's pointer straight back; the base is zero-initialised, which leaves zErrMsg null for the
// first fail. The map owns the idle statements, keyed by SQL text, and a null entry marks one that
// is on loan.
class Table : public sqlite3_vtab
{
public:
  Table(sqlite3* db, std::string schema, std::string name)
      : sqlite3_vtab(), m_db(db), m_schema(std::move(schema)), m_name(std::move(name))
  {
  }
  ~Table() { finalizeAll(); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  sqlite3* db() const { return m_db; }
  const std::string& name() const { return m_name; }
  std::string vocab() const
  {
    return QuoteIdentifier(m_schema) + "." + QuoteIdentifier(m_name + "_vocab");
  }

  // A prepared statement, taken out of the cache so that two cursors of one
  // table (a self join) never step the same statement. Give it back with
  // release, which resets it.
  int acquire(const std::string& sql, sqlite3_stmt** stmt)
  {
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && it->second)
    {
      *stmt = it->second;
      it->second = nullptr;
      return SQLITE_OK;
    }
    *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      stmt, nullptr);
    if (rc != SQLITE_OK)
    {
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
      return failFromDb(rc);
    }
    return SQLITE_OK;
  }

  void release(const std::string& sql, sqlite3_stmt* stmt)
  {
    if (!stmt)
      return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    sqlite3_stmt*& slot = m_cache[sql];
    // When two copies of the same statement come back, the first fills the slot and the second is
    // finalized, so one idle statement per SQL text remains.
    if (slot)
      sqlite3_finalize(stmt);
    else
      slot = stmt;
  }

  // Statements hold the shadow table open; renaming or dropping it needs them gone.
  void finalizeAll()
  {
    for (auto& entry : m_cache)
      sqlite3_finalize(entry.second);
    m_cache.clear();
  }

  int fail(int rc, const std::string& message)
  {
    // SQLite frees zErrMsg with sqlite3_free, so the text must come from sqlite3_mprintf and an
    // older message has to be freed first. The "%s" format keeps percent signs in the message from
    // being read as conversions.
    sqlite3_free(zErrMsg);
    zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return rc;
  }

  int failFromDb(int rc) { return fail(rc, sqlite3_errmsg(m_db)); }

  int exec(const std::string& sql)
  {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
    {
      fail(rc, error ? error : sqlite3_errstr(rc));
      sqlite3_free(error);
    }
    return rc;
  }

  void rename(const std::string& name) { m_name = name; }

private:
  sqlite3* m_db;
  std::string m_schema;
  std::string m_name;
  std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// Runs one cached statement to completion and gives it back.
class StatementUse
{
public:
  StatementUse(Table& table, std::string sql) : m_table(table), m_sql(std::move(sql)) {}
  ~StatementUse() { m_table.release(m_sql, m_stmt); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  int prepare() { return m_table.acquire(m_sql, &m_stmt); }
  sqlite3_stmt* get() const { return m_stmt; }
  int run()
  {
    const int rc = sqlite3_step(m_stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : m_table.failFromDb(rc);
  }

private:
  Table& m_table;
  std::string m_sql;
  sqlite3_stmt* m_stmt = nullptr;
};

// One MATCH result. keyMatchLength is measured in the transliterated key, matchlen in characters
// of the original word; runMatch derives the second from the first for prefix patterns.
struct MatchRow
{
  sqlite3_int64 id = 0;
  std::string word;
  int rank = 0;
  int langid = 0;
  std::string k2;
  int distance = 0;
  int score = 0;
  std::size_t keyMatchLength = 0;
  int matchlen = 0;
};

// Nearest first: lower score, then lower distance, then higher rank.
bool Nearer(const MatchRow& a, const MatchRow& b)
{
  if (a.score != b.score)
    return a.score < b.score;
  if (a.distance != b.distance)
    return a.distance < b.distance;
  if (a.rank != b.rank)
    return a.rank > b.rank;
  // The id settles full ties, so the chosen rows and their order do not depend on the order in
  // which candidates are read.
  return a.id < b.id;
}

// Decoded arguments of a MATCH. The two sqlite3_value pointers belong to SQLite and are valid
// during the xFilter call alone, so the cursor must not keep them.
struct MatchRequest
{
  sqlite3_value* pattern = nullptr;
  int langid = 0;
  sqlite3_int64 top = kDefaultTop;
  sqlite3_int64 scope = kDefaultScope;
  bool hasMaxDistance = false;
  double maxDistance = 0; // inclusive
  sqlite3_value* rowid = nullptr;
};

// The number of characters of word whose transliteration covers the first
// keyLength characters of its search key.
int WordCharactersCovering(const std::string& word, std::size_t keyLength)
{
  const std::u32string characters = SpellfixText::DecodeUtf8(word.data(), word.size());
  std::string key;
  int count = 0;
  for (char32_t c : characters)
  {
    // Tested before a character is added, so the one that reaches keyLength is counted. If three
    // characters transliterate to 1, 2 and 1 letters and keyLength is 3, the key reaches 3 after
    // the second and the result is 2.
    if (key.size() >= keyLength)
      break;
    SpellfixText::AppendTransliteration(c, key);
    ++count;
  }
  return count;
}

bool IntegerRowid(sqlite3_value* value, sqlite3_int64& rowid)
{
  const int type = sqlite3_value_numeric_type(value);
  if (type == SQLITE_INTEGER)
  {
    rowid = sqlite3_value_int64(value);
    return true;
  }
  if (type == SQLITE_FLOAT)
  {
    const double d = sqlite3_value_double(value);
    // 12.0 is accepted and 12.5 is not. The bound lies below the largest 64-bit integer, about
    // 9.22e18, because casting a double outside the integer range is undefined.
    if (std::floor(d) == d && std::fabs(d) < 9.2e18)
    {
      rowid = static_cast<sqlite3_int64>(d);
      return true;
    }
  }
  return false;
}

// Works in one of two modes, told apart by m_match. A scan steps m_stmt and reads columns from its
// current row; a MATCH has its finished results in m_rows, and m_position walks over them.
class Cursor : public sqlite3_vtab_cursor
{
public:
  explicit Cursor(Table& table) : sqlite3_vtab_cursor(), m_table(table) { pVtab = &table; }
  ~Cursor() { releaseStatement(); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  int filter(int plan, int argc, sqlite3_value** argv)
  {
    // SQLite may call xFilter again on an open cursor, for instance once per outer row of a join,
    // so the previous run's statement and rows must go first. m_eof starts true, so a return
    // before any row is found gives an empty result.
    releaseStatement();
    m_rows.clear();
    m_position = 0;
    m_match = false;
    m_eof = true;

    MatchRequest request;
    bool hasLangid = false;
    int next = 0;
    // Arguments carry no labels: the code below must take them in ascending order of the plan
    // bits, as xBestIndex numbered them. The paired top and distance bits share one argument,
    // because xBestIndex never sets both bits of a pair.
    auto take = [&]() { return next < argc ? argv[next++] : nullptr; };
    bool empty = false; // a comparison with NULL selects nothing
    auto number = [&](sqlite3_value* value) {
      if (!value || sqlite3_value_type(value) == SQLITE_NULL)
        empty = true;
      return value ? sqlite3_value_int64(value) : 0;
    };
    if (plan & kPlanMatch)
      request.pattern = take();
    if (plan & kPlanLangid)
    {
      request.langid = ClampToInt(number(take()));
      hasLangid = true;
    }
    if (plan & kPlanTop)
      request.top = number(take());
    else if (plan & kPlanTopBelow)
      request.top = number(take()) - 1;
    if (plan & kPlanScope)
      request.scope = number(take());
    if (plan & (kPlanDistanceBelow | kPlanDistanceAtMost))
    {
      sqlite3_value* value = take();
      if (!value || sqlite3_value_type(value) == SQLITE_NULL)
        empty = true;
      else
      {
        request.hasMaxDistance = true;
        // Below 100 gives 99, and below 100.5 gives 101 - 1 = 100. An at-most limit needs no
        // rounding, since runMatch compares it as a double.
        const double limit = sqlite3_value_double(value);
        // Distances are whole numbers: below N means at most ceil(N) - 1.
        request.maxDistance = (plan & kPlanDistanceBelow) ? std::ceil(limit) - 1 : limit;
      }
    }
    if (plan & kPlanRowid)
      request.rowid = take();

    if (empty)
      return SQLITE_OK;
    // For a MATCH without langid the request keeps langid 0, which is also what Update stores for
    // a NULL langid.
    if (plan & kPlanMatch)
      return runMatch(request);
    return startScan(plan & kPlanRowid ? request.rowid : nullptr, hasLangid, request.langid);
  }

  int next()
  {
    if (m_match)
    {
      ++m_position;
      m_eof = m_position >= m_rows.size();
      return SQLITE_OK;
    }
    return step();
  }

  bool eof() const { return m_eof; }

  sqlite3_int64 rowid() const
  {
    if (m_match)
      return m_rows[m_position].id;
    return sqlite3_column_int64(m_stmt, kScanId);
  }

  void column(sqlite3_context* context, int column) const
  {
    if (m_match)
    {
      matchColumn(context, column);
      return;
    }
    // distance, score, matchlen and the hidden columns have no value without a MATCH and read as
    // NULL. Update depends on this for soundslike: an UPDATE that does not set it sees NULL.
    switch (column)
    {
      case kWord: sqlite3_result_value(context, sqlite3_column_value(m_stmt, kScanWord)); break;
      case kRank: sqlite3_result_value(context, sqlite3_column_value(m_stmt, kScanRank)); break;
      case kLangid: sqlite3_result_value(context, sqlite3_column_value(m_stmt, kScanLangid)); break;
      case kPhonehash: sqlite3_result_value(context, sqlite3_column_value(m_stmt, kScanK2)); break;
      default: sqlite3_result_null(context); break;
    }
  }

private:
  void matchColumn(sqlite3_context* context, int column) const
  {
    const MatchRow& row = m_rows[m_position];
    switch (column)
    {
      case kWord:
        sqlite3_result_text(context, row.word.data(), static_cast<int>(row.word.size()), SQLITE_TRANSIENT);
        break;
      case kRank: sqlite3_result_int(context, row.rank); break;
      case kDistance: sqlite3_result_int(context, row.distance); break;
      case kLangid: sqlite3_result_int(context, row.langid); break;
      case kScore: sqlite3_result_int(context, row.score); break;
      case kMatchlen: sqlite3_result_int(context, row.matchlen); break;
      case kPhonehash:
        sqlite3_result_text(context, row.k2.data(), static_cast<int>(row.k2.size()), SQLITE_TRANSIENT);
        break;
      // top and scope report the limits in force rather than the numbers asked for: top < 5 reads
      // as 4, and a scope of 0 reads as 1.
      case kTop: sqlite3_result_int64(context, m_top); break;
      case kScope: sqlite3_result_int64(context, m_scope); break;
      case kSrchcnt: sqlite3_result_int64(context, m_searchCount); break;
      default: sqlite3_result_null(context); break;
    }
  }

  void releaseStatement()
  {
    m_table.release(m_stmtSql, m_stmt);
    m_stmt = nullptr;
  }

  int step()
  {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
    {
      m_eof = false;
      return SQLITE_OK;
    }
    m_eof = true;
    return rc == SQLITE_DONE ? SQLITE_OK : m_table.failFromDb(rc);
  }

  int startScan(sqlite3_value* rowid, bool hasLangid, int langid)
  {
    m_stmtSql = kScanColumns + m_table.vocab();
    if (rowid)
      m_stmtSql += hasLangid ? " WHERE id=?1 AND langid=?2" : " WHERE id=?1";
    else if (hasLangid)
      m_stmtSql += " WHERE langid=?2";
    int rc = m_table.acquire(m_stmtSql, &m_stmt);
    if (rc != SQLITE_OK)
      return rc;
    if (rowid)
      sqlite3_bind_value(m_stmt, 1, rowid);
    if (hasLangid)
      sqlite3_bind_int(m_stmt, 2, langid);
    // xFilter has to leave the cursor on the first row, so the first step happens here.
    return step();
  }

  int runMatch(const MatchRequest& request)
  {
    m_match = true;
    m_top = std::max<sqlite3_int64>(0, request.top);
    m_scope = std::max<sqlite3_int64>(1, request.scope);
    m_searchCount = 0;
    if (!request.pattern || sqlite3_value_type(request.pattern) == SQLITE_NULL || m_top == 0)
      return SQLITE_OK;
    sqlite3_int64 onlyRowid = 0;
    if (request.rowid && !IntegerRowid(request.rowid, onlyRowid))
      return SQLITE_OK;

    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(request.pattern));
    const int bytes = sqlite3_value_bytes(request.pattern);
    if (!text)
      return SQLITE_NOMEM;
    std::string pattern = SpellfixText::SearchKey(text, SpellfixText::Utf8PrefixLength(text, bytes, kMaxKeyBytes));
    bool prefix = false;
    while (!pattern.empty() && pattern.back() == '*')
    {
      pattern.pop_back();
      prefix = true;
    }
    if (pattern.empty())
      return SQLITE_OK;
    // The hash is taken before the pattern is cut to kMaxMatchCharacters, because Update hashes
    // its uncut k1 the same way. Cutting first could give a long pattern a hash different from the
    // k2 stored for the same word.
    const std::string hash = SpellfixText::PhoneticHash(pattern);
    if (pattern.size() > static_cast<std::size_t>(kMaxMatchCharacters))
      pattern.resize(kMaxMatchCharacters);

    // Candidates share the first scope characters of the pattern's phonetic
    // hash, a range of the (langid, k2) index.
    const std::string low = hash.substr(0, static_cast<std::size_t>(std::min<sqlite3_int64>(m_scope, 64)));
    // Raising the last character gives the end of the prefix range: for a low of "BC" high is
    // "BD", which covers "BC", "BCA" and "BCZ". An empty hash gives the range from "" up to
    // "\x01", which holds the rows with an empty k2.
    std::string high = low;
    if (high.empty())
      high = "\x01";
    else
      high.back() = static_cast<char>(high.back() + 1);

    StatementUse candidates(m_table, "SELECT id, word, rank, k1 FROM " + m_table.vocab() +
                                         " WHERE langid=?1 AND k2>=?2 AND k2<?3");
    int rc = candidates.prepare();
    if (rc != SQLITE_OK)
      return rc;
    sqlite3_stmt* stmt = candidates.get();
    sqlite3_bind_int(stmt, 1, request.langid);
    // SQLITE_STATIC makes no copy: low and high must stay unchanged until the statement is
    // released. They are declared before candidates and so are destroyed after it.
    sqlite3_bind_text(stmt, 2, low.data(), static_cast<int>(low.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, high.data(), static_cast<int>(high.size()), SQLITE_STATIC);

    // A priority queue puts the greatest element on top, and with Nearer as its less-than that is
    // the farthest row. The queue therefore holds the best m_top rows so far, with the first one
    // to give up at hand.
    auto worseOnTop = [](const MatchRow& a, const MatchRow& b) { return Nearer(a, b); };
    std::priority_queue<MatchRow, std::vector<MatchRow>, decltype(worseOnTop)> best(worseOnTop);
    std::string key;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    {
      const sqlite3_int64 id = sqlite3_column_int64(stmt, 0);
      if (request.rowid && id != onlyRowid)
        continue;
      // Counts the rows that are measured, including those the distance limit rejects below, but
      // not those skipped for their rowid.
      ++m_searchCount;
      const auto* k1 = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
      const std::size_t k1Bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 3));
      key.assign(k1 ? k1 : "", std::min(k1Bytes, static_cast<std::size_t>(kMaxMatchCharacters)));
      MatchRow row;
      row.distance = SpellfixText::EditDistance(pattern, key, prefix, &row.keyMatchLength);
      // Rejected before the queue is consulted, so a row beyond the limit cannot take one of the
      // top places.
      if (request.hasMaxDistance && row.distance > request.maxDistance)
        continue;
      row.id = id;
      row.rank = sqlite3_column_int(stmt, 2);
      // A larger score is worse: distance 100 with rank 1 scores 100 + 32 - 1 = 131, and with rank
      // 1000 it scores 122. An int rank has at most 31 bits, so the score stays above the
      // distance.
      row.score = row.distance + 32 - RankBits(row.rank);
      if (static_cast<sqlite3_int64>(best.size()) >= m_top && !Nearer(row, best.top()))
        continue;
      const auto* word = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      row.word.assign(word ? word : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
      // A MATCH reports the hash of the pattern as phonehash, not the row's own k2; a scan reports
      // the stored k2.
      row.k2 = hash;
      row.langid = request.langid;
      best.push(std::move(row));
      if (static_cast<sqlite3_int64>(best.size()) > m_top)
        best.pop();
    }
    if (rc != SQLITE_DONE)
      return m_table.failFromDb(rc);

    m_rows.reserve(best.size());
    while (!best.empty())
    {
      m_rows.push_back(best.top());
      best.pop();
    }
    // The queue empties farthest first, so the rows have to be turned round to come out nearest
    // first.
    std::reverse(m_rows.begin(), m_rows.end());
    for (MatchRow& row : m_rows)
      row.matchlen = prefix ? WordCharactersCovering(row.word, row.keyMatchLength)
                            : static_cast<int>(SpellfixText::CountCharacters(row.word.data(), row.word.size()));
    m_eof = m_rows.empty();
    return SQLITE_OK;
  }

  Table& m_table;
  sqlite3_stmt* m_stmt = nullptr;
  std::string m_stmtSql;
  bool m_match = false;
  bool m_eof = true;
  std::vector<MatchRow> m_rows;
  std::size_t m_position = 0;
  sqlite3_int64 m_top = 0;
  sqlite3_int64 m_scope = 0;
  sqlite3_int64 m_searchCount = 0;
};

Table* AsTable(sqlite3_vtab* vtab) { return static_cast<Table*>(vtab); }
Cursor* AsCursor(sqlite3_vtab_cursor* cursor) { return static_cast<Cursor*>(cursor); }

int ReportException(sqlite3_vtab* vtab, const std::exception& e)
{
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return SQLITE_NOMEM;
  return AsTable(vtab)->fail(SQLITE_ERROR, e.what());
}

// Shared by xCreate and xConnect. argv[1] is the schema and argv[2] the table name; module
// arguments would start at argv[3], and none are accepted.
int Open(sqlite3* db, int argc, const char* const* argv, sqlite3_vtab** vtab, char** error, bool create)
{
  *vtab = nullptr;
  if (argc > 3)
  {
    *error = sqlite3_mprintf("unsupported spellfix1 argument: %s", argv[3]);
    return SQLITE_ERROR;
  }
  int rc = sqlite3_declare_vtab(db, kDeclaration);
  if (rc != SQLITE_OK)
    return rc;
  // Needed for statements such as INSERT OR REPLACE, whose conflict mode ConflictClause passes on
  // to the shadow table.
  sqlite3_vtab_config(db, SQLITE_VTAB_CONSTRAINT_SUPPORT, 1);
  try
  {
    auto* table = new Table(db, argv[1], argv[2]);
    if (create)
    {
      // Only xCreate makes the shadow table: connecting to an existing
      // database must never alter it.
      const std::string vocab = std::string(argv[2]) + "_vocab";
      rc = table->exec("CREATE TABLE IF NOT EXISTS " + table->vocab() +
                       "(id INTEGER PRIMARY KEY, rank INT, langid INT, word TEXT, k1 TEXT, k2 TEXT)");
      if (rc == SQLITE_OK)
        rc = table->exec("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier(argv[1]) + "." +
                         QuoteIdentifier(vocab + "_index_langid_k2") + " ON " + QuoteIdentifier(vocab) +
                         "(langid, k2)");
      // SQLite has not been given this table yet, so it will neither free zErrMsg nor call
      // xDisconnect. The message is copied for the caller, then both are released here.
      if (rc != SQLITE_OK)
      {
        *error = sqlite3_mprintf("%s", table->zErrMsg ? table->zErrMsg : sqlite3_errstr(rc));
        sqlite3_free(table->zErrMsg);
        table->zErrMsg = nullptr;
        delete table;
        return rc;
      }
    }
    *vtab = table;
    return SQLITE_OK;
  }
  catch (const std::bad_alloc&)
  {
    return SQLITE_NOMEM;
  }
  catch (const std::exception& e)
  {
    *error = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}

int xCreate(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** vtab, char** error)
{
  return Open(db, argc, argv, vtab, error, true);
}

int xConnect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** vtab, char** error)
{
  return Open(db, argc, argv, vtab, error, false);
}

int xBestIndex(sqlite3_vtab*, sqlite3_index_info* info)
{
  int slots[8];
  std::fill(std::begin(slots), std::end(slots), -1);
  bool unusableMatch = false;
  // Finds the slot of a plan bit: kPlanScope is 16, that is 1 << 4, and uses slot 4. The first
  // constraint of a kind keeps the slot; a repeated one is left for SQLite to check.
  auto claim = [&](int bit, int constraint) {
    int index = 0;
    while ((1 << index) != bit)
      ++index;
    if (slots[index] < 0)
      slots[index] = constraint;
  };
  for (int i = 0; i < info->nConstraint; ++i)
  {
    const auto& c = info->aConstraint[i];
    if (c.iColumn == kWord && c.op == SQLITE_INDEX_CONSTRAINT_MATCH && !c.usable)
      unusableMatch = true;
    if (!c.usable)
      continue;
    if (c.iColumn == kWord && c.op == SQLITE_INDEX_CONSTRAINT_MATCH)
      claim(kPlanMatch, i);
    else if (c.iColumn == kLangid && c.op == SQLITE_INDEX_CONSTRAINT_EQ)
      claim(kPlanLangid, i);
    else if (c.iColumn == kTop && (c.op == SQLITE_INDEX_CONSTRAINT_EQ || c.op == SQLITE_INDEX_CONSTRAINT_LE))
      claim(kPlanTop, i);
    else if (c.iColumn == kTop && c.op == SQLITE_INDEX_CONSTRAINT_LT)
      claim(kPlanTopBelow, i);
    else if (c.iColumn == kScope && (c.op == SQLITE_INDEX_CONSTRAINT_EQ || c.op == SQLITE_INDEX_CONSTRAINT_LE))
      claim(kPlanScope, i);
    else if (c.iColumn == kDistance && c.op == SQLITE_INDEX_CONSTRAINT_LT)
      claim(kPlanDistanceBelow, i);
    else if (c.iColumn == kDistance && c.op == SQLITE_INDEX_CONSTRAINT_LE)
      claim(kPlanDistanceAtMost, i);
    else if (c.iColumn < 0 && c.op == SQLITE_INDEX_CONSTRAINT_EQ)
      claim(kPlanRowid, i);
  }
  const bool match = slots[0] >= 0;
  if (!match)
  {
    // top, scope and distance only mean something to a MATCH; without one
    // SQLite compares them with the NULL columns itself.
    slots[2] = slots[3] = slots[4] = slots[5] = slots[6] = -1;
  }
  // The constraint dropped from a pair is not marked omit, so SQLite still tests it on the
  // returned rows.
  if (slots[2] >= 0)
    slots[3] = -1; // one top is enough
  if (slots[5] >= 0)
    slots[6] = -1;

  int plan = 0;
  int argument = 0;
  // Ascending slots fix the argument order Cursor::filter reads. With MATCH, langid and top the
  // plan is 1 + 2 + 4 = 7 and they become arguments 1, 2 and 3. omit lets SQLite skip its own
  // check, so filter must enforce what is claimed here.
  for (int index = 0; index < 8; ++index)
  {
    if (slots[index] < 0)
      continue;
    plan |= 1 << index;
    info->aConstraintUsage[slots[index]].argvIndex = ++argument;
    info->aConstraintUsage[slots[index]].omit = 1;
  }
  info->idxNum = plan;
  // What counts is the order of the costs: rowid lookup, MATCH, langid scan, full scan. A MATCH
  // that also has a rowid is still costed as a MATCH, because it reads the whole hash range and
  // skips the other ids.
  if (match)
  {
    info->estimatedCost = 10000;
    info->estimatedRows = kDefaultTop;
  }
  else if (plan & kPlanRowid)
  {
    // Item queries join the vocabulary on rowid: the direct lookup must win
    // over any scan so the planner drives the join from the other table.
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
  }
  else if (plan & kPlanLangid)
  {
    info->estimatedCost = 500000;
    info->estimatedRows = 500000;
  }
  else
  {
    info->estimatedCost = 1000000;
    info->estimatedRows = 1000000;
  }
  // A MATCH has to be claimed to be answered, as the module offers no function for SQLite to
  // evaluate it with. The enormous cost pushes the planner towards a join order in which the
  // pattern is known.
  if (unusableMatch && !match)
    info->estimatedCost = 1e99;
  return SQLITE_OK;
}

// Ends this connection to the table alone; the shadow table stays in the database. The Table
// destructor finalizes the cached statements.
int xDisconnect(sqlite3_vtab* vtab)
{
  delete AsTable(vtab);
  return SQLITE_OK;
}

int xDestroy(sqlite3_vtab* vtab)
{
  Table* table = AsTable(vtab);
  table->finalizeAll();
  const int rc = table->exec("DROP TABLE IF EXISTS " + table->vocab());
  if (rc != SQLITE_OK)
    return rc; // the virtual table stays: SQLite keeps it when the drop fails
  delete table;
  return SQLITE_OK;
}

int xOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** cursor)
{
  try
  {
    *cursor = new Cursor(*AsTable(vtab));
    return SQLITE_OK;
  }
  catch (const std::bad_alloc&)
  {
    return SQLITE_NOMEM;
  }
}

int xClose(sqlite3_vtab_cursor* cursor)
{
  delete AsCursor(cursor);
  return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor* cursor, int idxNum, const char*, int argc, sqlite3_value** argv)
{
  // runMatch builds strings and a queue and can throw, and an exception must not cross SQLite's C
  // frames.
  try
  {
    return AsCursor(cursor)->filter(idxNum, argc, argv);
  }
  catch (const std::exception& e)
  {
    return ReportException(cursor->pVtab, e);
  }
}

int xNext(sqlite3_vtab_cursor* cursor) { return AsCursor(cursor)->next(); }
int xEof(sqlite3_vtab_cursor* cursor) { return AsCursor(cursor)->eof() ? 1 : 0; }

int xColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column)
{
  AsCursor(cursor)->column(context, column);
  return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid)
{
  *rowid = AsCursor(cursor)->rowid();
  return SQLITE_OK;
}

const char* ConflictClause(sqlite3* db)
{
  switch (sqlite3_vtab_on_conflict(db))
  {
    case SQLITE_REPLACE: return " OR REPLACE";
    case SQLITE_IGNORE: return " OR IGNORE";
    default: return ""; // ABORT, FAIL and ROLLBACK are carried out by the outer statement
  }
}

// Reached by writing a command with a NULL word, as in INSERT INTO t(command) VALUES('reset'); the
// shadow table is not touched.
int RunCommand(Table& table, sqlite3_value* command)
{
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(command));
  const std::string value = text ? text : "";
  if (value == "reset")
    return SQLITE_OK; // nothing is cached between statements
  return table.fail(SQLITE_ERROR, "unknown value for " + table.name() + ".command: \"" + value + "\"");
}

// Follows SQLite's xUpdate convention: one argument deletes the row argv[0]; otherwise a NULL
// argv[0] inserts, and another value is the old rowid of an update. argv[1] is the new rowid, and
// the column values start at argv[2] in the order of Column.
int Update(Table& table, int argc, sqlite3_value** argv, sqlite3_int64* rowid)
{
  sqlite3* db = table.db();
  if (argc == 1)
  {
    StatementUse remove(table, "DELETE FROM " + table.vocab() + " WHERE id=?1");
    int rc = remove.prepare();
    if (rc != SQLITE_OK)
      return rc;
    sqlite3_bind_value(remove.get(), 1, argv[0]);
    return remove.run();
  }

  sqlite3_value** columns = argv + 2;
  if (sqlite3_value_type(columns[kWord]) == SQLITE_NULL)
  {
    if (sqlite3_value_type(columns[kCommand]) != SQLITE_NULL)
      return RunCommand(table, columns[kCommand]);
    return table.fail(SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: " + table.name() + ".word");
  }

  const auto* word = reinterpret_cast<const char*>(sqlite3_value_text(columns[kWord]));
  const int wordBytes = sqlite3_value_bytes(columns[kWord]);
  if (!word)
    return SQLITE_NOMEM;
  // Both keys come from at most kMaxKeyBytes of the word, the same cut runMatch applies to the
  // pattern, while the word itself is stored whole. Changing one side alone would make stored keys
  // and patterns disagree.
  const std::size_t keyBytes = SpellfixText::Utf8PrefixLength(word, wordBytes, kMaxKeyBytes);
  const std::string k1 = SpellfixText::SearchKey(word, keyBytes);
  // A given soundslike replaces the word as the source of k2, so the word is found under that
  // sound; k1, and with it the distance, still comes from the real spelling.
  const bool soundsLike = sqlite3_value_type(columns[kSoundslike]) != SQLITE_NULL;
  std::string k2;
  if (soundsLike)
  {
    const auto* alike = reinterpret_cast<const char*>(sqlite3_value_text(columns[kSoundslike]));
    if (!alike)
      return SQLITE_NOMEM;
    const int alikeBytes = sqlite3_value_bytes(columns[kSoundslike]);
    const std::size_t alikeKeyBytes = SpellfixText::Utf8PrefixLength(alike, alikeBytes, kMaxKeyBytes);
    k2 = SpellfixText::PhoneticHash(std::string(alike, alikeKeyBytes));
  }
  else
    k2 = SpellfixText::PhoneticHash(k1);
  const int rank = sqlite3_value_type(columns[kRank]) == SQLITE_NULL ? kDefaultRank : sqlite3_value_int(columns[kRank]);
  const int langid = sqlite3_value_int(columns[kLangid]);

  const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
  // Both statements share one parameter numbering. SQLite evaluates the right-hand sides of SET on
  // the old row, so word IS ?4 compares the stored word with the new one even though word is
  // assigned in the same statement.
  std::string sql;
  if (insert)
    sql = std::string("INSERT") + ConflictClause(db) + " INTO " + table.vocab() +
          "(id, rank, langid, word, k1, k2) VALUES(?1, ?2, ?3, ?4, ?5, ?7)";
  else
    // An update that names no new spelling keeps the stored phonetic key, so
    // changing only the rank does not lose an earlier soundslike.
    sql = std::string("UPDATE") + ConflictClause(db) + " " + table.vocab() +
          " SET id=?1, rank=?2, langid=?3, word=?4, k1=?5,"
          " k2=CASE WHEN ?6 AND word IS ?4 THEN k2 ELSE ?7 END WHERE id=?8";
  StatementUse write(table, sql);
  int rc = write.prepare();
  if (rc != SQLITE_OK)
    return rc;
  sqlite3_stmt* stmt = write.get();
  // An insert without a rowid binds NULL, which makes SQLite choose the id of an INTEGER PRIMARY
  // KEY. An update without a new rowid keeps the old one.
  sqlite3_value* newRowid = sqlite3_value_type(argv[1]) == SQLITE_NULL && !insert ? argv[0] : argv[1];
  sqlite3_bind_value(stmt, 1, newRowid);
  sqlite3_bind_int(stmt, 2, rank);
  sqlite3_bind_int(stmt, 3, langid);
  sqlite3_bind_text(stmt, 4, word, wordBytes, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 5, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
  // The INSERT text has no ?8 and does not use ?6, so these are bound for an update alone.
  if (!insert)
  {
    sqlite3_bind_int(stmt, 6, soundsLike ? 0 : 1);
    sqlite3_bind_value(stmt, 8, argv[0]);
  }
  sqlite3_bind_text(stmt, 7, k2.data(), static_cast<int>(k2.size()), SQLITE_STATIC);
  rc = write.run();
  if (rc != SQLITE_OK)
    return rc;
  if (insert)
    *rowid = sqlite3_value_type(argv[1]) == SQLITE_NULL ? sqlite3_last_insert_rowid(db) : sqlite3_value_int64(argv[1]);
  return SQLITE_OK;
}

int xUpdate(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid)
{
  try
  {
    return Update(*AsTable(vtab), argc, argv, rowid);
  }
  catch (const std::exception& e)
  {
    return ReportException(vtab, e);
  }
}

int xRename(sqlite3_vtab* vtab, const char* newName)
{
  Table* table = AsTable(vtab);
  try
  {
    table->finalizeAll();
    const int rc = table->exec("ALTER TABLE " + table->vocab() + " RENAME TO " +
                               QuoteIdentifier(std::string(newName) + "_vocab"));
    // m_name changes after the shadow table has its new name; if the rename fails, vocab() still
    // gives the old name, under which the table still exists.
    if (rc == SQLITE_OK)
      table->rename(newName);
    return rc;
  }
  catch (const std::exception& e)
  {
    return ReportException(vtab, e);
  }
}

// Marks the table with the _vocab suffix as a shadow table, which lets SQLite refuse direct writes
// to it when a connection is in defensive mode.
int xShadowName(const char* suffix) { return std::string(suffix) == "vocab" ? 1 : 0; }

sqlite3_module MakeModule()
{
  // Callbacks not set here stay null. No transaction callbacks are needed, since the content lives
  // in an ordinary table that commits and rolls back with the connection. iVersion must be at
  // least 3 for SQLite to look at xShadowName.
  sqlite3_module module = {};
  module.iVersion = 3;
  module.xCreate = xCreate;
  module.xConnect = xConnect;
  module.xBestIndex = xBestIndex;
  module.xDisconnect = xDisconnect;
  module.xDestroy = xDestroy;
  module.xOpen = xOpen;
  module.xClose = xClose;
  module.xFilter = xFilter;
  module.xNext = xNext;
  module.xEof = xEof;
  module.xColumn = xColumn;
  module.xRowid = xRowid;
  module.xUpdate = xUpdate;
  module.xRename = xRename;
  module.xShadowName = xShadowName;
  return module;
}

// SQLite keeps the pointer rather than a copy, so the module needs static storage that outlives
// the connections.
const sqlite3_module g_module = MakeModule();
} // namespace

const sqlite3_module* Module() { return &g_module; }
} // namespace SpellfixTable
