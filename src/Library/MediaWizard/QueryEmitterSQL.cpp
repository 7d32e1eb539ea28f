// The frame of the SQL emitter: brackets and combiners of the condition text,
// the tables of related types, and the sort, limit, offset and grouping
// clauses. The SQL of one condition is in QueryEmitterSQLConditions.cpp.

#include "Library/MediaWizard/QueryEmitterSQL.h"

#include <climits>
#include <stdexcept>

#include "Library/Database/Database.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
// Lets each branch of computeTable treat the video and the music type of the same level alike,
// such as show and artist.
bool IsOneOf(int type, int a, int b)
{
  return type == a || type == b;
}
} // namespace

QueryEmitterSQL::QueryEmitterSQL(int accountID, const QuerySchemaPtr& schema)
  : QueryEmitter(schema), m_accountID(accountID)
{
}

QueryEmitterSQL::~QueryEmitterSQL() = default;

void QueryEmitterSQL::emitMatchStart(const RuleMatch&)
{
  m_output << "(";
}

void QueryEmitterSQL::emitMatchEnd(const RuleMatch&)
{
  m_output << ")";
}

void QueryEmitterSQL::emitRuleCombiner(const RuleMatch& match)
{
  // Any match value other than AllRules gives "or". The brackets from emitMatchStart and
  // emitMatchEnd keep a nested "or" together, since "and" binds tighter in SQL.
  m_output << (match.value == RuleMatch::AllRules ? " and " : " or ");
}

void QueryEmitterSQL::emitRule(const RulePtr& rule)
{
  auto leaf = std::dynamic_pointer_cast<RuleLeaf>(rule);
  // The cast also gives null for a null rule, so a missing rule ends here as well as one that is
  // not a leaf.
  if (!leaf)
    throw std::runtime_error("Invalid rule: a condition is expected");
  // Computed whole before anything is written: a failing condition leaves
  // the text as it was.
  m_output << computeCondition(*leaf);
}

// Finds the alias by comparing the level of the wanted type with that of the result type. With
// METADATA_EPISODE as result, METADATA_SHOW gives "grandparents" and METADATA_SEASON "parents";
// with METADATA_SHOW as result, METADATA_EPISODE gives "grandchildren".
std::string QueryEmitterSQL::computeTable(int type) const
{
  if (type == -1)
    type = m_sourceType;
  if (m_schema)
    return m_schema->computeTable(type, m_resultType);
  const int result = m_resultType;
  if (type == -1 || type == result)
    return "metadata_items";
  if (IsOneOf(result, METADATA_EPISODE, METADATA_TRACK))
  {
    if (IsOneOf(type, METADATA_SHOW, METADATA_ARTIST))
      return "grandparents";
    if (IsOneOf(type, METADATA_SEASON, METADATA_ALBUM))
      return "parents";
  }
  else if (IsOneOf(result, METADATA_SHOW, METADATA_ARTIST))
  {
    if (IsOneOf(type, METADATA_EPISODE, METADATA_TRACK))
      return "grandchildren";
    if (IsOneOf(type, METADATA_SEASON, METADATA_ALBUM))
      return "children";
  }
  else if (IsOneOf(result, METADATA_SEASON, METADATA_ALBUM))
  {
    if (IsOneOf(type, METADATA_EPISODE, METADATA_TRACK))
      return "children";
    if (IsOneOf(type, METADATA_SHOW, METADATA_ARTIST))
      return "parents";
  }
  else if (result == METADATA_PHOTO && type == METADATA_PHOTO_ALBUM)
  {
    return "parents";
  }
  // A pair of types without a listed relation is tested on the result items themselves instead of
  // failing.
  return "metadata_items";
}

std::string QueryEmitterSQL::columnForKey(int field, int type) const
{
  QueryEmitterColumnType::Enum columnType = QueryEmitterColumnType::String;
  // FieldFunction::None makes computeColumn return an empty text for a tag field, which is how the
  // test below recognises one.
  const std::string column = computeColumn(field, columnType, type, FieldFunction::None);
  // A tag field has no column of its own: its test lives in the value.
  if (column.empty())
    throw std::runtime_error("Invalid field for column: " + std::to_string(field));
  return column;
}

void QueryEmitterSQL::emitOrders(const std::vector<QueryOrderPtr>& orders)
{
  std::string text;
  bool first = true;
  for (const QueryOrderPtr& order : orders)
  {
    if (!order)
      continue;
    // Null entries are skipped before this point, so " order by " is tied to the first order
    // written, not to the first in the list.
    text += first ? " order by " : ", ";
    first = false;
    text += columnForKey(order->field, order->type) + (order->ascending ? " asc" : " desc");
  }
  m_order = text;
}

void QueryEmitterSQL::emitLimits(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr& skip)
{
  // INT_MAX stands for no limit, in which case m_limit stays as it was and no clause appears.
  const int limit = getMinLimit(limits, skip);
  if (limit != INT_MAX)
    m_limit = " limit " + std::to_string(limit);
}

void QueryEmitterSQL::emitSkip(const QuerySkipPtr& skip)
{
  if (skip && skip->count > 0)
    m_offset = " offset " + std::to_string(skip->count);
}

void QueryEmitterSQL::emitGroups(const std::vector<QueryGroupPtr>& groups)
{
  std::string columns;
  for (const QueryGroupPtr& group : groups)
  {
    if (!group)
      continue;
    std::string column = columnForKey(group->field, group->type);
    // Titles that differ in letter case fall into one group; the other fields group by their exact
    // value.
    if (group->field == MetadataItem::TITLE)
      column = "lower(" + column + ")";
    columns += (columns.empty() ? "" : ",") + column;
  }
  if (!columns.empty())
    m_group = " group by " + columns;
}

// Must run after the last rule has been emitted, since it takes the finished text of m_output. It
// does not clear that stream, so a second call would add the same conditions again.
void QueryEmitterSQL::process()
{
  if (m_source != -1)
    m_condition += "metadata_items.library_section_id=" + std::to_string(m_source);
  m_condition = Database::CombineConditions(m_condition, m_output.str());
  if (!m_condition.empty())
    m_condition += " ";
}

time_t QueryEmitterSQL::currentTime() const
{
  // The value -1 marks an instant not yet read; m_now is mutable so that this const method can
  // keep the first reading.
  if (m_now == static_cast<time_t>(-1))
    m_now = time(nullptr);
  return m_now;
}
