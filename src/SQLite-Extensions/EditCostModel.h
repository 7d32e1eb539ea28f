#pragma once
// Weighted edit distance behind the editdist3 SQL function. Costs come per
// language from a cost table (columns iLang, cFrom, cTo, iCost) loaded with
// editdist3('table'); without one an insertion or deletion costs 100 and a
// substitution 150.

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

class EditCostModel
{
public:
  static constexpr int kDefaultInsertCost = 100;
  static constexpr int kDefaultDeleteCost = 100;
  static constexpr int kDefaultSubstituteCost = 150;
  // Texts over this many characters are not measured: the table of the
  // distance grows with the product of both lengths.
  static constexpr std::size_t kMaxCharacters = 1024;
  // Longest cFrom or cTo of a rule, in bytes; longer rules are skipped.
  static constexpr std::size_t kMaxRuleBytes = 100;
  static constexpr int kMaxCost = 10000;

  // Replaces every rule with those of the table. On failure (no such table,
  // wrong columns) throws std::runtime_error and keeps the previous rules.
  void load(sqlite3* db, const std::string& table);

  // Cost of turning from into to (UTF-8) with the rules of language langid
  // (language 0 when langid has none), or -1 when a text is too long.
  int distance(const std::string& from, const std::string& to, int langid) const;

private:
  struct Rule
  {
    std::u32string from;
    std::u32string to;
    int cost = 0;
  };
  struct Language
  {
    int insertCost = kDefaultInsertCost;
    int deleteCost = kDefaultDeleteCost;
    int substituteCost = kDefaultSubstituteCost;
    std::vector<Rule> rules;
    // Rule indexes by the first character of cFrom; rules with an empty
    // cFrom (insertions) by the first character of cTo.
    std::unordered_map<char32_t, std::vector<std::size_t>> byFrom;
    std::unordered_map<char32_t, std::vector<std::size_t>> insertionsByTo;
  };

  const Language& language(int langid) const;
  static void addRule(Language& language, Rule rule);

  std::map<int, Language> m_languages;
  Language m_defaults;
};
