// Merging a part's streams: embedded streams from analysis and sidecar
// streams (subtitle files in the bundle, lyrics in the metadata) each replace
// only the stored streams of their own location, keeping row ids and the main
// account's stream choices.
#include <set>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

#include "CommonFiles.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LanguageCodes.h"
#include "Library/Records/MediaPartSetting.h"
#include "Log.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;

namespace
{
// The one account whose choices are carried across a commit; settings of other accounts are not
// loaded here.
const int kMainAccountID = 1;
const char* const kLyricProviderNeedingMinLines = "vev.idiviva.zidozu.razuvarir";

// One entry of Subtitles.xml, held until the whole list has been read. The path is a url with its
// scheme, and the index is -1 when the entry has none.
struct Subtitle
{
  Subtitle(const std::string& path, const std::string& format, const std::string& codec,
           const std::string& language, bool isDefault, bool isForced, int index)
    : path(path), format(format), codec(codec), language(language), isDefault(isDefault), isForced(isForced),
      index(index)
  {
  }
  std::string path;
  std::string format;
  std::string codec;
  std::string language;
  bool isDefault;
  bool isForced;
  int index;
};

bool StartsWith(const std::string& s, const char* prefix)
{
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace

// Index, type, url and urlIndex together identify a stream. A different codec or language is
// therefore a change to the same stream, not a new one.
int MediaPart::findMatchingStreamIndex(const MediaStreamPtr& stream) const
{
  for (size_t i = 0; i < mediaStreams.size(); ++i)
  {
    const MediaStreamPtr& s = mediaStreams[i];
    if (s->index == stream->index && s->streamTypeId == stream->streamTypeId && s->url == stream->url &&
        s->urlIndex == stream->urlIndex)
      return static_cast<int>(i);
  }
  return -1;
}

int MediaPart::findMatchingStreamID(const MediaStreamPtr& stream) const
{
  int i = findMatchingStreamIndex(stream);
  return i < 0 ? -1 : mediaStreams[i]->id;
}

// Merges newStreams into mediaStreams and sorts the outcome into rows to save and rows to delete,
// without touching the database. The caller must pass the complete list for the location, since a
// stored stream that is absent from it is deleted.
void MediaPart::integrateNewStreams(StreamLocation::Enum location, std::vector<MediaStreamPtr>& newStreams,
                                   std::vector<MediaStreamPtr>& saveStreams,
                                   std::vector<MediaStreamPtr>& deleteStreams)
{
  std::set<size_t> kept;
  for (const MediaStreamPtr& stream : newStreams)
  {
    stream->mediaItemId = mediaItemId;
    stream->mediaPartId = id;
    int found = findMatchingStreamIndex(stream);
    if (found < 0)
    {
      mediaStreams.push_back(stream);
      saveStreams.push_back(stream);
      // Appended streams are new: they must not count as stored ones below.
      kept.insert(mediaStreams.size() - 1);
      continue;
    }
    const MediaStreamPtr& stored = mediaStreams[found];
    // An equal stream keeps its stored object and causes no write.
    if (!stored->equals(stream))
    {
      // Taking over the row id makes the save replace the stored row, so choices that refer to
      // this id stay valid. All reads of stored must come before the slot is overwritten, because
      // it is a reference into mediaStreams.
      stream->id = stored->id;
      stored->extraDataMap.copyToNot(stream->extraDataMap, "ma");
      // The fresh "ma" data takes the place of the old, except for this value, which is carried
      // over from the stored stream.
      if (stored->extraDataMap.has("ma", "requiredBandwidths"))
        stream->extraDataMap.copyFrom(stored->extraDataMap, "ma", "requiredBandwidths");
      mediaStreams[found] = stream;
      saveStreams.push_back(stream);
    }
    kept.insert(static_cast<size_t>(found));
  }

  // Splits by position, which works because the loop above only replaced or appended entries.
  // Streams of the other location and those without a row id stay.
  std::vector<MediaStreamPtr> staying;
  for (size_t i = 0; i < mediaStreams.size(); ++i)
  {
    const MediaStreamPtr& s = mediaStreams[i];
    if (s->location() == location && s->id != -1 && kept.count(i) == 0)
      deleteStreams.push_back(s);
    else
      staying.push_back(s);
  }
  mediaStreams.swap(staying);
}

// Must run before rows are deleted or saved, while the setting still leads to the streams that
// were chosen.
void MediaPart::saveStreamSelections(const Database& db, std::vector<MediaPartSettingPtr>& settings)
{
  if (MediaPartSettingPtr setting = MediaPartSetting::FindByMediaPart(db, kMainAccountID, id))
    settings.push_back(setting);
}

// Looks the chosen streams up again by identity in the merged list. A stream that is gone gives
// -1, which lets autoselectStreams choose anew. A setting without a stream object keeps its id.
void MediaPart::restoreStreamSelections(const Database& db, const std::vector<MediaPartSettingPtr>& settings)
{
  for (const MediaPartSettingPtr& setting : settings)
  {
    if (setting->selectedAudioStream)
      setting->selectedAudioStreamId = findMatchingStreamID(setting->selectedAudioStream);
    if (setting->selectedSubtitleStream)
      setting->selectedSubtitleStreamId = findMatchingStreamID(setting->selectedSubtitleStream);
    setting->save(db);
  }
}

void MediaPart::commitStreamChanges(const Database& db, const std::vector<MediaStreamPtr>& saveStreams,
                                    const std::vector<MediaStreamPtr>& deleteStreams)
{
  Log::Out(LOG_LEVEL_DEBUG, "Committing media stream changes for part %d", id);
  // The order matters: choices are read first, then rows are deleted and saved, and the choices
  // are restored last, when the streams carry their final ids. One transaction holds all of it.
  db.runTransaction(__FILE__, __LINE__, [&] {
    std::vector<MediaPartSettingPtr> settings;
    saveStreamSelections(db, settings);
    for (const MediaStreamPtr& stream : deleteStreams)
      stream->destroy(db);
    for (const MediaStreamPtr& stream : saveStreams)
      stream->save(db);
    restoreStreamSelections(db, settings);
  });
}

// Gathers subtitles from the bundle's list and lyrics from the metadata, then hands both to the
// merge as one set.
void MediaPart::loadFromBundle(const Database& db, const MetadataItemPtr& item, const XmlDocument* metadata)
{
  fs::path mediaPath = getMediaPath();
  if (mediaPath.empty())
    return;
  Log::Out(LOG_LEVEL_DEBUG, "Loading information from media bundle for part ID %d from %s", id,
           mediaPath.string().c_str());

  std::vector<Subtitle> subtitles;
  fs::path listPath = mediaPath / "Subtitles.xml";
  // A missing list is not an error: it simply yields no subtitles, unlike an unreadable one, which
  // ends the load.
  if (FileExists(listPath))
  {
    try
    {
      XmlDocument doc(listPath.string(), true);
      // The second level of the document holds the languages, and the children of each are its
      // subtitles.
      for (const XmlNodePtr& language : doc.searchXPATH("/*/*", XmlNodePtr(), "", ""))
      {
        std::string code = language->getAttribute("code", "");
        for (const XmlNodePtr& entry : doc.searchXPATH("*", language, "", ""))
        {
          // Stays at -1 without the attribute. Text that is not a number throws, and the handler
          // below then abandons the whole load.
          int index = -1;
          if (entry->hasAttribute("index"))
            index = boost::lexical_cast<int>(entry->getAttribute("index"));

          std::string url, name;
          // The two schemes record where the subtitle lies, and pickBestSubtitleStream tells the
          // kinds apart by them. For code "en" and media "a.srt" the url ends in
          // ".bundle/Contents/Subtitles/en/a.srt".
          if (entry->hasAttribute("file"))
          {
            name = entry->getAttribute("file");
            url = "file://" + name;
          }
          else if (entry->hasAttribute("media"))
          {
            name = entry->getAttribute("media");
            url = "media://" + hashToPath() + ".bundle/Contents/Subtitles/" + code + "/" + name;
          }

          std::string codec;
          if (entry->hasAttribute("codec"))
            codec = entry->getAttribute("codec");
          else
          {
            // "a.srt" gives ".srt" and so the codec "srt". A length below 2 covers both a missing
            // extension and a lone dot.
            std::string ext = fs::path(name).extension().string();
            if (ext.size() < 2)
              throw std::runtime_error("subtitle file '" + name + "' has no extension");
            codec = ext.substr(1);
          }
          subtitles.emplace_back(url, entry->getAttribute("format", ""), codec, code,
                                 entry->getAttribute("default", "") == "1",
                                 entry->getAttribute("forced", "") == "1", index);
        }
      }
    }
    catch (const std::exception& e)
    {
      // A list read only in part would delete the streams it failed to
      // reach, and with them the user's choice: keep what is stored.
      Log::Out(LOG_LEVEL_ERROR, "Couldn't parse subtitles file: %s", e.what());
      return;
    }
  }

  std::vector<MediaStreamPtr> newStreams;
  for (const Subtitle& subtitle : subtitles)
  {
    auto stream = std::make_shared<MediaStream>();
    // Stored as a three-letter code, the form that the automatic choice compares with.
    stream->language = LanguageCodes::Get().getThreeFromTwo(subtitle.language);
    stream->mediaItemId = mediaItemId;
    stream->mediaPartId = id;
    stream->codec = subtitle.codec;
    stream->url = subtitle.path;
    stream->isDefault = subtitle.isDefault;
    stream->isForced = subtitle.isForced;
    stream->urlIndex = subtitle.index;
    stream->streamTypeId = STREAM_SUBTITLE;
    stream->extraDataMap.set("ma", "format", subtitle.format);
    newStreams.push_back(stream);
  }

  if (item && metadata)
  {
    // The guid is compared as text, never pasted into the expression, so no
    // guid can change what the expression selects.
    for (const XmlNodePtr& track : metadata->searchXPATH("//tracks/item", XmlNodePtr(), "", ""))
    {
      // Only tracks whose guid equals the item's contribute lyrics.
      if (!track->hasAttribute("guid") || track->getAttribute("guid") != item->guid)
        continue;
      for (const XmlNodePtr& lyric : metadata->searchXPATH("lyrics/item", track, "", ""))
      {
        auto stream = std::make_shared<MediaStream>();
        stream->streamTypeId = STREAM_LYRIC;
        std::string url = lyric->getAttribute("url", "");
        stream->url = (StartsWith(url, "http://") || StartsWith(url, "https://")) ? url : "file://" + url;
        stream->codec = lyric->getAttribute("format", "");
        std::string provider = lyric->getAttribute("provider", "");
        stream->extraDataMap.set("ma", "format", stream->codec);
        stream->extraDataMap.set("ma", "provider", provider);
        // The "timed" mark moves these lyrics ahead of untimed ones from the same kind of provider
        // in CompareStreams.
        if (stream->codec == "lrc")
        {
          stream->extraDataMap.set("ma", "timed", "1");
          if (provider == kLyricProviderNeedingMinLines)
            stream->extraDataMap.set("ma", "minLines", "3");
        }
        newStreams.push_back(stream);
      }
    }
  }

  // Subtitles and lyrics must go in together: merging one kind alone would delete the stored
  // sidecars of the other.
  loadFromBundle(db, newStreams);
}

void MediaPart::loadFromBundle(const Database& db, std::vector<MediaStreamPtr>& newStreams)
{
  std::vector<MediaStreamPtr> saveStreams, deleteStreams;
  integrateNewStreams(StreamLocation::Sidecar, newStreams, saveStreams, deleteStreams);
  // An unchanged bundle opens no transaction and leaves the settings unsaved.
  if (!saveStreams.empty() || !deleteStreams.empty())
    commitStreamChanges(db, saveStreams, deleteStreams);
}
