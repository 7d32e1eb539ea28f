/*
 * Checks the weighted edit distance between two texts, first with the built-in costs and then with
 * rules loaded from an SQL table. Each rule row gives a language, a source text, a target text and
 * a cost; the loading tests fill such a table in a scratch database, load it and judge the rules
 * by the distances that result.
 */
#include <gtest/gtest.h>

#include <string>

#include "SQLite-Extensions/EditCostModel.h"
#include "tests/SQLite-Extensions/SqlTestDatabase.h"

using zarn_test::SqlTestDatabase;

TEST(EditCostModelTest, DefaultCosts)
{
  EditCostModel model;
  const struct
  {
    std::string from;
    std::string to;
    int expected;
  } cases[] = {
      {"", "", 0},
      {"abc", "abc", 0},
      {"abc", "abd", EditCostModel::kDefaultSubstituteCost},
      {"abc", "ab", EditCostModel::kDefaultDeleteCost},
      {"ab", "abc", EditCostModel::kDefaultInsertCost},
      {"caf\xC3\xA9", "cafe", EditCostModel::kDefaultSubstituteCost}, // one character, not two bytes
      {"\xFF\xFE", "\xFF\xFE", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, model.distance(c.from, c.to, 0)) << c.from << " -> " << c.to;
  // One character over the limit gives -1 instead of a distance; exactly at the limit still works.
  EXPECT_EQ(-1, model.distance(std::string(EditCostModel::kMaxCharacters + 1, 'a'), "a", 0));
  EXPECT_EQ(0, model.distance(std::string(EditCostModel::kMaxCharacters, 'a'),
                              std::string(EditCostModel::kMaxCharacters, 'a'), 0));
}

TEST(EditCostModelTest, RulesSpanSeveralCharactersAndSkipBadRows)
{
  SqlTestDatabase db;
  db.exec("CREATE TABLE costs(iLang INT, cFrom TEXT, cTo TEXT, iCost INT)");
  db.exec("INSERT INTO costs VALUES(0, 'ks', 'x', 5), (0, '?', '', 40), (0, 'q', 'k', -1), "
          "(0, '" + std::string(200, 'a') + "', 'b', 1), (0, 'z', 'y', 50000), (0, '', '', 3), (0, NULL, 'e', 7)");
  EditCostModel model;
  model.load(db.handle(), "costs");
  // The 'ks' to 'x' rule is applied as one step of cost 5; the letters around it match at no cost.
  EXPECT_EQ(5, model.distance("saks", "sax", 0));
  EXPECT_EQ(40, model.distance("abc", "ab", 0)) << "'?' to '' sets the deletion cost";
  // Deleting (40) and inserting (100) beats a substitution once deletion is cheap.
  EXPECT_EQ(140, model.distance("q", "k", 0)) << "negative costs are skipped";
  EXPECT_EQ(140, model.distance("z", "y", 0)) << "costs are capped, the default is cheaper";
  EXPECT_EQ(7, model.distance("ab", "aeb", 0)) << "a NULL cFrom is an insertion";
}

TEST(EditCostModelTest, LoadFailureKeepsRulesAndTellsWhy)
{
  SqlTestDatabase db;
  db.exec("CREATE TABLE costs(iLang INT, cFrom TEXT, cTo TEXT, iCost INT)");
  db.exec("INSERT INTO costs VALUES(0, 'a', 'b', 1)");
  db.exec("CREATE TABLE wrong(x INT)");
  EditCostModel model;
  model.load(db.handle(), "costs");
  // The table exists but lacks the cost columns, so the load throws as it does for a table that is
  // missing.
  EXPECT_THROW(model.load(db.handle(), "wrong"), std::runtime_error);
  EXPECT_THROW(model.load(db.handle(), "missing\"table"), std::runtime_error);
  // A cost of 1 can only come from the row loaded first, so neither failed load emptied or
  // replaced the rules.
  EXPECT_EQ(1, model.distance("a", "b", 0));
}
