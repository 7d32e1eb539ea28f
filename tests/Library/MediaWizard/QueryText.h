#pragma once
// Short texts of query trees for test expectations ("and(year GreaterThan
// 2000, or(...))"), and the reading of a whole query string as a request
// would bring it: decoded arguments, "sort", "limit", "group" and "offset"
// taken out, the rest parsed as conditions.

#include <stdexcept>
#include <string>
#include <vector>

#include "HTTP/RequestHandler.h"
#include "Library/MediaWizard/ParserError.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace zarn_test
{
inline const char* OperatorName(RuleOperator::Enum op)
{
  static const char* const kNames[] = {"Invalid",          "Equal",         "NotEqual",        "LessThan",
                                       "GreaterThan",      "LessThanOrEqual", "GreaterThanOrEqual", "Contains",
                                       "DoesNotContain",   "StartsWith",    "EndsWith",        "TaggedWith",
                                       "TaggedWithId",     "NotTaggedWith", "NotTaggedWithId", "In",
                                       "DoesNotStartWith", "DoesNotEndWith", "StringEqual",    "StringNotEqual"};
  return op >= 0 && op <= 19 ? kNames[op] : "?";
}

inline std::string FieldText(int field)
{
  const std::string name = MetadataItem::LookupField(static_cast<MetadataItem::MetadataField>(field));
  return name.empty() ? std::to_string(field) : name;
}

// "show:title Contains foo", "count(genre) GreaterThanOrEqual 2", "and(a, b)".
inline std::string Describe(const RulePtr& rule)
{
  if (!rule)
    return "none";
  if (auto leaf = std::dynamic_pointer_cast<RuleLeaf>(rule))
  {
    std::string text = leaf->type == -1 ? "" : MetadataItem::GetType(leaf->type) + ":";
    const std::string field = FieldText(leaf->field);
    text += leaf->fieldFunction == FieldFunction::Count ? "count(" + field + ")" : field;
    text += std::string(" ") + OperatorName(leaf->op.value) + " " + leaf->value;
    if (leaf->units.value != RuleUnit::Items)
      text += " units " + std::to_string(leaf->units.value);
    return text;
  }
  auto composite = std::dynamic_pointer_cast<RuleComposite>(rule);
  std::string text = composite->match.value == RuleMatch::AnyRule ? "or(" : "and(";
  for (std::size_t i = 0; i < composite->rules.size(); ++i)
    text += (i ? ", " : "") + Describe(composite->rules[i]);
  return text + ")";
}

inline std::string DescribeErrors(const std::vector<ParserErrorPtr>& errors)
{
  std::string text;
  for (const ParserErrorPtr& error : errors)
    text += (text.empty() ? "" : "; ") + error->type + " " + error->value +
            (error->expected.empty() ? "" : " expected " + error->expected);
  return text;
}

// Everything a query holds, as one text: equal texts, equal queries.
inline std::string DescribeQuery(const Query& query)
{
  std::string text = "rule " + Describe(query.rule);
  for (const QueryOrderPtr& order : query.orders)
    text += "; sort " + std::to_string(order->type) + ":" + FieldText(order->field) + (order->ascending ? "" : " desc");
  for (const QueryLimitPtr& limit : query.limits)
    text += "; limit " + std::to_string(limit->limit) + " " + std::to_string(limit->units.value);
  for (const QueryGroupPtr& group : query.groups)
    text += "; group " + std::to_string(group->type) + ":" + FieldText(group->field);
  if (query.skip)
    text += "; offset " + std::to_string(query.skip->count);
  return text;
}

// A query string read back into a query of the given media type, as a
// browsing request's arguments are: throws std::runtime_error when the
// request decoding refuses the text or a sort, group, limit or offset is bad.
inline QueryPtr ReadQueryString(const Database& db, const std::string& text, int mediaType)
{
  auto query = std::make_shared<Query>();
  query->mediaType = mediaType;
  std::vector<HttpHeader> args;
  if (!text.empty() && !RequestHandler::ParseArguments(text, args, true))
    throw std::runtime_error("undecodable query string: " + text);
  std::vector<HttpHeader> conditions;
  for (const HttpHeader& arg : args)
  {
    if (arg.name == "sort")
      QueryOrder::ParseList(arg.value, query->orders);
    else if (arg.name == "group")
      QueryGroup::ParseList(arg.value, query->groups);
    else if (arg.name == "limit")
      query->limits.push_back(std::make_shared<QueryLimit>(std::stoi(arg.value), RuleUnit::Items));
    else if (arg.name == "offset")
      query->skip = std::make_shared<QuerySkip>(std::stoull(arg.value));
    else
      conditions.push_back(arg);
  }
  query->parse(db, conditions, false, false);
  return query;
}
} // namespace zarn_test
