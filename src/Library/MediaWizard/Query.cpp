/*
 * Builds a query's condition tree from request arguments and hands the finished state to an
 * emitter or a serialiser. parse() goes through the recursive descent parser and keeps the errors
 * beside the rule, while ParseGeneric resolves names through a schema and gives no query at all
 * after an error. Emitting and serialising both check the rule tree before they produce anything.
 * parse() replaces the rule, so conditions joined with andRule have to come after it.
 */
#include "Library/MediaWizard/Query.h"

#include <boost/lexical_cast.hpp>

#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/ParserError.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "Library/MediaWizard/RecursiveDescentParser.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "SerializationFormatter.h"

namespace
{
bool IsAsciiAlnum(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One condition argument of a generic query: an "or" composite of its
// values, or empty when the name or a value cannot be used (logged).
RuleCompositePtr ParseGenericCondition(const QuerySchema& schema, const std::string& argumentName,
                                       const std::string& value)
{
  // Decoding comes first so that an escaped operator, as in "year%3E", is seen by the test of the
  // last character.
  std::string name = ArgumentText::Decoded(argumentName);
  // The operator is the name's last character when that is no letter or
  // digit: year> with the value 1990 is year>=1990.
  std::string operatorText = "=";
  if (!name.empty() && !IsAsciiAlnum(name.back()))
    operatorText.insert(operatorText.begin(), name.back());
  const RuleOperator::Enum parsed = RuleOperator::Parse(operatorText);
  // A size above 1 means a character was borrowed from the name, so it is cut off before the
  // lookup: "year>" is looked up as "year".
  if (operatorText.size() > 1)
    name.pop_back();

  const int field = name.empty() ? -1 : schema.lookupField(name);
  if (field == -1 || parsed == RuleOperator::Invalid)
  {
    Log::Out(LOG_LEVEL_ERROR, "Query: Invalid field used: %s", name.c_str());
    return RuleCompositePtr();
  }

  const RuleOperator::Enum op = schema.isSubstringField(field) ? RuleOperator::TextSearch(parsed) : parsed;

  auto any = std::make_shared<RuleComposite>(RuleMatch::AnyRule);
  // The value is split before its pieces are decoded, so an escaped comma stays inside one value:
  // "a%2Cb,c" gives "a,b" and "c".
  for (const std::string& piece : ArgumentText::Split(value, ","))
  {
    auto leaf = std::make_shared<RuleLeaf>(field, op, ArgumentText::Decoded(piece), RuleUnit::Items);
    // One unusable piece rejects the whole condition, even when the pieces before it were
    // accepted.
    if (!leaf->valueFits(schema.getFieldType(leaf->field), false))
    {
      Log::Out(LOG_LEVEL_ERROR, "Query: Invalid value used: %s", leaf->value.c_str());
      return RuleCompositePtr();
    }
    any->rules.push_back(leaf);
  }
  return any;
}
} // namespace

Query::Query(int source) : source(source)
{
}

Query::~Query() = default;

std::string Query::className() const
{
  return "Query";
}

void Query::serialize(const SerializationFormatterPtr& formatter)
{
  // A refused tree throws here, before any output has been written.
  Rule::CheckTree(rule);
  serializeClassStart(formatter, className());
  doSerialize(formatter);
  formatter->emitTagEnd();
  if (rule)
    rule->serialize(formatter);
  SerializeList(formatter, orders);
  SerializeList(formatter, limits);
  SerializeList(formatter, groups);
  SerializeList(formatter, parserErrors);
  formatter->emitFullClassEnd("Query");
}

void Query::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "type", mediaType);
}

void Query::andRule(const RulePtr& newRule)
{
  if (!rule)
  {
    rule = newRule;
    return;
  }
  // The old rule becomes a child of a new composite instead of being extended, because it may
  // itself be an "or": (a or b) joined with c stays (a or b) and c.
  auto all = std::make_shared<RuleComposite>(RuleMatch::AllRules);
  all->rules.push_back(rule);
  all->rules.push_back(newRule);
  rule = all;
}

void Query::emit(const QueryEmitterPtr& emitter)
{
  emit(*emitter);
}

void Query::emit(QueryEmitter& emitter)
{
  Rule::CheckTree(rule);
  emitter.initialize(sourceMediaType, mediaType);
  emitter.emitSource(source);
  emitter.emitMediaType(mediaType);
  if (rule)
    rule->emit(emitter);
  emitter.emitOrders(orders);
  // The skip goes along with the limits because an offset alone can still call for a limit;
  // GetMinLimit gives -1 for that case.
  emitter.emitLimits(limits, skip);
  emitter.emitSkip(skip);
  emitter.emitGroups(groups);
  emitter.process();
}

void Query::parse(const Database& db, const std::vector<HttpHeader>& args, bool resolveTags, bool createMissingTags)
{
  // mediaType has to be set before this call, since the parser gets the leaf type derived from it;
  // -1 is passed on as it is.
  const int leafType = mediaType == -1 ? -1 : MetadataItem::GetLeafType(mediaType);
  RecursiveDescentParser parser(db, args, leafType, resolveTags, createMissingTags);
  rule = parser.parse(parserErrors);
}

QueryPtr Query::ParseGeneric(const QuerySchemaPtr& schema, const std::map<std::string, std::string>& args)
{
  auto query = std::make_shared<Query>(-1);
  auto all = std::make_shared<RuleComposite>(RuleMatch::AllRules);
  // Errors in fields and values only clear this flag, so the remaining arguments are still checked
  // and logged before the query is given up.
  bool allValid = true;

  for (const auto& [name, value] : args)
  {
    if (name == "sort")
    {
      for (const std::string& piece : ArgumentText::Split(value, ","))
      {
        const std::vector<std::string> parts = ArgumentText::Split(piece, ":");
        const int field = schema->lookupField(parts[0]);
        if (field == -1)
        {
          Log::Out(LOG_LEVEL_ERROR, "Query: Invalid field for sort: %s", parts[0].c_str());
          allValid = false;
          continue;
        }
        auto order = std::make_shared<QueryOrder>(field);
        // Just the exact text "desc" after a single ":" reverses the key; "year:DESC" or
        // "year:desc:x" keeps the default direction without an error.
        if (parts.size() == 2 && parts[1] == "desc")
          order->ascending = false;
        query->orders.push_back(order);
      }
    }
    else if (name == "limit")
    {
      query->limits.push_back(std::make_shared<QueryLimit>(boost::lexical_cast<int>(value), RuleUnit::Items));
    }
    else if (name == "group")
    {
      for (const std::string& piece : ArgumentText::Split(value, ","))
      {
        const int field = schema->lookupField(piece);
        if (field == -1)
        {
          Log::Out(LOG_LEVEL_ERROR, "Query: Invalid field for group: %s", piece.c_str());
          allValid = false;
          continue;
        }
        query->groups.push_back(std::make_shared<QueryGroup>(field));
      }
    }
    else if (RuleCompositePtr condition = ParseGenericCondition(*schema, name, value))
    {
      // Values within one argument are alternatives while arguments add up: year=1990,1991 with a
      // second condition means (1990 or 1991) and that condition.
      all->rules.push_back(condition);
    }
    else
    {
      allValid = false;
    }
  }

  if (!allValid)
    return QueryPtr();
  query->schema = schema;
  query->rule = all;
  return query;
}
