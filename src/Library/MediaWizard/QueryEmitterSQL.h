#pragma once
// Emits a library query as the SQL fragments the metadata item finders take:
// a where-clause body (getCondition, with a trailing blank when not empty)
// and the " order by ...", " limit n", " offset n" and " group by ..."
// clauses. The condition names the query's items "metadata_items" and
// related items through the aliases parents, grandparents, children and
// grandchildren (with "_settings" for their per-account settings), which
// MetadataItem::AddJoins joins.
//
// Values never reach the SQL text unchecked: numbers are checked to be
// numbers, texts and times are single-quoted with their quotes doubled, LIKE
// patterns are escaped, and tag names and ids are quoted. Every failure is a
// std::runtime_error with a fixed prefix ("Invalid field for column: ",
// "Invalid operator: ", "Invalid field type: ", "Invalid field for tag: ",
// "Unknown unit: ", "Invalid numeric value: ", "Invalid time value: ");
// the failing condition writes nothing.
//
// Relative times ("-30d", "+2h", "now") are measured from one instant per
// emitter, read on first use, so every condition of a query sees the same
// "now".

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "Library/MediaWizard/FieldFunction.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MediaWizard/RuleOperator.h"

class RuleLeaf;

class QueryEmitterSQL : public QueryEmitter
{
public:
  QueryEmitterSQL(int accountID, const QuerySchemaPtr& schema);
  ~QueryEmitterSQL() override;

  std::string getCondition() override { return m_condition; }
  std::string getOrder() override { return m_order; }
  std::string getLimit() override { return m_limit; }
  std::string getOffset() override { return m_offset; }
  std::string getGroup() override { return m_group; }
  void emitSource(int source) override { m_source = source; }
  void emitMediaType(int mediaType) override { m_mediaType = mediaType; }
  void emitMatchStart(const RuleMatch& match) override;
  void emitMatchEnd(const RuleMatch& match) override;
  void emitRule(const RulePtr& rule) override;
  void emitRuleCombiner(const RuleMatch& match) override;
  void emitOrders(const std::vector<QueryOrderPtr>& orders) override;
  void emitLimits(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr& skip) override;
  void emitGroups(const std::vector<QueryGroupPtr>& groups) override;
  void emitSkip(const QuerySkipPtr& skip) override;
  void process() override;

  // The table or alias holding the items of a metadata type (-1: the
  // source type) under the result type.
  std::string computeTable(int type) const;
  // The column expression of a field; sets columnType. Empty for a tag field
  // tested without a function (the value carries the whole test).
  std::string computeColumn(int field, QueryEmitterColumnType::Enum& columnType, int type,
                            FieldFunction::Enum fieldFunction) const;
  static std::string ComputeOperator(const RuleOperator& op);
  std::string computeValue(const RuleLeaf* leaf, const RuleOperator& op, QueryEmitterColumnType::Enum& columnType,
                           FieldFunction::Enum fieldFunction) const;

  // Whether a library field can be tested in a condition: it has a column,
  // is a tag field, or is one of the pseudo fields a leaf rewrites.
  static bool IsFilterableField(int field);
  // Whether a library field has a column that sorting and grouping can use.
  static bool IsSortableField(int field);

  // The instant relative times are measured from; by default the clock's
  // reading at the first relative time of this emitter.
  void setCurrentTime(time_t now) { m_now = now; }

private:
  std::string computeCondition(const RuleLeaf& leaf) const;
  std::string computeTimeValue(const RuleLeaf& leaf, const std::string& text) const;
  std::string computeTagValue(const RuleLeaf& leaf, FieldFunction::Enum fieldFunction) const;
  std::string columnForKey(int field, int type) const;
  time_t currentTime() const;

  std::ostringstream m_output;
  int m_accountID;
  int m_source = -1;
  int m_mediaType = -1;
  std::string m_condition;
  std::string m_order;
  std::string m_limit;
  std::string m_offset;
  std::string m_group;
  mutable time_t m_now = static_cast<time_t>(-1);
};
