// The SQL of one condition: the column expression of every library field,
// the operator texts, the checking, escaping and quoting of values, times
// relative to now, tag sub-selects, and the special forms of title search,
// stream languages, decades, resolutions, missing values and leaf counts.

#include <stdexcept>

#include <boost/algorithm/string/replace.hpp>

#include "Library/Database/Database.h"
#include "Library/Records/LanguageCodes.h"
#include "Library/Media/MediaItem.h"
#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/QuerySchema.h"
#include "Library/MediaWizard/QueryTimeValue.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "MetadataType.h"
#include "Preferences.h"
#include "TagType.h"
#include "UnicodeUtils.h"

namespace
{
typedef MetadataItem F;

std::string Backquoted(const char* word)
{
  return std::string("`") + word + "`";
}

// Counts the leaves below an item that pass the test. The two parent tests cover both levels:
// parents.parent_id finds the episodes of a show through its seasons, parents.id the episodes of a
// season directly. The account test belongs to the left join, not to the where clause; moved
// there, it would drop leaves without a settings row, which the "is null" tests must still see.
// metadata_items.id refers to the enclosing query.
std::string LeafCount(int accountID, const std::string& test)
{
  return "(select count(*) from metadata_items as leaves join metadata_items as parents on "
         "leaves.parent_id=parents.id left join metadata_item_settings on metadata_item_settings.guid = "
         "leaves.guid and metadata_item_settings.account_id=" +
         std::to_string(accountID) +
         " where (parents.parent_id=metadata_items.id or parents.id=metadata_items.id) and " + test +
         " and leaves.metadata_type in (" + MetadataTypeList({METADATA_MOVIE, METADATA_EPISODE, METADATA_TRACK}, ", ") +
         "))";
}

// The column of a library field that is no tag field: table T, settings
// table S, working type t. False for a field without a column.
bool LibraryColumn(int field, const std::string& T, const std::string& S, int t, int accountID, std::string& out)
{
  // Fields bound to T or S follow the alias of the working type; the others name a fixed table,
  // which the query has to join itself. An unknown field leaves out untouched.
  switch (field)
  {
  case F::TITLE: out = T + ".title"; return true;
  case F::TITLE_SORT: out = T + ".title_sort"; return true;
  case F::ORIGINAL_TITLE: out = T + ".original_title"; return true;
  case F::STUDIO: out = T + ".studio"; return true;
  case F::RATING: out = T + ".rating"; return true;
  case F::TAGLINE: out = T + ".tagline"; return true;
  case F::SUMMARY: out = T + ".summary"; return true;
  case F::CONTENT_RATING: out = T + ".content_rating"; return true;
  case F::ORIGINALLY_AVAILABLE_AT: out = T + ".originally_available_at"; return true;
  // A decade is tested on the year column; DecadeCondition turns the value into a range of years.
  case F::YEAR:
  case F::DECADE: out = T + ".year"; return true;
  // A playlist carries its duration in its own row, while for other types it comes from the media
  // items.
  case F::DURATION: out = t == METADATA_PLAYLIST ? "metadata_items.duration" : "media_items.duration"; return true;
  case F::INDEX: out = T + "." + Backquoted("index"); return true;
  case F::PARENT: out = T + ".parent_id"; return true;
  case F::ABSOLUTE_INDEX: out = T + ".absolute_index"; return true;
  case F::RATING_COUNT: out = T + ".rating_count"; return true;
  case F::GUID: out = T + ".guid"; return true;
  case F::TYPE: out = "metadata_items.metadata_type"; return true;
  case F::ID: out = T + ".id"; return true;
  case F::ADDED_AT: out = T + ".added_at"; return true;
  case F::CREATED_AT: out = "metadata_items.created_at"; return true;
  case F::UPDATED_AT: out = "metadata_items.updated_at"; return true;
  case F::SETTING_VIEW_COUNT: out = S + ".view_count"; return true;
  case F::SETTING_LAST_VIEWED_AT: out = S + ".last_viewed_at"; return true;
  case F::SETTING_USER_RATING: out = S + ".rating"; return true;
  case F::SETTING_UNVIEWED_LEAF_COUNT:
    // The null test counts leaves the account has no settings row for, which the left join
    // delivers with empty settings columns.
    out = LeafCount(accountID,
                    "(metadata_item_settings.view_count=0 or metadata_item_settings.view_count is null)");
    return true;
  case F::SETTING_VIEWED_LEAF_COUNT: out = LeafCount(accountID, "metadata_item_settings.view_count>0"); return true;
  case F::SETTING_VIEW_OFFSET: out = S + ".view_offset"; return true;
  case F::SETTING_SKIP_COUNT: out = S + ".skip_count"; return true;
  case F::SETTING_LAST_SKIPPED_AT: out = S + ".last_skipped_at"; return true;
  case F::SETTING_UPDATED_AT: out = S + ".updated_at"; return true;
  case F::SETTING_VIEWED_OR_IN_PROGRESS_LEAF_COUNT:
    out = LeafCount(accountID,
                    "(metadata_item_settings.view_count>0 or metadata_item_settings.view_offset is not null)");
    return true;
  case F::MEDIA_COUNT:
    out = t == METADATA_PLAYLIST ? "metadata_items.media_item_count"
                                 : "(select count(*) from metadata_items as items join media_items on "
                                   "items.id=media_items.metadata_item_id where items.id=metadata_items.id)";
    return true;
  case F::RANDOM: out = "random()"; return true;
  case F::MEDIA_COUNT_WITHOUT_PROXIES:
    out = "(select count(*) from metadata_items as items join media_items on items.id=media_items.metadata_item_id "
          "and media_items.proxy_type is null where items.id=metadata_items.id)";
    return true;
  case F::MEDIA_WIDTH: out = "media_items.width"; return true;
  // A resolution shares the height column for sorting and grouping; as a condition it goes through
  // ResolutionCondition, which does not use this column.
  case F::MEDIA_HEIGHT:
  case F::MEDIA_RESOLUTION: out = "media_items.height"; return true;
  case F::MEDIA_SIZE: out = "media_items.size"; return true;
  case F::MEDIA_CONTAINER: out = "media_items.container"; return true;
  case F::MEDIA_VIDEO_CODEC: out = "media_items.video_codec"; return true;
  case F::MEDIA_AUDIO_CODEC: out = "media_items.audio_codec"; return true;
  case F::MEDIA_AUDIO_CHANNELS: out = "media_items.audio_channels"; return true;
  case F::MEDIA_BITRATE: out = "media_items.bitrate"; return true;
  case F::MEDIA_BEGINS_AT: out = "media_items.begins_at"; return true;
  case F::MEDIA_ENDS_AT: out = "media_items.ends_at"; return true;
  case F::MEDIA_ANALYSIS_VERSION: out = "media_items.media_analysis_version"; return true;
  case F::TAGGING_CREATED_AT: out = "taggings.created_at"; return true;
  case F::TAGGING_INDEX: out = "taggings." + Backquoted("index"); return true;
  case F::TAG_TYPE: out = "tags.tag_type"; return true;
  case F::MEDIA_PART_FILE: out = "media_parts.file"; return true;
  // Both languages share one column, so computeCondition has to add the stream type that tells
  // them apart.
  case F::MEDIA_STREAM_SUBTITLE_LANGUAGE:
  case F::MEDIA_STREAM_AUDIO_LANGUAGE: out = "media_streams.language"; return true;
  case F::LIBRARY_SECTION_AGENT: out = "library_sections.agent"; return true;
  case F::PLAYLIST_ACCOUNT: out = "metadata_item_accounts.account_id"; return true;
  case F::PLAYLIST_ID: out = "play_queue_generators.playlist_id"; return true;
  case F::PLAYLIST_ORDER: out = "play_queue_generators." + Backquoted("order"); return true;
  case F::EXTRA_TYPE: out = "metadata_relations.relation_type"; return true;
  default: return false;
  }
}

bool IsTag(int field)
{
  return MetadataItem::IsFieldTag(static_cast<MetadataItem::MetadataField>(field));
}

// Text equality is a LIKE without wildcards: "%" and "_" in the value match
// only themselves.
std::string EscapedForOperator(const std::string& value, RuleOperator::Enum op)
{
  // The LIKE patterns come back with their quotes, while the default branch only escapes;
  // computeValue relies on this difference when it decides whether to add quotes.
  switch (op)
  {
  case RuleOperator::Contains:
  case RuleOperator::DoesNotContain: return Database::EscForLike(value, DbWildcardType::Both, false);
  case RuleOperator::StartsWith:
  case RuleOperator::DoesNotStartWith: return Database::EscForLike(value, DbWildcardType::Trailing, false);
  case RuleOperator::EndsWith:
  case RuleOperator::DoesNotEndWith: return Database::EscForLike(value, DbWildcardType::Leading, false);
  case RuleOperator::StringEqual:
  case RuleOperator::StringNotEqual: return Database::EscForLike(value, DbWildcardType::None, false);
  default: return Database::Esc(value);
  }
}

void CheckNumber(const std::string& text)
{
  if (!QueryEmitter::IsNumber(text))
    throw std::runtime_error("Invalid numeric value: " + text);
}

// Checks each member and then returns the list as it was written, so "1,2,3" becomes "(1,2,3)".
// One member that is no number fails the whole list.
std::string NumberList(const std::string& list)
{
  for (const std::string& member : ArgumentText::Split(list, ","))
    CheckNumber(member);
  return "(" + list + ")";
}

// Treats a decade as the years from its value up to, but not including, the value plus ten. For
// 1990, "greater than" becomes >=2000, "less than or equal" becomes <2000, and equality becomes
// >=1990 and <2000. The value is not rounded down: 1995 covers 1995 to 2004.
std::string DecadeCondition(const std::string& column, const std::string& value, RuleOperator::Enum op)
{
  int decade = 0;
  // The bounds keep decade + 10 far from integer overflow. The text written to the SQL is made
  // from the parsed number, not from the value given.
  if (!safe_lexical_cast(value, decade) || decade <= -1000000 || decade >= 1000000)
    throw std::runtime_error("Invalid numeric value: " + value);
  const std::string from = std::to_string(decade);
  const std::string to = std::to_string(decade + 10);
  switch (op)
  {
  case RuleOperator::GreaterThan: return "(" + column + ">=" + to + ")";
  case RuleOperator::GreaterThanOrEqual: return "(" + column + ">=" + from + ")";
  case RuleOperator::LessThan: return "(" + column + "<" + from + ")";
  case RuleOperator::LessThanOrEqual: return "(" + column + "<" + to + ")";
  default: break;
  }
  // Operators without a case of their own end here, as the range or, if negative, as its opposite.
  // An item without a year passes neither form, because SQL's "not" of an unknown result is still
  // unknown.
  const std::string range = "(" + column + ">=" + from + " and " + column + "<" + to + ")";
  return RuleOperator::IsNegative(op) ? "(not " + range + ")" : range;
}

// Looks only at whether the operator is negative, so an ordering operator selects the same items
// as equality does. The inner brackets make "not" apply to the whole list of constraints.
std::string ResolutionCondition(const std::string& value, RuleOperator::Enum op)
{
  std::string constraints = MediaItem::ResolutionToConstraints(value, "media_items.");
  // A name that is no resolution class selects every item with a video size.
  if (constraints == "width>0")
    constraints = "media_items.width>0";
  return RuleOperator::IsNegative(op) ? "(not (" + constraints + "))" : "(" + constraints + ")";
}

// Text that does not convert to an integer counts as not zero instead of raising an error.
bool IsIntegerZero(const std::string& text)
{
  int value = -1;
  return safe_lexical_cast(text, value) && value == 0;
}
} // namespace

// The table names, type and account handed to LibraryColumn are placeholders: they shape the text,
// which is dropped here, but not whether a column exists. The three pseudo fields are named
// because LibraryColumn has no case for them.
bool QueryEmitterSQL::IsFilterableField(int field)
{
  std::string column;
  return IsTag(field) || field == F::SETTING_UNWATCHED || field == F::SETTING_UNWATCHED_LEAVES ||
         field == F::DUPLICATE || LibraryColumn(field, "metadata_items", "metadata_item_settings", -1, 1, column);
}

// Tag fields are left out because without a function computeColumn gives them an empty text, which
// columnForKey refuses.
bool QueryEmitterSQL::IsSortableField(int field)
{
  std::string column;
  return !IsTag(field) && LibraryColumn(field, "metadata_items", "metadata_item_settings", -1, 1, column);
}

std::string QueryEmitterSQL::computeColumn(int field, QueryEmitterColumnType::Enum& columnType, int type,
                                           FieldFunction::Enum fieldFunction) const
{
  // Set before any return, since computeCondition passes the type on to computeValue even when the
  // column text is empty.
  columnType = getFieldType(field);
  if (m_schema)
    return m_schema->computeTable(type, -1) + "." + m_schema->computeColumn(field);

  int t = type;
  // An unset type falls back to the source type and then to the media type. The outcome also
  // decides between the playlist and the media forms in LibraryColumn.
  if (t == -1)
    t = m_sourceType;
  if (t == -1)
    t = m_mediaType;
  const std::string table = computeTable(t);

  if (IsTag(field))
  {
    // With an empty column and the empty operator text of the tag operators, the text from
    // computeTagValue becomes the whole condition.
    if (fieldFunction != FieldFunction::Count)
      return std::string();
    const int tagType = MetadataItem::FieldToTagType(static_cast<MetadataItem::MetadataField>(field));
    // Counts the item's tags of this one type, so that a tag field can be compared with a number,
    // as in "(select count(*) ...)>=2".
    return "(select count(*) from metadata_items as items join taggings on taggings.metadata_item_id=items.id join "
           "tags on tags.id=taggings.tag_id and tag_type=" +
           std::to_string(tagType) + " and items.id=" + table + ".id)";
  }

  // Settings follow the alias of their item: "grandparents" is paired with
  // "grandparents_settings", while the result items use the plain table name.
  const std::string settings = table == "metadata_items" ? "metadata_item_settings" : table + "_settings";
  std::string column;
  if (!LibraryColumn(field, table, settings, t, m_accountID, column))
    throw std::runtime_error("Invalid field for column: " + std::to_string(field));
  return column;
}

std::string QueryEmitterSQL::ComputeOperator(const RuleOperator& op)
{
  switch (op.value)
  {
  // The symbols need no blanks around them, but the word operators carry their own, since
  // computeCondition joins column, operator and value without any.
  case RuleOperator::Equal: return "=";
  case RuleOperator::NotEqual: return "<>";
  case RuleOperator::LessThan: return "<";
  case RuleOperator::GreaterThan: return ">";
  case RuleOperator::LessThanOrEqual: return "<=";
  case RuleOperator::GreaterThanOrEqual: return ">=";
  case RuleOperator::Contains:
  case RuleOperator::StartsWith:
  case RuleOperator::EndsWith:
  case RuleOperator::StringEqual: return " LIKE ";
  case RuleOperator::DoesNotContain:
  case RuleOperator::DoesNotStartWith:
  case RuleOperator::DoesNotEndWith:
  case RuleOperator::StringNotEqual: return " NOT LIKE ";
  // A tag test is a complete "in" or "not in" expression built by computeTagValue, so nothing may
  // stand before it.
  case RuleOperator::TaggedWith:
  case RuleOperator::TaggedWithId:
  case RuleOperator::NotTaggedWith:
  case RuleOperator::NotTaggedWithId: return std::string();
  case RuleOperator::In: return " in ";
  default: throw std::runtime_error("Invalid operator: " + std::to_string(static_cast<int>(op.value)));
  }
}

// Escapes by operator first, then checks and quotes by column type. The column type must be the
// one computeColumn set for the same field, because it decides which check applies.
std::string QueryEmitterSQL::computeValue(const RuleLeaf* leaf, const RuleOperator& op,
                                          QueryEmitterColumnType::Enum& columnType,
                                          FieldFunction::Enum fieldFunction) const
{
  const std::string& value = leaf->value;
  std::string text = EscapedForOperator(value, op.value);
  const bool language =
    leaf->field == F::MEDIA_STREAM_SUBTITLE_LANGUAGE || leaf->field == F::MEDIA_STREAM_AUDIO_LANGUAGE;
  // Two-letter language codes are exchanged for three-letter ones, so that either form can be
  // given. This is left out when a schema is set.
  if (!m_schema && language && text.size() == 2)
    text = LanguageCodes::Get().getThreeFromTwo(text);

  switch (columnType)
  {
  case QueryEmitterColumnType::String:
    if (op.value == RuleOperator::In)
    {
      // The quotes inside the members are already escaped here, so the ones added only separate
      // members: "PG,R" becomes "('PG','R')". A comma always separates, so a member cannot contain
      // one.
      boost::replace_all(text, ",", "','");
      return "('" + text + "')";
    }
    // A LIKE pattern comes quoted; every other text is quoted here, even one
    // that begins with a quote of its own.
    return RuleOperator::IsTextSearch(op.value) ? text : "'" + text + "'";
  case QueryEmitterColumnType::Integer:
  case QueryEmitterColumnType::Float:
    // The list is written without quotes, so it depends on NumberList having checked each member.
    if (op.value == RuleOperator::In)
      return NumberList(value);
    CheckNumber(value);
    return text;
  case QueryEmitterColumnType::Timestamp: return computeTimeValue(*leaf, value);
  case QueryEmitterColumnType::Tag: return computeTagValue(*leaf, fieldFunction);
  default: throw std::runtime_error("Invalid field type: " + std::to_string(static_cast<int>(columnType)));
  }
}

std::string QueryEmitterSQL::computeTimeValue(const RuleLeaf& leaf, const std::string& text) const
{
  // The leaf's units are handed to the parser along with the text, and the result is measured from
  // currentTime(), the instant shared by all conditions of this emitter.
  const QueryTimeValue time = QueryTimeValue::Parse(text, leaf.units.value);
  // Media begin and end times are stored as UTC, every other time as local time.
  const bool utc = !m_schema && (leaf.field == F::MEDIA_BEGINS_AT || leaf.field == F::MEDIA_ENDS_AT);
  return "'" + time.toTimeString(currentTime(), utc) + "'";
}

std::string QueryEmitterSQL::computeTagValue(const RuleLeaf& leaf, FieldFunction::Enum fieldFunction) const
{
  const int tagType = MetadataItem::FieldToTagType(static_cast<MetadataItem::MetadataField>(leaf.field));
  // Reached by a field whose column type is Tag but which has no tag type to search for.
  if (tagType == -1)
    throw std::runtime_error("Invalid field for tag: " + std::to_string(leaf.field));
  // The column is then the counting sub-select, so the value is the number to compare with, not a
  // tag, and the check for tag operators below does not apply.
  if (fieldFunction == FieldFunction::Count)
  {
    CheckNumber(leaf.value);
    return leaf.value;
  }

  const RuleOperator::Enum op = leaf.op.value;
  // Any other operator would leave its own text in front of the complete test built below, so it
  // is refused.
  if (op != RuleOperator::TaggedWith && op != RuleOperator::TaggedWithId && op != RuleOperator::NotTaggedWith &&
      op != RuleOperator::NotTaggedWithId)
    throw std::runtime_error("Invalid operator to use with tags");
  const bool in = op == RuleOperator::TaggedWith || op == RuleOperator::TaggedWithId;
  const bool byId = op == RuleOperator::TaggedWithId || op == RuleOperator::NotTaggedWithId;
  // The sub-select lists the items that carry the tag, and the outer test asks whether the item is
  // among them. Negating the outer test, not the comparison inside, lets "not tagged" also find
  // items without tags; an item tagged A and B is not found by "not tagged with A".
  std::string condition = computeTable(leaf.type) + ".id " + (in ? "in" : "not in") +
                          " (select taggings.metadata_item_id from taggings join tags on tags.id=taggings.tag_id "
                          "where " +
                          (byId ? "tags.id" : "tags.tag") + "='" + Database::Esc(leaf.value) +
                          "' and tags.tag_type=" + std::to_string(tagType);
  // Autotags count only with an index from 1000 up to the preference's threshold, both included.
  // The limits stand inside the sub-select, so for a negated operator a tagging outside them is
  // treated as absent.
  if (tagType == TAG_TYPE_AUTOTAG)
    condition += " and taggings." + Backquoted("index") + ">=1000 and taggings." + Backquoted("index") + "<=" +
                 std::to_string(Preferences::Get().getIntValue("AutoTagIndexThreshold"));
  // Closes the bracket opened before "select"; the autotag limits have to be added before it.
  return condition + ")";
}

// Builds the plain form from column, operator and value, with special forms returned before or
// wrapped around it. With a schema set, only the plain form is used, since the special ones name
// library tables and fields.
std::string QueryEmitterSQL::computeCondition(const RuleLeaf& leaf) const
{
  const int field = leaf.field;
  const RuleOperator::Enum op = leaf.op.value;
  const std::string& value = leaf.value;
  QueryEmitterColumnType::Enum columnType = QueryEmitterColumnType::String;
  const std::string column = computeColumn(field, columnType, leaf.type, leaf.fieldFunction);

  // Forms whose value never reaches the text as it is.
  if (!m_schema)
  {
    // Returns before computeValue: DecadeCondition has its own number check and needs no column
    // type.
    if (field == F::DECADE)
      return DecadeCondition(column, value, op);
    if (field == F::MEDIA_RESOLUTION)
      return ResolutionCondition(value, op);
    int number = 0;
    // For these fields -1 asks for a missing value, since a comparison with null is not true in
    // SQL. A rating equal to -1 becomes "(metadata_items.rating is null)", a negative operator
    // gives "is not null". A value such as 7.5 does not convert to an integer and takes the normal
    // way.
    if ((field == F::PARENT || field == F::ID || field == F::SETTING_USER_RATING || field == F::RATING) &&
        safe_lexical_cast(value, number) && number == -1)
      return "(" + column + (RuleOperator::IsNegative(op) ? " is not null)" : " is null)");
  }

  // The plain form, for example "metadata_items.year>=2000". An invalid operator or value throws
  // here, before emitRule has written anything.
  std::string condition =
    column + ComputeOperator(leaf.op) + computeValue(&leaf, leaf.op, columnType, leaf.fieldFunction);
  if (m_schema)
    return condition;

  // A setting row that does not exist means never viewed.
  if ((field == F::SETTING_VIEW_COUNT || field == F::SETTING_LAST_VIEWED_AT || field == F::SETTING_VIEW_OFFSET) &&
      (op == RuleOperator::LessThan || op == RuleOperator::LessThanOrEqual ||
       (op == RuleOperator::Equal && IsIntegerZero(value))))
    condition = "(" + column + " is null or " + condition + ")";

  // A title search replaces the plain form with six patterns joined by "or", two for each of the
  // title, sort title and original title. The title is compared with the value as typed, the other
  // two with the value stripped of its diacritics.
  if (field == F::TITLE && op == RuleOperator::Contains)
  {
    const std::string plain = removeDiacritics(value);
    const std::string c = Database::EscForLike(value, DbWildcardType::BothWordStart, true);
    const std::string d = Database::EscForLike(value, DbWildcardType::Trailing, true);
    const std::string a = Database::EscForLike(plain, DbWildcardType::BothWordStart, false);
    const std::string b = Database::EscForLike(plain, DbWildcardType::Trailing, false);
    auto either = [](const std::string& col, const std::string& x, const std::string& y) {
      return "(" + col + " like " + x + " or " + col + " like " + y + ")";
    };
    // computeColumn needs a place for the column type; a separate variable keeps columnType from
    // being overwritten.
    QueryEmitterColumnType::Enum unused = QueryEmitterColumnType::String;
    const std::string sortColumn = computeColumn(F::TITLE_SORT, unused, leaf.type, FieldFunction::None);
    const std::string originalColumn = computeColumn(F::ORIGINAL_TITLE, unused, leaf.type, FieldFunction::None);
    // The outer brackets keep the "or" chain together when emitRuleCombiner puts an "and" beside
    // it.
    return "(" + either(column, d, c) + " or " + either(sortColumn, b, a) + " or " + either(originalColumn, b, a) +
           ")";
  }
  // Wraps the condition in a count over the item's streams, because an item can have several. The
  // stream type is 2 for audio and 3 for subtitles, and the item is tied in through the id column
  // of the leaf's type.
  if (field == F::MEDIA_STREAM_SUBTITLE_LANGUAGE || field == F::MEDIA_STREAM_AUDIO_LANGUAGE)
  {
    QueryEmitterColumnType::Enum unused = QueryEmitterColumnType::String;
    return "(select count (*) as cnt from media_streams join media_items on "
           "media_items.id=media_streams.media_item_id where " +
           condition + " and media_streams.stream_type_id=" +
           (field == F::MEDIA_STREAM_AUDIO_LANGUAGE ? "2" : "3") +
           " and media_items.metadata_item_id=" + computeColumn(F::ID, unused, leaf.type, FieldFunction::None) +
           ")" + (op == RuleOperator::Equal ? " > 0" : " = 0");
  }
  // "None" also matches a rating that is stored as an empty text, which equality alone would miss.
  if (field == F::CONTENT_RATING && op == RuleOperator::Equal && value == "None")
    return "(" + condition + " or length(" + column + ")=0)";
  // LeafCount counts below metadata_items.id, which is the wrong level when the results are
  // episodes or seasons. The inner select has its own metadata_items, so the count refers to each
  // candidate show or season's parent there, and the item passes if its ancestor is in that list.
  // Show and artist results use the condition directly.
  if (field == F::SETTING_UNVIEWED_LEAF_COUNT || field == F::SETTING_VIEWED_LEAF_COUNT ||
      field == F::SETTING_VIEWED_OR_IN_PROGRESS_LEAF_COUNT)
  {
    if (m_resultType == METADATA_EPISODE || m_resultType == METADATA_TRACK)
      return "grandparents.id in (select distinct id from metadata_items where " + condition + ")";
    if (m_resultType == METADATA_SEASON || m_resultType == METADATA_ALBUM)
      return "parents.id in (select distinct id from metadata_items where " + condition + ")";
  }
  return condition;
}
