// A tag as an element of the server's replies: on its own in a list of tags
// ("Directory"), as a version target ("Tag" with its settings), and as one of
// an item's tags, short or with its tagging (actor roles, chapters, reviews,
// concerts, auto tags). A tagging writes nothing of its own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ClientProfile/MediaSettings.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "SerializationFormatter.h"
#include "TagType.h"
#include "ZarnClient/QueryStringParser.h"
#include "ZarnClient/StringUtils.h"

namespace
{
// Auto-tag taggings keep the tagger's confidence as 1000 plus or minus a
// hundred times the distance from certainty.
const int kAutoTagCertainIndex = 1000;

// Extra-data keys come from agents and the server's clients: a name that is
// no XML name would break the whole reply, so such entries stay out.
bool IsAttributeName(const std::string& name)
{
  if (name.empty())
    return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0]))
    return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

// Extra data less the entries whose names the element carries already: a
// second attribute of one name is malformed XML, and in JSON it would
// silently replace the first (an "id" from extra data overwriting the id).
class UnclaimedExtraData : public ExtraDataMap
{
public:
  UnclaimedExtraData(const ExtraDataMap& source, const Tag::ElementNames& claimed)
      : ExtraDataMap(source), m_claimed(claimed)
  {
  }

protected:
  bool shouldSerializeAttribute(const SerializationFormatterPtr&, const std::string& name,
                                const std::string&) const override
  {
    return !m_claimed.has(name) && IsAttributeName(name);
  }

private:
  const Tag::ElementNames& m_claimed;
};

// Writes the extra data typed after its schema and claims the names it wrote.
void EmitExtraData(const SerializationFormatterPtr& out, const ExtraDataMap& data, Tag::ElementNames& names)
{
  if (data.empty())
    return;
  UnclaimedExtraData(data, names).serialize(out, "");
  std::map<std::string, std::string> entries;
  data.serialize(entries, "");
  for (const auto& entry : entries)
    names.add(entry.first);
}

double AutoTagConfidence(int index)
{
  const double confidence = 100.0 - std::abs(static_cast<double>(index) - kAutoTagCertainIndex) / 100.0;
  // An index far from 1000 (a tagger that wrote something else there) would
  // read as a negative percentage.
  return std::max(0.0, confidence);
}
} // namespace

// Every attribute the tag writes itself goes through here: a stored attribute
// of the name wins, and the name is claimed against the extra data.
void Tag::writeAttribute(const SerializationFormatterPtr& out, ElementNames& names,
                        const std::string& name, const SerializableAttribute& value)
{
  serializeAttribute(out, name, value, true);
  names.add(name);
}

void Tag::emitCommonAttributes(const SerializationFormatterPtr& out, ElementNames& names, bool withId)
{
  if (withId)
    writeAttribute(out, names, "id", id);
  serializeFilter(out);
  names.add("filter");
  writeAttribute(out, names, "tag", StringUtils::CapitalizeString(tag));
}

void Tag::emitTaggingCount(const SerializationFormatterPtr& out, ElementNames& names, bool concertToo)
{
  if (!tagging || tagging->count <= 1 || tagType == TAG_TYPE_CHAPTER || (concertToo && tagType == TAG_TYPE_CONCERT))
    return;
  writeAttribute(out, names, "count", tagging->count);
}

void Tag::serializeFilter(const SerializationFormatterPtr& out)
{
  if (id == -1)
    return;
  const MetadataItem::MetadataField field = MetadataItem::TagTypeToField(tagType);
  // Types without a tag field of their own (chapters, reviews, concerts)
  // share their number with an ordinary field: a chapter's 9 is the item's
  // thumb, and "thumb=12" would filter by something else entirely.
  if (!MetadataItem::IsFieldTag(field))
    return;
  const std::string name = MetadataItem::LookupField(field);
  if (name.empty())
    return;
  serializeAttribute(out, "filter", name + "=" + std::to_string(id), true);
}

void Tag::serialize(const SerializationFormatterPtr& out)
{
  const std::string name = className();
  serializeClassStart(out, name);
  doSerialize(out);
  if (tagType == TAG_TYPE_VERSION_TARGET)
    out->emitFullClassEnd(name);
  else
    out->emitClassEnd();
}

void Tag::doSerialize(const SerializationFormatterPtr& out)
{
  ElementNames names(attributes);
  emitCommonAttributes(out, names, true);
  writeAttribute(out, names, "tagType", tagType);
  if (!userThumbUrl.empty())
    writeAttribute(out, names, "thumb", userThumbUrl);
  if (!userArtUrl.empty())
    writeAttribute(out, names, "art", userArtUrl);
  if (!userMusicUrl.empty())
    writeAttribute(out, names, "music", userMusicUrl);
  if (count != -1)
    writeAttribute(out, names, "count", count);

  if (tagType == TAG_TYPE_VERSION_TARGET)
  {
    out->emitTagEnd();
    serializeVersionTargetChildren(out);
    return;
  }

  std::map<std::string, std::string> entries;
  extraDataMap.serialize(entries, "");
  for (const auto& entry : entries)
    if (!names.has(entry.first) && IsAttributeName(entry.first))
      out->emitAttribute(entry.first, entry.second);
}

void Tag::serializeVersionTargetChildren(const SerializationFormatterPtr& out)
{
  const std::string settingsText = extraDataMap.get("sr", "mediaSettings");
  if (!settingsText.empty())
  {
    const QueryStringParser parser(settingsText);
    MediaSettingsPtr settings = MediaSettings::FromQueryString(parser);
    if (settings)
    {
      // The child opens like the tag itself, with the tag's stored
      // attributes, and a setting of the same name yields to them.
      settings->attributes = attributes;
      settings->serialize(out);
    }
  }

  const std::string profile = extraDataMap.get("sr", "deviceProfile");
  if (!profile.empty())
  {
    serializeClassStart(out, "Device");
    serializeAttribute(out, "profile", profile, true);
    out->emitClassEnd();
  }
}

void Tag::serializeShort(const SerializationFormatterPtr& out, const std::string& klass)
{
  serializeClassStart(out, klass);
  doSerializeShort(out);
  out->emitClassEnd();
}

void Tag::doSerializeShort(const SerializationFormatterPtr& out)
{
  ElementNames names(attributes);
  emitCommonAttributes(out, names, id != -1);
  emitTaggingCount(out, names, false);
}

void Tag::serializeWithTagging(const SerializationFormatterPtr& out, const std::string& klass)
{
  serializeClassStart(out, klass);
  doSerializeWithTagging(out);
  out->emitClassEnd();
}

void Tag::doSerializeWithTagging(const SerializationFormatterPtr& out)
{
  ElementNames names(attributes);
  emitCommonAttributes(out, names, id != -1);
  emitTaggingCount(out, names, true);

  if (tagging)
  {
    switch (tagType)
    {
    case TAG_TYPE_ACTOR:
      writeAttribute(out, names, "role", StringUtils::CapitalizeString(tagging->text));
      if (!userThumbUrl.empty())
        writeAttribute(out, names, "thumb", userThumbUrl);
      break;
    case TAG_TYPE_REVIEW:
      writeAttribute(out, names, "text", tagging->text);
      EmitExtraData(out, tagging->extraDataMap, names);
      break;
    case TAG_TYPE_CONCERT:
      writeAttribute(out, names, "venue", tagging->text);
      writeAttribute(out, names, "at", static_cast<int64_t>(Database::ToTime(tagging->createdAt, false)));
      EmitExtraData(out, tagging->extraDataMap, names);
      break;
    case TAG_TYPE_CHAPTER:
      writeAttribute(out, names, "index", tagging->index);
      writeAttribute(out, names, "startTimeOffset", tagging->timeOffset);
      writeAttribute(out, names, "endTimeOffset", tagging->endTimeOffset);
      if (!tagging->thumbUrl.empty())
        writeAttribute(out, names, "thumb", tagging->thumbUrl);
      break;
    case TAG_TYPE_AUTOTAG:
      serializeFloatAttribute(out, "confidence", AutoTagConfidence(tagging->index), 1, true);
      names.add("confidence");
      break;
    default:
      break;
    }
  }

  EmitExtraData(out, extraDataMap, names);
}

void Tag::SerializeTagList(const SerializationFormatterPtr& out, const std::vector<TagPtr>& tags,
                           SerializationType type, std::string className)
{
  for (const TagPtr& tag : tags)
  {
    if (!tag)
      continue;
    switch (type)
    {
    case SERIALIZE_NORMAL:
      out->groupNextClass();
      tag->serialize(out);
      break;
    case SERIALIZE_SHORT:
      out->groupNextClass();
      tag->serializeShort(out, className);
      break;
    case SERIALIZE_WITH_TAGGING:
      out->groupNextClass();
      tag->serializeWithTagging(out, className);
      break;
    default:
      break;
    }
  }
}
