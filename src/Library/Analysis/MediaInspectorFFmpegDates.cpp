// MediaInspectorFFmpeg: the file's creation date, and what analysis copies
// onto the metadata item (chapters and, for personal media, the date).

#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <cctype>
#include <cstring>

// Finds a creation-time text, parses it into a UTC time, a local time, a zone offset and an
// accuracy label, and writes the result to the metadata item. The text comes from libavformat's
// metadata first and from the MP4 boxes second; an empty text means no date. Two notations are
// tried in turn, a plain one with a space and ISO 8601 with a "T". Chapters take a separate path
// and are handed over for import whether or not a date is found. The item is saved here only when
// the date step changed it.
extern "C"
{
#include <libavformat/avformat.h>
}

#include <boost/filesystem/path.hpp>

#include "CommonStrings.h"
#include "ExtraDataMap.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MetadataAnalysisTarget.h"
#include "Library/Database/Database.h"
#include "Log.h"
#include "Mp4AtomParser.h"
#include "TagType.h"
#include "UnicodeUtils.h"

namespace
{
const char* const kQuickTimeCreationDate = "mdta:com.apple.quicktime.creationdate";

// A local broken-down time read with daylight saving left to the system: a
// parsed text says nothing about it, and a guess of "none" is an hour off in
// summer.
time_t LocalTime(tm t)
{
  t.tm_isdst = -1;
  return Database::ToTime(t, false);
}

bool ParseTwoDigits(const char* text, int& value)
{
  // A terminating zero is not a digit, so the first test stops the second from reading past the
  // end. The casts matter because isdigit is undefined for negative char values.
  if (!isdigit(static_cast<unsigned char>(text[0])) || !isdigit(static_cast<unsigned char>(text[1])))
    return false;
  value = (text[0] - '0') * 10 + (text[1] - '0');
  return true;
}

// "Z", or a sign with hours and optional minutes: "+01:00", "+0100", "+01".
bool ParseZone(const char* zone, bool& utc, int& sign, int& hours, int& minutes)
{
  utc = strcmp(zone, "Z") == 0 || strcmp(zone, "z") == 0;
  if (utc)
    return true;
  if (zone[0] != '+' && zone[0] != '-')
    return false;
  // Kept apart from the hours so that "-00:30" does not lose its minus sign.
  sign = zone[0] == '-' ? -1 : 1;
  const std::size_t length = strlen(zone);
  if (length < 3 || !ParseTwoDigits(zone + 1, hours))
    return false;
  minutes = 0;
  const char* rest = zone + 3;
  if (*rest == ':')
    ++rest;
  // Either nothing or exactly two digits may remain: "+0130" leaves "30", while "+013" is refused.
  if (*rest && (strlen(rest) != 2 || !ParseTwoDigits(rest, minutes)))
    return false;
  // Refuses a colon with no minutes after it, as in "+01:", which the test above lets through.
  if (*rest == 0 && zone[3] == ':')
    return false;
  return hours <= 23 && minutes <= 59;
}
} // namespace

void MediaInspectorFFmpeg::addAnalysisToMetadata(const Database& db, MetadataAnalysisTarget& item)
{
  // A locked chapter field keeps its chapters. Otherwise the import runs even with an empty list.
  if (!item.isFieldLocked(MetadataAnalysisTarget::TAG_CHAPTERS))
  {
    std::vector<MetadataAnalysisTarget::FoundTag> taggings;
    int index = 0;
    for (const MediaInspectorFFmpegChapterPtr& chapter : getChapters())
    {
      MetadataAnalysisTarget::FoundTag tagging;
      tagging.tag = chapter->name;
      tagging.tagType = TAG_TYPE_CHAPTER;
      tagging.tagValue = -1;
      tagging.index = ++index;
      // Chapter times are in seconds and tags take whole milliseconds: 12.5 becomes 12500.
      tagging.timeOffset = static_cast<int>(chapter->start * 1000);
      tagging.endTimeOffset = static_cast<int>(chapter->end * 1000);
      taggings.push_back(tagging);
    }
    item.importFoundChapters(db, TAG_TYPE_CHAPTER, taggings, "media");
  }

  bool modified = false;
  if (m_formatCtx && m_formatCtx->iformat && item.isPersonalMedia())
  {
    time_t dateTimeOriginal = 0, dateTimeLocal = 0, tzOffset = 0;
    std::string accuracy;
    if (processTimesAndDates(dateTimeOriginal, dateTimeLocal, tzOffset, accuracy))
      modified = setCreationDate(Database::ToTm(dateTimeOriginal), item, tzOffset, accuracy);
  }
  if (modified)
    item.save(db);
}

bool MediaInspectorFFmpeg::processTimesAndDates(time_t& dateTimeOriginal, time_t& dateTimeLocal, time_t& tzOffset,
                                                std::string& createdAtAccuracy)
{
  // No fallback date: a file that does not say when it was made gives no
  // date, rather than the epoch or a date that was already stored.
  return ParseTimeString(extractTimeString(std::string()), dateTimeOriginal, dateTimeLocal, tzOffset,
                         createdAtAccuracy);
}

bool MediaInspectorFFmpeg::ParseTimeString(const std::string& timeString, time_t& dateTimeOriginal,
                                           time_t& dateTimeLocal, time_t& tzOffset, std::string& createdAtAccuracy)
{
  if (timeString.empty())
    return false;

  tm t = {};
  t.tm_isdst = -1;
  const char* end = strptime(timeString.c_str(), "%Y-%m-%d %H:%M:%S", &t);
  if (end)
  {
    // A plain date-time text is UTC.
    dateTimeOriginal = Database::ToTime(t, true);
    dateTimeLocal = LocalTime(t);
    tzOffset = Database::ServerLocalTZOffset(t);
    createdAtAccuracy = "epoch";
    return true;
  }

  t = tm();
  bool containsTZ = false;
  // Parsed into a local first, because the parser zeroes its offset before it knows whether the
  // text is valid, and a failure must leave the caller's outputs alone.
  time_t zoneOffset = 0;
  if (!parseIso8601IntoTm(timeString, t, containsTZ, zoneOffset))
    return false;
  dateTimeOriginal = Database::ToTime(t, true);
  dateTimeLocal = LocalTime(t);
  if (containsTZ)
  {
    // "2021-06-01T10:00:00+02:00" arrives here with t at 08:00:00 and an offset of 7200. A "Z"
    // counts as a zone too, with offset 0.
    tzOffset = zoneOffset;
    createdAtAccuracy = "epoch,local";
  }
  else
  {
    tm local = t;
    local.tm_isdst = -1;
    int64_t offset = 0;
    // Without a zone in the text, the offset is the server's own for that date, and the accuracy
    // is marked as local only.
    Database::ServerLocalTmToUTCTm(local, offset);
    tzOffset = static_cast<time_t>(offset);
    createdAtAccuracy = "local";
  }
  return true;
}

std::string MediaInspectorFFmpeg::extractTimeString(const std::string& defaultTimeString)
{
  if (m_formatCtx)
    if (const AVDictionaryEntry* entry = av_dict_get(m_formatCtx->metadata, "creation_time", nullptr, 0))
      return entry->value;

  // Reached only when libavformat reports no creation time. The file name's extension decides
  // here, in either letter case, not the detected container.
  const std::string extension = toLower(boost::filesystem::path(m_file).extension().string());
  if (extension == ".mp4" || extension == ".mov")
  {
    Log::Out(LOG_LEVEL_DEBUG, "[MI] Opening %s for MP4 atom parsing", m_file.c_str());
    if (Mp4AtomParserPtr moov = Mp4AtomParser::Create(m_file, "/moov"))
    {
      std::map<std::string, std::string> values;
      if (moov->readMetadata(values))
        return values[kQuickTimeCreationDate];
    }
  }
  return defaultTimeString;
}

bool MediaInspectorFFmpeg::parseIso8601IntoTm(const std::string& iso8601Str, tm& t, bool& containsTZ,
                                              time_t& tzOffset)
{
  containsTZ = false;
  tzOffset = 0;
  t = tm();
  t.tm_isdst = -1;
  const char* rest = strptime(iso8601Str.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
  if (!rest)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Could not parse time string %s", iso8601Str.c_str());
    return false;
  }

  // Fractions of a second carry nothing a library date keeps.
  if (*rest == '.' || *rest == ',')
  {
    ++rest;
    // For "10:00:00.123Z" this leaves "Z" to be read as the zone.
    while (isdigit(static_cast<unsigned char>(*rest)))
      ++rest;
  }
  const std::string zone = rest;
  if (zone.empty())
    return true;

  bool utc = false;
  int sign = 1, hours = 0, minutes = 0;
  if (!ParseZone(zone.c_str(), utc, sign, hours, minutes))
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Could not parse timezone string %s", zone.c_str());
    return false;
  }
  containsTZ = true;
  if (utc)
    return true;

  // To UTC clock time. timegm normalises without daylight saving, which the
  // local-time conversion would apply to a clock reading that is not local.
  t.tm_hour -= hours * sign;
  // Fields may leave their ranges until timegm carries them over: 02:15 at "+05:30" becomes hour
  // -3 and minute -15, which is 20:45 on the day before.
  t.tm_min -= minutes * sign;
  const time_t instant = timegm(&t);
  gmtime_r(&instant, &t);
  t.tm_isdst = -1;
  // Seconds, positive east of UTC: "+05:30" gives 19800.
  tzOffset = static_cast<time_t>((hours * 3600 + minutes * 60) * sign);
  return true;
}

bool MediaInspectorFFmpeg::setCreationDate(const tm& t, MetadataAnalysisTarget& item, time_t tzOffset,
                                           const std::string& accuracy)
{
  bool modified = false;
  ExtraDataMap& extra = item.getExtraData();
  // Both dates are compared as time values, so differences in derived fields such as the weekday
  // do not count. A missing offset forces the write even when the date is the same.
  if (LocalTime(item.getCreatedAt()) != LocalTime(t) || !extra.has("at", "createdAtTZOffset"))
  {
    item.setCreatedAt(t);
    extra.set("at", "createdAtTZOffset", std::to_string(static_cast<long long>(tzOffset)));
    extra.set("at", "createdAtAccuracy", accuracy);
    modified = true;
  }
  // tm_year counts from 1900, so 121 stands for 2021.
  if (item.getYear() != t.tm_year + 1900)
  {
    item.setYear(t.tm_year + 1900);
    modified = true;
  }
  // Only filled when empty; a date already there is kept.
  if (Database::TmIsNull(item.getOriginallyAvailableAt()))
  {
    item.setOriginallyAvailableAt(t);
    modified = true;
  }
  return modified;
}
