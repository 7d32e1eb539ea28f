#pragma once
// Emits a query back as the request arguments the argument parser reads:
// the conditions ("title=Star%20Wars&year>>=2000", "or=1" between the
// children of an "or", "push=1" and "pop=1" around a nested group), and
// "sort=", "limit=", "offset=" and "group=" texts. Reading the joined text
// back (RequestHandler::ParseArguments, then Query::parse and the sort and
// group parsers) gives the same query.
//
// Names and values are percent-encoded so that the text survives the
// request decoding: an operator's "=" other than the last is written "%3D"
// ("title%3D=Up" for a text equality), and the values of studio and content
// rating are encoded twice, since the parser decodes them once more.

#include <string>
#include <vector>

#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MediaWizard/RuleOperator.h"

class QueryEmitterQueryString : public QueryEmitter
{
public:
  explicit QueryEmitterQueryString(const QuerySchemaPtr& schema = QuerySchemaPtr());
  ~QueryEmitterQueryString() override;

  std::string getCondition() override { return m_conditions; }
  std::string getOrder() override { return m_orders; }
  std::string getLimit() override { return m_limit; }
  std::string getOffset() override { return m_offset; }
  std::string getGroup() override { return m_group; }
  // The five texts that are not empty, joined by "&".
  std::string getQueryString() const;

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
  void process() override {}

  std::string computeObject(int type) const;
  // The type prefix and the field's name ("show.title", "year"). Throws
  // std::runtime_error "Invalid field for query string: " for a field
  // without a name.
  std::string computeField(int field, int type) const;
  // The operator as it stands between a field and its value; the last "=" is
  // the one that separates name and value. Throws std::runtime_error
  // "Invalid operator: " followed by the number for Invalid and any value
  // outside 1 to 19.
  static std::string ComputeOperator(const RuleOperator& op);
  std::string computeValue(const RuleLeafPtr& leaf, const RuleOperator& op) const;

private:
  void appendArgument(const std::string& argument);
  std::string computeName(const RuleLeaf& leaf) const;

  std::string m_conditions;
  std::string m_orders;
  std::string m_limit;
  std::string m_offset;
  std::string m_group;
  int m_source = -1;
  int m_mediaType = -1;
  int m_depth = 0;
};
