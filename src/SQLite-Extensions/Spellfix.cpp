/*
 * Registers the spellfix1 virtual-table module and the SQL functions beside it on one connection.
 * The SQL bodies fetch their text through TextArgument, which sets the SQL result itself when it
 * gives up, hand the work to SpellfixText or EditCostModel, and turn C++ exceptions into SQL
 * errors, because an exception must not unwind through SQLite's C code. The editdist3
 * registrations share one cost model per connection; the other functions keep no state.
 */
#include "SQLite-Extensions/Spellfix.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "SQLite-Extensions/EditCostModel.h"
#include "SQLite-Extensions/SpellfixTable.h"
#include "SQLite-Extensions/SpellfixText.h"

namespace
{
void ResultText(sqlite3_context* context, const std::string& text)
{
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning; callers pass temporaries that
  // are gone right after the call.
  sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void ResultException(sqlite3_context* context, const std::exception& e)
{
  if (dynamic_cast<const std::bad_alloc*>(&e))
    sqlite3_result_error_nomem(context);
  else
    sqlite3_result_error(context, e.what(), -1);
}

// The text of an argument, or false (result set to NULL or out of memory)
// when there is none.
bool TextArgument(sqlite3_context* context, sqlite3_value* value, std::string& text)
{
  if (sqlite3_value_type(value) == SQLITE_NULL)
  {
    sqlite3_result_null(context);
    return false;
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!data)
  {
    sqlite3_result_error_nomem(context);
    return false;
  }
  // The byte count is read after sqlite3_value_text, since that call may convert the value and
  // change its length. Using the count rather than stopping at a zero byte keeps embedded zeros.
  text.assign(data, static_cast<std::size_t>(sqlite3_value_bytes(value)));
  return true;
}

void TranslitFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
  try
  {
    std::string text;
    if (TextArgument(context, argv[0], text))
      ResultText(context, SpellfixText::Transliterate(text));
  }
  catch (const std::exception& e)
  {
    ResultException(context, e);
  }
}

void EditdistFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
  try
  {
    std::string a;
    std::string b;
    if (!TextArgument(context, argv[0], a) || !TextArgument(context, argv[1], b))
      return;
    // The limit is checked on the raw input, before SearchKey and EditDistance spend time on it;
    // exactly kSpellfixMaxEditCharacters characters still pass.
    if (SpellfixText::CountCharacters(a.data(), a.size()) > kSpellfixMaxEditCharacters ||
        SpellfixText::CountCharacters(b.data(), b.size()) > kSpellfixMaxEditCharacters)
    {
      sqlite3_result_null(context);
      return;
    }
    std::string pattern = SpellfixText::SearchKey(a);
    bool prefix = false;
    // A run of trailing stars counts as one: a key of "ab**" becomes "ab" with prefix set.
    while (!pattern.empty() && pattern.back() == '*')
    {
      pattern.pop_back();
      prefix = true;
    }
    sqlite3_result_int(context, SpellfixText::EditDistance(pattern, SpellfixText::SearchKey(b), prefix));
  }
  catch (const std::exception& e)
  {
    ResultException(context, e);
  }
}

void PhonehashFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
  try
  {
    std::string text;
    if (TextArgument(context, argv[0], text))
      ResultText(context, SpellfixText::PhoneticHash(text));
  }
  catch (const std::exception& e)
  {
    ResultException(context, e);
  }
}

void ScriptcodeFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
  std::string text;
  try
  {
    if (TextArgument(context, argv[0], text))
      sqlite3_result_int(context, SpellfixText::ScriptCode(text.data(), text.size()));
  }
  catch (const std::exception& e)
  {
    ResultException(context, e);
  }
}

// Each registration of editdist3 holds one reference to its connection's
// cost model; SQLite drops a registration's reference when it replaces the
// function or closes the connection.
using CostModelRef = std::shared_ptr<EditCostModel>;

void ReleaseCostModel(void* ref) { delete static_cast<CostModelRef*>(ref); }

void Editdist3Function(sqlite3_context* context, int argc, sqlite3_value** argv)
{
  try
  {
    // The user data is the registration's own CostModelRef on the heap. The one-, two- and
    // three-argument forms point at the same model, so a table loaded through editdist3('table')
    // affects later distance calls on that connection.
    EditCostModel& model = **static_cast<CostModelRef*>(sqlite3_user_data(context));
    if (argc == 1)
    {
      std::string table;
      if (TextArgument(context, argv[0], table))
      {
        model.load(sqlite3_context_db_handle(context), table);
        sqlite3_result_null(context);
      }
      return;
    }
    std::string a;
    std::string b;
    if (!TextArgument(context, argv[0], a) || !TextArgument(context, argv[1], b))
      return;
    const int langid = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
    const int distance = model.distance(a, b, langid);
    if (distance < 0)
      sqlite3_result_null(context);
    else
      sqlite3_result_int(context, distance);
  }
  catch (const std::exception& e)
  {
    ResultException(context, e);
  }
}

int RegisterPure(sqlite3* db, const char* name, int argc, void (*function)(sqlite3_context*, int, sqlite3_value**))
{
  // SQLITE_DETERMINISTIC lets SQLite factor out repeated calls and use the function in indexes, so
  // a function registered here must depend on its arguments alone. editdist3 is registered without
  // the flag, as its answer also depends on the loaded cost table.
  return sqlite3_create_function(db, name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 function, nullptr, nullptr);
}
} // namespace

extern "C" int sqlite3_spellfix_init(sqlite3* db, char** pzErrMsg, const sqlite3_api_routines* /*pApi*/)
{
  int rc = sqlite3_create_module_v2(db, "spellfix1", SpellfixTable::Module(), nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = RegisterPure(db, "spellfix1_translit", 1, TranslitFunction);
  if (rc == SQLITE_OK)
    rc = RegisterPure(db, "spellfix1_editdist", 2, EditdistFunction);
  if (rc == SQLITE_OK)
    rc = RegisterPure(db, "spellfix1_phonehash", 1, PhonehashFunction);
  if (rc == SQLITE_OK)
    rc = RegisterPure(db, "spellfix1_scriptcode", 1, ScriptcodeFunction);
  try
  {
    const auto model = std::make_shared<EditCostModel>();
    // SQLite calls ReleaseCostModel even when this registration fails, so the new CostModelRef has
    // an owner from the moment of the call. The local model reference goes away at the end of the
    // block, leaving the registrations as the owners.
    for (int argc = 1; rc == SQLITE_OK && argc <= 3; ++argc)
      rc = sqlite3_create_function_v2(db, "editdist3", argc, SQLITE_UTF8, new CostModelRef(model), Editdist3Function,
                                      nullptr, nullptr, ReleaseCostModel);
  }
  catch (const std::bad_alloc&)
  {
    rc = SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK && pzErrMsg)
    *pzErrMsg = sqlite3_mprintf("cannot register spellfix1: %s", sqlite3_errstr(rc));
  return rc;
}
