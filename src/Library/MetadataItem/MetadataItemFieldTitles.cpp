// The display titles of filter fields, by metadata type. The English title is
// the message identifier of the translation catalogues.

#include <boost/locale/message.hpp>

#include "HTTP/HttpRequest.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
// The seven types with filter titles, in the columns' order.
const int kTitleTypes[] = {METADATA_MOVIE,  METADATA_SHOW,  METADATA_EPISODE, METADATA_ARTIST,
                           METADATA_ALBUM, METADATA_TRACK, METADATA_PHOTO};

// Titles are tied to types by position alone: titles[i] belongs to kTitleTypes[i]. Adding,
// removing or moving a type means changing that array, the size here, the loop bound in
// LookupFieldTitle and the rows together; a mere swap would compile and show titles under the
// wrong type.
struct FieldTitles
{
  // An int rather than the enum, so that rows can hold bare numbers such as 200 or 300, which
  // would not convert to MetadataField without a cast.
  int field;
  // These point at string literals, which last as long as the program, so nothing is owned or
  // freed. A row with fewer than seven entries still compiles, its tail filled with nulls.
  const char* titles[7]; // null: no title under that type
};

// The capitals differ between types on purpose ("Audio language" for movies,
// "Audio Language" for episodes): they are the catalogues' identifiers.
const FieldTitles kFieldTitles[] = {
  {MetadataItem::TITLE,
   {"Title", "Show Title", "Episode Title", "Artist Title", "Album Title", "Track Title", "Title"}},
  {MetadataItem::STUDIO, {"Studio", "Studio", nullptr, nullptr, "Record Label", nullptr, nullptr}},
  {MetadataItem::CONTENT_RATING, {"Content Rating", "Content Rating", nullptr, nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::ORIGINALLY_AVAILABLE_AT, {nullptr, nullptr, "Air Date", nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::YEAR, {"Year", "Show Year", nullptr, nullptr, "Year", nullptr, nullptr}},
  {MetadataItem::TAG_GENRES, {"Genre", "Genre", nullptr, "Artist Genre", "Album Genre", nullptr, nullptr}},
  {MetadataItem::TAG_COLLECTIONS,
   {"Collection", "Show Collection", nullptr, "Artist Collection", "Album Collection", nullptr, nullptr}},
  {MetadataItem::TAG_DIRECTORS, {"Director", "Show Director", nullptr, nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::TAG_WRITERS, {"Writer", "Show Writer", nullptr, nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::TAG_ACTORS, {"Actor", "Show Actor", nullptr, nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::DURATION, {"Duration", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::TAG_PRODUCERS, {"Producer", "Show Producer", nullptr, nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::TAG_COUNTRIES, {"Country", nullptr, nullptr, "Artist Country", nullptr, nullptr, nullptr}},
  {MetadataItem::ADDED_AT,
   {"Date Added", "Date Show Added", "Date Episode Added", "Date Artist Added", "Date Album Added", nullptr,
    "Date Added"}},
  {200, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Make"}},
  {201, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Model"}},
  {202, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Aperture"}},
  {203, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Exposure"}},
  {204, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "ISO"}},
  {205, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Lens"}},
  {206, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Device"}},
  {207, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Autotag"}},
  {300, {nullptr, nullptr, nullptr, nullptr, "Album Mood", nullptr, nullptr}},
  {MetadataItem::SETTING_VIEW_COUNT,
   {"Plays", "Show Plays", "Episode Plays", nullptr, "Album Plays", "Track Plays", nullptr}},
  {MetadataItem::SETTING_LAST_VIEWED_AT,
   {"Last Played", "Show Last Played", "Episode Last Played", nullptr, "Album Last Played", "Track Last Played",
    nullptr}},
  {MetadataItem::SETTING_USER_RATING,
   {"Rating", "Show Rating", "Episode Rating", "Artist Rating", "Album Rating", "Track Rating", "Rating"}},
  {MetadataItem::SETTING_UNWATCHED,
   {"Unwatched", nullptr, "Episode Unwatched", nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::SETTING_SKIP_COUNT, {nullptr, nullptr, nullptr, nullptr, nullptr, "Track Skips", nullptr}},
  {MetadataItem::SETTING_LAST_SKIPPED_AT,
   {nullptr, nullptr, nullptr, nullptr, nullptr, "Track Last Skipped", nullptr}},
  {MetadataItem::DECADE, {nullptr, nullptr, nullptr, nullptr, "Album Decade", nullptr, nullptr}},
  {MetadataItem::MEDIA_SIZE, {"File Size", nullptr, "File size", nullptr, nullptr, "File Size", "File size"}},
  {MetadataItem::MEDIA_BITRATE, {"Bitrate", nullptr, "Bitrate", nullptr, nullptr, "Bitrate", nullptr}},
  {MetadataItem::MEDIA_RESOLUTION, {"Resolution", nullptr, "Resolution", nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::MEDIA_STREAM_SUBTITLE_LANGUAGE,
   {"Subtitle language", nullptr, "Subtitle Language", nullptr, nullptr, nullptr, nullptr}},
  {MetadataItem::MEDIA_STREAM_AUDIO_LANGUAGE,
   {"Audio language", nullptr, "Audio Language", nullptr, nullptr, nullptr, nullptr}},
};
} // namespace

// Finds the type's column, then the field's row, and translates the cell into the request's
// language. For an album and STUDIO the column is 4 and the title "Record Label"; for a show and
// DURATION the cell is null and the result empty. An empty string is the answer for an unknown
// type, an unknown field and a null cell alike.
std::string MetadataItem::LookupFieldTitle(int metadataType, const HttpRequest& req, MetadataField field)
{
  // -1 marks a type without a column; it must be ruled out before it is used as an index.
  int column = -1;
  for (int i = 0; i < 7; ++i)
    if (kTitleTypes[i] == metadataType)
      column = i;
  if (column == -1)
    return std::string();
  // The first row with the field settles the answer, even when its cell is null, so a second row
  // for the same field would never be reached. The null test comes before the translation because
  // a null pointer is no message identifier. When the locale has no translation, Boost.Locale
  // hands back the identifier, which is the English title.
  for (const FieldTitles& entry : kFieldTitles)
    if (entry.field == field)
      return entry.titles[column] ? boost::locale::translate(entry.titles[column]).str(req.locale) : std::string();
  // Fields without a row end here quietly; unlike the field access functions, nothing is logged.
  return std::string();
}
