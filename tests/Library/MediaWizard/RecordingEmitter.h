/*
 * Stands in for a real emitter and keeps a log instead of producing text, so a test can check
 * which calls Query::emit makes and in what order. Each emit method appends one line to a shared
 * list, and emitRule also keeps the rule itself.
 */
#pragma once
// An emitter that records the calls Query::emit makes, one text per call.

#include <string>
#include <vector>

#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MediaWizard/RuleLeaf.h"

namespace zarn_test
{
class RecordingEmitter : public QueryEmitter
{
public:
  RecordingEmitter() : QueryEmitter(QuerySchemaPtr()) {}

  // The getters return empty strings because the outcome is read from calls.
  std::string getCondition() override { return std::string(); }
  std::string getOrder() override { return std::string(); }
  std::string getLimit() override { return std::string(); }
  std::string getOffset() override { return std::string(); }
  std::string getGroup() override { return std::string(); }
  void emitSource(int source) override { calls.push_back("source " + std::to_string(source)); }
  void emitMediaType(int type) override { calls.push_back("mediaType " + std::to_string(type)); }
  void emitMatchStart(const RuleMatch& m) override { calls.push_back("start " + std::to_string(m.value)); }
  void emitMatchEnd(const RuleMatch& m) override { calls.push_back("end " + std::to_string(m.value)); }
  // Logs only a leaf's value; any other rule shows as "?". The nth "rule" line belongs to the nth
  // entry of emittedRules.
  void emitRule(const RulePtr& rule) override
  {
    auto leaf = std::dynamic_pointer_cast<RuleLeaf>(rule);
    calls.push_back("rule " + (leaf ? leaf->value : std::string("?")));
    emittedRules.push_back(rule);
  }
  void emitRuleCombiner(const RuleMatch& m) override { calls.push_back("combiner " + std::to_string(m.value)); }
  void emitOrders(const std::vector<QueryOrderPtr>& orders) override
  {
    calls.push_back("orders " + std::to_string(orders.size()));
  }
  // The skip passed along is left out of the log; only emitSkip records one.
  void emitLimits(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr&) override
  {
    calls.push_back("limits " + std::to_string(limits.size()));
  }
  void emitGroups(const std::vector<QueryGroupPtr>& groups) override
  {
    calls.push_back("groups " + std::to_string(groups.size()));
  }
  void emitSkip(const QuerySkipPtr& skip) override { calls.push_back(skip ? "skip" : "no skip"); }
  void process() override { calls.push_back("process"); }

  // Make the base class's protected members readable for tests.
  int sourceType() const { return m_sourceType; }
  int resultType() const { return m_resultType; }

  std::vector<std::string> calls;
  // Shared pointers, so tests can compare identity and the rules outlive the query.
  std::vector<RulePtr> emittedRules;
};
} // namespace zarn_test
