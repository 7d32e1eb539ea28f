/*
 * Computes the cheapest way to turn one text into another, where single characters and whole
 * strings can have costs of their own per language. load reads the rules from a table and addRule
 * sorts each into a general cost or an indexed rule. distance then picks a language's rules and
 * fills a table of costs over all pairs of prefixes. The rules are replaced only after a complete
 * read, so a failed load leaves the earlier ones in use.
 */
#include "SQLite-Extensions/EditCostModel.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "SQLite-Extensions/SpellfixText.h"

namespace
{
// The length is tested first, so a part that runs past the end does not match and a matched rule
// never leads outside the cost table. An empty part matches at any position up to the end, which
// is how a rule with an empty target deletes.
bool MatchesAt(const std::u32string& text, std::size_t at, const std::u32string& part)
{
  return at + part.size() <= text.size() && text.compare(at, part.size(), part) == 0;
}
} // namespace

void EditCostModel::addRule(Language& language, Rule rule)
{
  // "?" stands for any character only when it is the whole side and the other side is "?" or
  // empty. A rule from "?" to "a" is kept as a literal question mark.
  const std::u32string any = U"?";
  if (rule.from == any && rule.to == any)
    language.substituteCost = rule.cost;
  else if (rule.from == any && rule.to.empty())
    language.deleteCost = rule.cost;
  else if (rule.from.empty() && rule.to == any)
    language.insertCost = rule.cost;
  else if (rule.from.empty() && rule.to.empty())
    return;
  else
  {
    // Taken before the rule is appended, so it is the rule's place in the vector. The branches
    // above have dealt with two empty sides, so the first character read below exists.
    const std::size_t index = language.rules.size();
    if (rule.from.empty())
      language.insertionsByTo[rule.to[0]].push_back(index);
    else
      language.byFrom[rule.from[0]].push_back(index);
    language.rules.push_back(std::move(rule));
  }
}

void EditCostModel::load(sqlite3* db, const std::string& table)
{
  const std::string sql = "SELECT iLang, cFrom, cTo, iCost FROM " + SpellfixText::QuoteIdentifier(table);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
  {
    // Copied before the statement is finalized, since later calls on the connection can replace
    // the message.
    std::string reason = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    throw std::runtime_error("cannot read edit cost table " + table + ": " + reason);
  }
  std::map<int, Language> languages;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
  {
    const int cost = sqlite3_column_int(stmt, 3);
    const int fromBytes = sqlite3_column_bytes(stmt, 1);
    const int toBytes = sqlite3_column_bytes(stmt, 2);
    if (cost < 0 || static_cast<std::size_t>(fromBytes) > kMaxRuleBytes ||
        static_cast<std::size_t>(toBytes) > kMaxRuleBytes)
      continue;
    Rule rule;
    const auto* from = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const auto* to = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    // A NULL is read as empty text, so a row with a NULL cFrom becomes an insertion.
    rule.from = SpellfixText::DecodeUtf8(from ? from : "", from ? sqlite3_column_bytes(stmt, 1) : 0);
    rule.to = SpellfixText::DecodeUtf8(to ? to : "", to ? sqlite3_column_bytes(stmt, 2) : 0);
    // The cap keeps sums within int: each step uses up at least one character, so two texts of
    // 1024 take at most 2048 steps, or 20,480,000 at 10000 each.
    rule.cost = std::min(cost, kMaxCost);
    // The first row of a language creates it with the default costs, which stay for whatever its
    // rows do not set.
    addRule(languages[sqlite3_column_int(stmt, 0)], std::move(rule));
  }
  std::string reason = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE)
    throw std::runtime_error("cannot read edit cost table " + table + ": " + reason);
  m_languages.swap(languages);
}

// Tries langid, then language 0, then the built-in costs. The reference holds only until the next
// load.
const EditCostModel::Language& EditCostModel::language(int langid) const
{
  auto it = m_languages.find(langid);
  if (it == m_languages.end())
    it = m_languages.find(0);
  return it == m_languages.end() ? m_defaults : it->second;
}

int EditCostModel::distance(const std::string& fromText, const std::string& toText, int langid) const
{
  const std::u32string a = SpellfixText::DecodeUtf8(fromText);
  const std::u32string b = SpellfixText::DecodeUtf8(toText);
  if (a.size() > kMaxCharacters || b.size() > kMaxCharacters)
    return -1;
  const Language& lang = language(langid);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t width = m + 1;
  // Rules may span several characters, so each cell relaxes the cells ahead
  // of it; the whole table is kept.
  constexpr int kUnreached = std::numeric_limits<int>::max();
  std::vector<int> d((n + 1) * width, kUnreached);
  auto relax = [&](std::size_t i, std::size_t j, int cost) {
    int& cell = d[i * width + j];
    cell = std::min(cell, cost);
  };
  d[0] = 0;
  // Every step leads to a later row, or further right in the same row, so a cell is final when the
  // loops reach it.
  for (std::size_t i = 0; i <= n; ++i)
  {
    for (std::size_t j = 0; j <= m; ++j)
    {
      const int here = d[i * width + j];
      if (here == kUnreached)
        continue;
      if (i < n)
        relax(i + 1, j, here + lang.deleteCost);
      if (j < m)
        relax(i, j + 1, here + lang.insertCost);
      if (i < n && j < m)
        relax(i + 1, j + 1, here + (a[i] == b[j] ? 0 : lang.substituteCost));
      // With a rule from "ph" to "f" at cost 20, "pho" to "fo" goes from cell (0,0) to (2,1) at
      // 20, and the equal "o" carries 20 to the end. Default costs alone would give 150 + 100 =
      // 250.
      if (i < n)
      {
        auto it = lang.byFrom.find(a[i]);
        if (it != lang.byFrom.end())
          for (std::size_t index : it->second)
          {
            const Rule& rule = lang.rules[index];
            if (MatchesAt(a, i, rule.from) && MatchesAt(b, j, rule.to))
              relax(i + rule.from.size(), j + rule.to.size(), here + rule.cost);
          }
      }
      if (j < m)
      {
        auto it = lang.insertionsByTo.find(b[j]);
        if (it != lang.insertionsByTo.end())
          for (std::size_t index : it->second)
          {
            const Rule& rule = lang.rules[index];
            if (MatchesAt(b, j, rule.to))
              relax(i, j + rule.to.size(), here + rule.cost);
          }
      }
    }
  }
  return d[n * width + m];
}
