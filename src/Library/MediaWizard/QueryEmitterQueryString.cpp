#include "Library/MediaWizard/QueryEmitterQueryString.h"

#include <climits>
#include <stdexcept>

#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"

namespace
{
bool HasAsciiLetter(const std::string& text)
{
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return true;
  return false;
}

// The name the argument parser reads a type prefix as: "photoalbum" for
// photo albums, whose type name is the photos' "photo".
std::string TypeName(int type)
{
  return type == METADATA_PHOTO_ALBUM ? "photoalbum" : MetadataItem::GetType(type);
}
} // namespace

QueryEmitterQueryString::QueryEmitterQueryString(const QuerySchemaPtr& schema) : QueryEmitter(schema)
{
}

QueryEmitterQueryString::~QueryEmitterQueryString() = default;

std::string QueryEmitterQueryString::getQueryString() const
{
  std::string text;
  for (const std::string* part : {&m_conditions, &m_orders, &m_limit, &m_offset, &m_group})
    if (!part->empty())
      text += (text.empty() ? "" : "&") + *part;
  return text;
}

void QueryEmitterQueryString::appendArgument(const std::string& argument)
{
  if (!m_conditions.empty())
    m_conditions += "&";
  m_conditions += argument;
}

void QueryEmitterQueryString::emitMatchStart(const RuleMatch&)
{
  // The top group needs no brackets: the arguments of a request are one.
  if (m_depth > 0)
    appendArgument("push=1");
  ++m_depth;
}

void QueryEmitterQueryString::emitMatchEnd(const RuleMatch&)
{
  --m_depth;
  if (m_depth > 0)
    appendArgument("pop=1");
}

void QueryEmitterQueryString::emitRuleCombiner(const RuleMatch& match)
{
  // Two arguments in a row are joined by "and" without a word.
  if (match.value == RuleMatch::AnyRule)
    appendArgument("or=1");
}

void QueryEmitterQueryString::emitRule(const RulePtr& rule)
{
  auto leaf = std::dynamic_pointer_cast<RuleLeaf>(rule);
  if (!leaf)
    throw std::runtime_error("Invalid rule: a condition is expected");
  // duplicate=1 became a media count of 2 or more, and that count has no
  // name of its own: it goes back to the form it came from.
  if (!m_schema && leaf->field == MetadataItem::MEDIA_COUNT_WITHOUT_PROXIES)
  {
    const bool duplicate = leaf->op.value == RuleOperator::GreaterThanOrEqual && leaf->value == "2";
    const bool single = leaf->op.value == RuleOperator::Equal && leaf->value == "1";
    if (duplicate || single)
    {
      appendArgument(computeObject(leaf->type) + "duplicate=" + (duplicate ? "1" : "0"));
      return;
    }
  }
  appendArgument(computeName(*leaf) + computeValue(leaf, leaf->op));
}

std::string QueryEmitterQueryString::computeName(const RuleLeaf& leaf) const
{
  std::string name = computeField(leaf.field, leaf.type);
  if (leaf.fieldFunction == FieldFunction::Count)
    name = "count(" + name + ")";
  // Every "=" of the operator but the last belongs to the name; the request
  // decoding splits name and value at a bare one.
  const std::string op = ComputeOperator(leaf.op);
  for (std::size_t i = 0; i + 1 < op.size(); ++i)
    name += op[i] == '=' ? std::string("%3D") : std::string(1, op[i]);
  return name + "=";
}

std::string QueryEmitterQueryString::computeObject(int type) const
{
  if (type == -1)
    type = m_sourceType;
  if (type == -1 || type == m_resultType)
    return std::string();
  return TypeName(type) + ".";
}

std::string QueryEmitterQueryString::computeField(int field, int type) const
{
  if (type == -1)
    type = m_sourceType;
  const std::string name = m_schema ? m_schema->fieldName(field)
                                    : MetadataItem::LookupField(static_cast<MetadataItem::MetadataField>(field));
  if (name.empty())
    throw std::runtime_error("Invalid field for query string: " + std::to_string(field));
  return computeObject(type) + name;
}

std::string QueryEmitterQueryString::ComputeOperator(const RuleOperator& op)
{
  switch (op.value)
  {
  case RuleOperator::Equal:
  case RuleOperator::Contains:
  case RuleOperator::TaggedWith:
  case RuleOperator::TaggedWithId:
  case RuleOperator::In: return "=";
  case RuleOperator::NotEqual:
  case RuleOperator::DoesNotContain:
  case RuleOperator::NotTaggedWith:
  case RuleOperator::NotTaggedWithId: return "!=";
  case RuleOperator::LessThan: return "<<=";
  case RuleOperator::GreaterThan: return ">>=";
  case RuleOperator::LessThanOrEqual:
  case RuleOperator::StartsWith: return "<=";
  case RuleOperator::GreaterThanOrEqual:
  case RuleOperator::EndsWith: return ">=";
  case RuleOperator::DoesNotStartWith: return "!<=";
  case RuleOperator::DoesNotEndWith: return "!>=";
  case RuleOperator::StringEqual: return "==";
  case RuleOperator::StringNotEqual: return "!==";
  default: throw std::runtime_error("Invalid operator: " + std::to_string(static_cast<int>(op.value)));
  }
}

std::string QueryEmitterQueryString::computeValue(const RuleLeafPtr& leaf, const RuleOperator&) const
{
  std::string value = leaf->value;
  // A relative time without a unit of its own takes the leaf's; the text is
  // then read back with the same instant ("-30" days: "-30d").
  const RuleUnit::Enum units = leaf->units.value;
  if (getFieldType(leaf->field) == QueryEmitterColumnType::Timestamp && units != RuleUnit::Invalid &&
      units != RuleUnit::Items && !value.empty() && (value[0] == '-' || value[0] == '+') && !HasAsciiLetter(value))
    value += RuleUnit::ToString(units);
  if (!m_schema && (leaf->field == MetadataItem::STUDIO || leaf->field == MetadataItem::CONTENT_RATING))
    value = UrlEncode(value);
  return UrlEncode(value);
}

void QueryEmitterQueryString::emitOrders(const std::vector<QueryOrderPtr>& orders)
{
  std::string keys;
  for (const QueryOrderPtr& order : orders)
    if (order)
      keys += (keys.empty() ? "" : ",") + computeField(order->field, order->type) + (order->ascending ? "" : ":desc");
  if (!keys.empty())
    m_orders = "sort=" + keys;
}

void QueryEmitterQueryString::emitLimits(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr&)
{
  // An offset alone needs no limit here; only SQL wants one in front of it.
  const int limit = GetMinLimit(limits, QuerySkipPtr());
  if (limit != INT_MAX)
    m_limit = "limit=" + std::to_string(limit);
}

void QueryEmitterQueryString::emitSkip(const QuerySkipPtr& skip)
{
  if (skip && skip->count > 0)
    m_offset = "offset=" + std::to_string(skip->count);
}

void QueryEmitterQueryString::emitGroups(const std::vector<QueryGroupPtr>& groups)
{
  std::string keys;
  for (const QueryGroupPtr& group : groups)
    if (group)
      keys += (keys.empty() ? "" : ",") + computeField(group->field, group->type);
  if (!keys.empty())
    m_group = "group=" + keys;
}
