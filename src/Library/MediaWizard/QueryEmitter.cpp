/*
 * Supplies what the concrete emitters share: the source and result types of the query, the value
 * type of a field, the effective limit and a number test. Query::emit calls initialize first, so
 * the types are in place before any emit method runs. Field types come from the schema when there
 * is one and otherwise from the fixed library table.
 */
#include "Library/MediaWizard/QueryEmitter.h"

#include <climits>

#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "Library/MediaWizard/QuerySkip.h"
#include "Library/MetadataItem/MetadataItem.h"

QueryEmitter::QueryEmitter(const QuerySchemaPtr& schema) : m_schema(schema)
{
}

QueryEmitter::~QueryEmitter() = default;

void QueryEmitter::initialize(int sourceType, int resultType)
{
  m_sourceType = sourceType;
  m_resultType = resultType;
}

QueryEmitterColumnType::Enum QueryEmitter::getFieldType(int field) const
{
  if (m_schema)
    return m_schema->getFieldType(field);
  return LibraryFieldType(field);
}

QueryEmitterColumnType::Enum QueryEmitter::LibraryFieldType(int field)
{
  // Tag fields are settled before the switch, so its cases matter only for fields that hold a
  // value of their own.
  if (MetadataItem::IsFieldTag(static_cast<MetadataItem::MetadataField>(field)))
    return QueryEmitterColumnType::Tag;
  switch (field)
  {
  case MetadataItem::RATING:
  case MetadataItem::SETTING_USER_RATING: return QueryEmitterColumnType::Float;
  case MetadataItem::ORIGINALLY_AVAILABLE_AT:
  case MetadataItem::ADDED_AT:
  case MetadataItem::CREATED_AT:
  case MetadataItem::UPDATED_AT:
  case MetadataItem::SETTING_LAST_VIEWED_AT:
  case MetadataItem::SETTING_LAST_SKIPPED_AT:
  case MetadataItem::SETTING_UPDATED_AT:
  case MetadataItem::MEDIA_BEGINS_AT:
  case MetadataItem::MEDIA_ENDS_AT:
  case MetadataItem::TAGGING_CREATED_AT: return QueryEmitterColumnType::Timestamp;
  case MetadataItem::YEAR:
  case MetadataItem::DURATION:
  case MetadataItem::INDEX:
  case MetadataItem::PARENT:
  case MetadataItem::ABSOLUTE_INDEX:
  case MetadataItem::RATING_COUNT:
  case MetadataItem::TYPE:
  case MetadataItem::SETTING_VIEW_COUNT:
  case MetadataItem::SETTING_UNVIEWED_LEAF_COUNT:
  case MetadataItem::SETTING_VIEWED_LEAF_COUNT:
  case MetadataItem::SETTING_VIEW_OFFSET:
  case MetadataItem::SETTING_SKIP_COUNT:
  case MetadataItem::SETTING_VIEWED_OR_IN_PROGRESS_LEAF_COUNT:
  case MetadataItem::MEDIA_COUNT:
  case MetadataItem::DECADE:
  case MetadataItem::MEDIA_COUNT_WITHOUT_PROXIES:
  case MetadataItem::MEDIA_WIDTH:
  case MetadataItem::MEDIA_HEIGHT:
  case MetadataItem::MEDIA_SIZE:
  case MetadataItem::MEDIA_AUDIO_CHANNELS:
  case MetadataItem::MEDIA_BITRATE:
  case MetadataItem::MEDIA_RESOLUTION:
  case MetadataItem::MEDIA_ANALYSIS_VERSION:
  case MetadataItem::TAGGING_INDEX:
  case MetadataItem::TAG_TYPE:
  case MetadataItem::PLAYLIST_ACCOUNT:
  case MetadataItem::PLAYLIST_ID:
  case MetadataItem::PLAYLIST_ORDER: return QueryEmitterColumnType::Integer;
  // A field not listed above counts as text, so a new numeric or time field needs a case here or
  // its values are treated as strings.
  default: return QueryEmitterColumnType::String;
  }
}

int QueryEmitter::GetMinLimit(const std::vector<QueryLimitPtr>& limits, const QuerySkipPtr& skip)
{
  // INT_MAX stands for "no limit found" and is also what the caller gets then. Limits in other
  // units are passed over: 50 and 20 items give 20.
  int result = INT_MAX;
  for (const QueryLimitPtr& limit : limits)
    if (limit && limit->units.value == RuleUnit::Items && limit->limit < result)
      result = limit->limit;
  // With no item limit but a skip of 10 the result is -1, which lets an emitter tell an offset
  // without a limit from a query with no bounds.
  if (result == INT_MAX && skip && skip->count > 0)
    result = -1;
  return result;
}

bool QueryEmitter::IsNumber(const std::string& text)
{
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-'))
    ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "", "-" and "."
  // fail.
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9')
    ++i, ++digits;
  if (i < n && text[i] == '.')
  {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9')
      ++i, ++digits;
  }
  if (digits == 0)
    return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E'))
  {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
      ++i;
    std::size_t exponentDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9')
      ++i, ++exponentDigits;
    // An exponent mark needs digits of its own: "1e" and "1e+" are refused, "-1.5e3" passes.
    if (exponentDigits == 0)
      return false;
  }
  // Text left over after the number, even a space, makes the whole text no number: "12a" stops at
  // index 2 of 3.
  return i == n;
}
