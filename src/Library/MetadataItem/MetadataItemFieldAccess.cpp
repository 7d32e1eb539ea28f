// An item's fields reached by their field number: read as text, written from
// text, compared between two items. Each operation handles a fixed set of
// fields; any other field is logged and left alone.

#include <string>

#include <boost/lexical_cast.hpp>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/CommonFieldInfo.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Log.h"

namespace
{
// Seventeen significant digits are enough to bring any double back unchanged, so text from
// getField can go through setField without drift. The price is the look of some values: 7.5 stays
// 7.5, but 0.1 becomes 0.10000000000000001.
std::string NumberText(double value)
{
  return StringFormat("%.17g", value);
}

// A tm has no ordering of its own, so compare turns dates into a single number first.
time_t Seconds(const tm& t)
{
  return Database::ToTime(t, false);
}
} // namespace

// Empty strings ask for defaults: the name and column are looked up from the field, and the table
// is metadata_items. The parameters have been moved from by the time the body runs, so the tests
// must read the members.
CommonFieldInfo::CommonFieldInfo(MetadataItem::MetadataField fieldParam, std::string serializationNameParam,
                                 std::string databaseTableParam, std::string databaseColumnParam, bool isCommonParam)
    : field(fieldParam), serializationName(std::move(serializationNameParam)),
      databaseTable(std::move(databaseTableParam)), databaseColumn(std::move(databaseColumnParam)),
      isCommon(isCommonParam)
{
  if (serializationName.empty())
    serializationName = MetadataItem::LookupField(field);
  if (databaseTable.empty())
    databaseTable = "metadata_items";
  if (databaseColumn.empty())
    databaseColumn = MetadataItem::LookupDatabaseColumnName(field);
}

// An empty result can mean an empty field or an unhandled one; only the log tells them apart.
// INDEX and ABSOLUTE_INDEX can be set but are not readable here.
std::string MetadataItem::getField(MetadataField field) const
{
  switch (field)
  {
  case TITLE: return title;
  case TITLE_SORT: return titleSort;
  case ORIGINAL_TITLE: return originalTitle;
  case STUDIO: return studio;
  case RATING: return NumberText(rating);
  case TAGLINE: return tagline;
  case SUMMARY: return summary;
  case CONTENT_RATING: return contentRating;
  case GRAPHIC_THUMB: return userThumbUrl;
  case GRAPHIC_ART: return userArtUrl;
  case GRAPHIC_BANNER: return userBannerUrl;
  case MUSIC_THEME: return userMusicUrl;
  case ORIGINALLY_AVAILABLE_AT: return Database::TimeString(originallyAvailableAt, true);
  case YEAR: return std::to_string(year);
  case AUDIENCE_RATING: return NumberText(audienceRating);
  default: break;
  }
  Log::Out(LOG_LEVEL_ERROR, "Trying to get unknown field %d.", static_cast<int>(field));
  return std::string();
}

void MetadataItem::setField(MetadataField field, const std::string& value, bool forced)
{
  // Must come before the lock test, so that the locks are judged after the user fields are
  // decoded. The state moves on only after decoding returns, so if that throws, the next call
  // tries again.
  if (m_parameterState == UNINITIALIZED)
  {
    decodeUserFields();
    m_parameterState = CLEAN;
  }
  // A locked field is skipped without a log line or an error, and the item is not marked dirty.
  // Callers that must get through pass forced.
  if (isFieldLocked(field) && !forced)
    return;

  // A value that does not convert throws before anything is stored.
  switch (field)
  {
  case TITLE: title = value; break;
  case TITLE_SORT: titleSort = value; break;
  case ORIGINAL_TITLE: originalTitle = value; break;
  case STUDIO: studio = value; break;
  // The whole text has to be a number: "7.5" converts, while an empty string or "7.5 " with a
  // trailing space throws bad_lexical_cast. Callers passing outside text must be ready for that.
  case RATING: rating = boost::lexical_cast<double>(value); break;
  case TAGLINE: tagline = value; break;
  case SUMMARY: summary = value; break;
  case CONTENT_RATING: contentRating = value; break;
  case GRAPHIC_THUMB: userThumbUrl = value; break;
  case GRAPHIC_ART: userArtUrl = value; break;
  case GRAPHIC_BANNER: userBannerUrl = value; break;
  case MUSIC_THEME: userMusicUrl = value; break;
  case ORIGINALLY_AVAILABLE_AT: originallyAvailableAt = ParseDate(value, true); break;
  case YEAR: year = boost::lexical_cast<int>(value); break;
  case INDEX: index = boost::lexical_cast<int>(value); break;
  case ABSOLUTE_INDEX: absoluteIndex = boost::lexical_cast<int>(value); break;
  case AUDIENCE_RATING: audienceRating = boost::lexical_cast<double>(value); break;
  default: Log::Out(LOG_LEVEL_ERROR, "Trying to set unknown field %d.", static_cast<int>(field)); break;
  }
  // Old and new values are not compared, so writing the same value again marks the item too. A
  // conversion that throws never gets here and leaves the state as it was.
  m_parameterState = DIRTY;
}

// A strict less-than for ascending order: equal values give false both ways round. Text is
// compared with plain string order, so "Zebra" comes before "apple". The other item must not be
// null.
bool MetadataItem::compare(const MetadataItemPtr& other, MetadataField field) const
{
  switch (field)
  {
  case TITLE: return title < other->title;
  case TITLE_SORT: return titleSort < other->titleSort;
  case ORIGINAL_TITLE: return originalTitle < other->originalTitle;
  case STUDIO: return studio < other->studio;
  case RATING: return rating < other->rating;
  case TAGLINE: return tagline < other->tagline;
  case SUMMARY: return summary < other->summary;
  case CONTENT_RATING: return contentRating < other->contentRating;
  case ORIGINALLY_AVAILABLE_AT: return Seconds(originallyAvailableAt) < Seconds(other->originallyAvailableAt);
  case YEAR: return year < other->year;
  case AUDIENCE_RATING: return audienceRating < other->audienceRating;
  case ADDED_AT: return Seconds(addedAt) < Seconds(other->addedAt);
  case SETTING_LAST_VIEWED_AT:
    // The settings are separate objects that may not be loaded, so both pointers are tested before
    // either is read.
    if (!metadataItemSetting || !other->metadataItemSetting)
      return false;
    return Seconds(metadataItemSetting->lastViewedAt) < Seconds(other->metadataItemSetting->lastViewedAt);
  case SETTING_UPDATED_AT:
    if (!metadataItemSetting || !other->metadataItemSetting)
      return false;
    return Seconds(metadataItemSetting->updatedAt) < Seconds(other->metadataItemSetting->updatedAt);
  case MEDIA_BEGINS_AT:
    // Only the first media item on each side counts. Both the list and its first pointer are
    // tested, since either may be empty.
    if (mediaItems.empty() || other->mediaItems.empty() || !mediaItems[0] || !other->mediaItems[0])
      return false;
    return Seconds(mediaItems[0]->beginsAt) < Seconds(other->mediaItems[0]->beginsAt);
  default: break;
  }
  Log::Out(LOG_LEVEL_ERROR, "Trying to compare unknown field %d.", static_cast<int>(field));
  return false;
}
