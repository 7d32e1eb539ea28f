/*
 * Holds one condition, normalises it on construction, checks its value against a column type and
 * writes it to an emitter or a serialised element. Pseudo fields are rewritten before anyone can
 * read the members, so the output shows the rewritten field, operator and value instead of those
 * passed in. The value check only answers; emitting does not call it, so a caller that needs it
 * runs it first. Serialising may open a database to find a tag's name.
 */
#include "Library/MediaWizard/RuleLeaf.h"

#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/Records/LanguageCodes.h"
#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MediaWizard/QueryEmitterQueryString.h"
#include "Library/MediaWizard/QueryTimeValue.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "SerializationFormatter.h"
#include "UnicodeUtils.h"
#include "ZarnClient/MediaResolution.h"

RuleLeaf::RuleLeaf(int field, const RuleOperator& op, const std::string& value, const RuleUnit& units, int type,
                   FieldFunction::Enum fieldFunction)
  : field(field), fieldFunction(fieldFunction), op(op), value(value), units(units), type(type)
{
  performTransformations();
}

RuleLeaf::~RuleLeaf() = default;

std::string RuleLeaf::className() const
{
  return "Rule";
}

void RuleLeaf::performTransformations()
{
  // Taken before the switch because the cases overwrite value. Only the exact text "1" means yes;
  // "true" or "01" count as no.
  const bool one = value == "1";
  switch (field)
  {
  case MetadataItem::SETTING_UNWATCHED_LEAVES:
    field = MetadataItem::SETTING_UNVIEWED_LEAF_COUNT;
    op = one ? RuleOperator::GreaterThanOrEqual : RuleOperator::NotEqual;
    value = one ? "1" : "-1";
    break;
  // For "1" the incoming operator is kept, so "unwatched = 1" becomes view count = 0. For "0" it
  // is replaced, which gives view count >= 1.
  case MetadataItem::SETTING_UNWATCHED:
    field = MetadataItem::SETTING_VIEW_COUNT;
    if (!one)
      op = RuleOperator::GreaterThanOrEqual;
    value = one ? "0" : "1";
    break;
  // Yes means a count of at least 2, no means exactly 1, so an item whose count is 0 matches
  // neither.
  case MetadataItem::DUPLICATE:
    field = MetadataItem::MEDIA_COUNT_WITHOUT_PROXIES;
    op = one ? RuleOperator::GreaterThanOrEqual : RuleOperator::Equal;
    value = one ? "2" : "1";
    break;
  default: break;
  }
}

void RuleLeaf::emit(QueryEmitter& emitter)
{
  emitter.emitRule(std::make_shared<RuleLeaf>(*this));
}

bool RuleLeaf::operator==(const RuleLeaf& other) const
{
  return field == other.field && fieldFunction == other.fieldFunction && op == other.op && value == other.value &&
         units == other.units && type == other.type;
}

bool RuleLeaf::valueFits(QueryEmitterColumnType::Enum columnType, bool libraryFields) const
{
  switch (columnType)
  {
  case QueryEmitterColumnType::String: return true;
  case QueryEmitterColumnType::Tag: return fieldFunction == FieldFunction::None || QueryEmitter::IsNumber(value);
  case QueryEmitterColumnType::Timestamp: return QueryTimeValue::IsValid(value, units.value);
  case QueryEmitterColumnType::Integer:
  case QueryEmitterColumnType::Float:
  {
    // A resolution class is a name, and a decade becomes a range of years.
    if (libraryFields && field == MetadataItem::MEDIA_RESOLUTION)
    {
      // The bounds are thrown away here; only whether the name is a known class matters.
      MediaResolution lower, upper;
      return MediaResolution::GetResolutionBounds(value, lower, upper);
    }
    if (libraryFields && field == MetadataItem::DECADE)
    {
      int decade = 0;
      // Both limits are exclusive: "1990" fits, "1000000" and "199x" do not. They keep the number
      // far inside the range of int for the year arithmetic.
      return safe_lexical_cast(value, decade) && decade > -1000000 && decade < 1000000;
    }
    if (op != RuleOperator::In)
      return QueryEmitter::IsNumber(value);
    // One bad member refuses the whole list: "1,2" fits, "1,x" does not.
    for (const std::string& member : ArgumentText::Split(value, ","))
      if (!QueryEmitter::IsNumber(member))
        return false;
    return true;
  }
  // A column type without a case above accepts no value, so a new type is refused until it is
  // added here.
  default: return false;
  }
}

void RuleLeaf::doSerialize(const SerializationFormatterPtr& formatter)
{
  if (type != -1)
    serializeAttribute(formatter, "type", MetadataItem::GetType(type));
  const auto metadataField = static_cast<MetadataItem::MetadataField>(field);
  serializeAttribute(formatter, "field", MetadataItem::LookupField(metadataField));
  serializeAttribute(formatter, "operator", QueryEmitterQueryString::ComputeOperator(op));

  HttpRequest& request = formatter->getRequest();
  if (field != MetadataItem::TYPE)
  {
    // The leaf's own type goes first; the request's "type" argument only helps to find a title and
    // is not written as the rule's type.
    const int fieldType = type != -1 ? type : request.getIntArg("type", -1);
    if (fieldType != -1)
    {
      // Fields a type offers no filter for have no title; nothing is written then.
      const std::string title = MetadataItem::LookupFieldTitle(fieldType, request, metadataField);
      if (!title.empty())
        serializeAttribute(formatter, "fieldTitle", title);
    }
  }

  if (MetadataItem::IsFieldTag(metadataField))
  {
    // A tag given by name does not convert, and an id may find no tag; in both cases "valueTitle"
    // is left out while "value" is still written.
    int tagID = -1;
    if (safe_lexical_cast(value, tagID))
    {
      Database db;
      if (TagPtr tag = Tag::Find(db, tagID))
        serializeAttribute(formatter, "valueTitle", tag->tag);
    }
  }
  else if (field == MetadataItem::MEDIA_STREAM_SUBTITLE_LANGUAGE || field == MetadataItem::MEDIA_STREAM_AUDIO_LANGUAGE)
  {
    serializeAttribute(formatter, "valueTitle", LanguageCodes::Get().getNameFromCode(value));
  }

  // The unit goes out as the enum's number, Days as 86400, so a missing attribute means Items.
  if (units.value != RuleUnit::Items)
    serializeAttribute(formatter, "units", static_cast<int>(units.value));
  serializeAttribute(formatter, "value", value);
}
