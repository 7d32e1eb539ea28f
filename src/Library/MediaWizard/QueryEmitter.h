#pragma once
// The interface that Query::emit drives: initialize, emitSource,
// emitMediaType, the rule tree (emitMatchStart, emitRule and
// emitRuleCombiner between children, emitMatchEnd), emitOrders, emitLimits,
// emitSkip, emitGroups and process. An emitter is a one-shot object: one
// query emits into it once, then its five texts are read.

#include <string>
#include <vector>

#include "Library/MediaWizard/QueryEmitterColumnType.h"
#include "Library/MediaWizard/QueryFwd.h"
#include "Library/MediaWizard/RuleMatch.h"

class QueryEmitter
{
public:
  explicit QueryEmitter(const QuerySchemaPtr& schema);
  virtual ~QueryEmitter();
  QueryEmitter(const QueryEmitter&) = delete;
  QueryEmitter& operator=(const QueryEmitter&) = delete;

  virtual std::string getCondition() = 0;
  virtual std::string getOrder() = 0;
  virtual std::string getLimit() = 0;
  virtual std::string getOffset() = 0;
  virtual std::string getGroup() = 0;
  virtual void emitSource(int source) = 0;
  virtual void emitMediaType(int mediaType) = 0;
  virtual void emitMatchStart(const RuleMatch& match) = 0;
  virtual void emitMatchEnd(const RuleMatch& match) = 0;
  // rule holds one RuleLeaf.
  virtual void emitRule(const RulePtr& rule) = 0;
  virtual void emitRuleCombiner(const RuleMatch& match) = 0;
  virtual void emitOrders(const std::vector<QueryOrderPtr>& orders) = 0;
  virtual void emitLimits(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr& skip) = 0;
  virtual void emitGroups(const std::vector<QueryGroupPtr>& groups) = 0;
  virtual void emitSkip(const QuerySkipPtr& skip) = 0;
  virtual void process() = 0;

  void initialize(int sourceType, int resultType);
  // The schema's type of the field, or the library's (LibraryFieldType).
  QueryEmitterColumnType::Enum getFieldType(int field) const;
  // The smallest limit in Items; 2147483647 for none, and -1 when only a
  // skip above 0 bounds the query.
  static int GetMinLimit(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr& skip);
  int getMinLimit(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr& skip) const
  {
    return GetMinLimit(limits, skip);
  }

  // Whether the text is a decimal number as SQL reads one: an optional sign,
  // digits with an optional fraction, an optional exponent.
  static bool IsNumber(const std::string& text);

  // The column type of a library field: Tag for tag fields, the numeric and
  // time fields by their columns, String for every other field.
  static QueryEmitterColumnType::Enum LibraryFieldType(int field);

protected:
  QuerySchemaPtr m_schema;
  int m_sourceType = -1;
  int m_resultType = -1;
};
