#pragma once
// A node of a query's condition tree: a leaf (one condition on one field) or a
// composite (children joined by "and" or "or"). Rules serialise as "Rule"
// elements and drive an emitter through emit().
//
// A tree that the parsers build holds no empty child and no cycle, and its
// depth is bounded (RecursiveDescentParser::kMaxGroupDepth). Trees built by
// other code are checked by CheckTree before they are emitted or serialised.

#include <string>

#include "Library/MediaWizard/QueryFwd.h"
#include "Serializable.h"

class Database;

class Rule : public Serializable
{
public:
  Rule() = default;
  Rule(const Rule&) = default;
  Rule& operator=(const Rule&) = default;
  ~Rule() override;

  virtual void emit(QueryEmitter& emitter) = 0;
  // Whether emitting the rule writes anything: a leaf always does, a
  // composite when one of its children does.
  virtual bool hasCondition() const = 0;

  // One request argument as a condition: a leaf, or an "or" composite of
  // leaves when the value lists several. Throws std::runtime_error with
  // "Invalid field function: ", "Invalid field used: ", "Invalid operator to
  // use with tags", "Invalid operator to use with title" or "Invalid value
  // used: " when the argument cannot be a condition. With resolveTags, tag
  // names become tag ids (missing tags are created with createMissingTags);
  // database errors of that step pass through.
  static RulePtr ParseRule(const Database& db, const std::string& name, const std::string& value, bool resolveTags,
                           int leafType, bool createMissingTags);
  // A section's stored filter ("a=1|b=2&c=3": "|" inside "&"): an "and"
  // composite of one "or" composite per "&" piece. Pieces that are not
  // name=value are skipped; errors of ParseRule pass through.
  static RulePtr ParseFilter(const Database& db, const std::string& filter);

  // Throws std::runtime_error when the tree under rule holds a composite
  // that contains itself, or is nested more than kMaxTreeDepth deep (empty
  // children are allowed: they emit nothing).
  static void CheckTree(const RulePtr& rule);
  static const int kMaxTreeDepth = 256;
};
