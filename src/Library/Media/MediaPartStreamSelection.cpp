// The automatic choice of a part's audio and subtitle streams for an account
// and a client, and the order in which a part lists its streams.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/Records/Account.h"
#include "Library/Records/LanguageCodes.h"
#include "Library/Records/MediaPartSetting.h"
#include "Log.h"
#include "TranscodeKnowledge.h"
#include "UnicodeUtils.h"

namespace
{
// Lyrics whose "provider" equals this text are listed before other sidecar lyrics by
// CompareStreams.
const char* const kLocalMediaAgent = "zav.ivezavo.vivido.localmedia";

// The "channels" a client declares for a codec, when it is a whole number.
bool DeclaredChannels(const ClientAudioDecoderPair& decoder, int& channels)
{
  // False when the client declares nothing or something that is not a number. Callers use the
  // value only when the result is true.
  auto found = decoder.second.find("channels");
  return found != decoder.second.end() && safe_lexical_cast(found->second, channels);
}

// Index -1 marks a stream that lies outside the media file. The choice of subtitles and the
// listing order both rest on this test.
bool IsSidecar(const MediaStreamPtr& stream)
{
  return stream->index == -1;
}

// Accepts an empty pointer, so the loops over mediaStreams need no check of their own.
bool IsOfType(const MediaStreamPtr& stream, MediaStreamType type)
{
  return stream && stream->streamTypeId == type;
}

// The last piece of a url split at '/' and '\'.
std::string UrlFileName(const std::string& url)
{
  const std::size_t separator = url.find_last_of("/\\");
  return separator == std::string::npos ? url : url.substr(separator + 1);
}

std::string ThreeLetterCode(const std::string& twoLetterCode)
{
  return LanguageCodes::Get().getThreeFromTwo(twoLetterCode);
}

bool StartsWith(const std::string& text, const char* prefix)
{
  // A text shorter than the prefix compares as unequal, so it needs no length check first.
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace

// Finds the most channels the client can take in one of its codecs. With one codec bounded at 6
// but declared as 2, and another bounded at 8 with nothing declared, the result is 8.
int GetMaximumTranscodeChannelCount(const std::vector<ClientAudioDecoderPair>& audioDecoderMap)
{
  int maximum = -1;
  for (const ClientAudioDecoderPair& decoder : audioDecoderMap)
  {
    int channels = TranscodeKnowledge::GetAudioCodecChannelsUpperBound(decoder.first);
    int declared = 0;
    // A declaration can only lower the codec's bound, never raise it.
    if (DeclaredChannels(decoder, declared) && declared < channels)
      channels = declared;
    if (channels > maximum)
      maximum = channels;
  }
  // An empty decoder list leaves -1, which is answered with stereo.
  return maximum == -1 ? 2 : maximum;
}

// Estimates how many channels of the stream would reach the client; pickBestAudioStream ranks by
// this number. An 8-channel "truehd" stream counts as 6 if the client lists that codec without
// "channels", and as 2 if it declares 2.
int GetCappedChannelCount(const MediaStreamPtr& stream, const std::vector<ClientAudioDecoderPair>& audioDecoderMap,
                          int maxTranscodeChannels)
{
  // An unknown channel count ranks lowest, but such a stream can still win when nothing better
  // exists.
  if (stream->channels < 1)
    return 0;
  for (const ClientAudioDecoderPair& decoder : audioDecoderMap)
  {
    // The first entry for the codec decides; later entries for the same codec are not looked at.
    if (!EqualsNoCaseAscii(decoder.first, stream->codec))
      continue;
    int cap = 0;
    if (!DeclaredChannels(decoder, cap))
      cap = (EqualsNoCaseAscii(stream->codec, "ac3") || EqualsNoCaseAscii(stream->codec, "dca") ||
             EqualsNoCaseAscii(stream->codec, "truehd"))
              ? 6
              : 2;
    return std::min(stream->channels, cap);
  }
  // The client does not list this codec, so the stream is limited by the best count that
  // transcoding could give.
  return std::min(maxTranscodeChannels, stream->channels);
}

// Narrows the audio streams to the account's language, then takes the one with the most usable
// channels. foundAudioMatch reports whether the language was met, and pickBestSubtitleStream
// depends on it.
MediaStreamPtr MediaPart::pickBestAudioStream(const AccountPtr& account,
                                              const std::vector<ClientAudioDecoderPair>& audioDecoderMap,
                                              bool& foundAudioMatch, bool quiet)
{
  foundAudioMatch = false;
  if (mediaStreams.empty())
    return MediaStreamPtr();
  // An empty language switches the filter off: each audio stream is then a candidate and
  // foundAudioMatch stays false.
  const std::string language = account->autoSelectAudio ? ThreeLetterCode(account->defaultAudioLanguage) : "";
  if (!quiet)
    Log::Out(LOG_LEVEL_DEBUG, "Selecting best audio stream for part ID %d (autoselect: %d language: %s)", id,
             account->autoSelectAudio ? 1 : 0, account->defaultAudioLanguage.c_str());

  std::vector<MediaStreamPtr> candidates;
  for (const MediaStreamPtr& stream : mediaStreams)
    if (IsOfType(stream, STREAM_AUDIO) && (language.empty() || stream->language == language))
    {
      candidates.push_back(stream);
      if (!language.empty())
        foundAudioMatch = true;
    }
  // Nothing is in the wanted language, so all audio streams compete. foundAudioMatch remains
  // false, which tells the subtitle choice that the language was missed.
  if (candidates.empty())
    candidates = getStreams(STREAM_AUDIO);

  const int maxTranscodeChannels = GetMaximumTranscodeChannelCount(audioDecoderMap);
  MediaStreamPtr best;
  int bestChannels = 0;
  for (const MediaStreamPtr& candidate : candidates)
  {
    const int channels = GetCappedChannelCount(candidate, audioDecoderMap, maxTranscodeChannels);
    // Ties keep the earlier stream.
    if (!best || channels > bestChannels)
    {
      best = candidate;
      bestChannels = channels;
    }
  }
  return best;
}

// Tries a series of rules from the most to the least specific; each rule runs only while nothing
// is chosen. An empty result means that no subtitle is to be shown.
MediaStreamPtr MediaPart::pickBestSubtitleStream(const AccountPtr& account, bool foundAudioMatch,
                                                 const MediaStreamPtr& selectedAudioStream)
{
  const int mode = account->subtitleMode;
  if (mode == 0)
    return MediaStreamPtr();
  const std::string subtitleLanguage = ThreeLetterCode(account->defaultSubtitleLanguage);
  const std::string audioLanguage = ThreeLetterCode(account->defaultAudioLanguage);
  // Audio without a language is not taken as foreign, since nothing is known about it.
  const bool foreignAudio = selectedAudioStream && !selectedAudioStream->language.empty() &&
                            selectedAudioStream->language != audioLanguage;
  if (foreignAudio)
    Log::Out(LOG_LEVEL_DEBUG, "Selected a foreign audio track");

  MediaStreamPtr chosen;
  // The audio is in the account's language, so only a forced subtitle in the subtitle language is
  // looked for here. The first one wins.
  if (foundAudioMatch)
    for (const MediaStreamPtr& stream : mediaStreams)
      if (IsOfType(stream, STREAM_SUBTITLE) && stream->isForced && stream->language == subtitleLanguage)
      {
        chosen = stream;
        Log::Out(LOG_LEVEL_DEBUG, "Found a forced subtitle which matched account language");
        break;
      }

  // Subtitles in the account's language.
  int subtitleCount = 0;
  MediaStreamPtr firstSubtitle;
  // Mode 2 wants a subtitle in any case. Mode 1 wants one when the automatic audio choice did not
  // report a match or, with that choice turned off, when the audio is foreign.
  const bool wantNative = (account->autoSelectAudio && !foundAudioMatch && mode == 1) ||
                          (!account->autoSelectAudio && mode == 1 && foreignAudio) || mode == 2;
  if (!chosen && wantNative)
  {
    for (const MediaStreamPtr& stream : mediaStreams)
    {
      if (!IsOfType(stream, STREAM_SUBTITLE))
        continue;
      // Counts subtitles of every language, since the single-subtitle rule further down needs the
      // total. The count stays 0 if this search is not run.
      if (subtitleCount++ == 0)
        firstSubtitle = stream;
      if (stream->language.empty() || stream->language != subtitleLanguage)
        continue;
      // The first match is held provisionally while the loop goes on, because a sidecar in the
      // same language replaces it and ends the search.
      if (!chosen)
      {
        chosen = stream;
        Log::Out(LOG_LEVEL_DEBUG, "Found a suitable native subtitle language [%s] for a foreign film",
                 stream->language.c_str());
      }
      if (IsSidecar(stream))
      {
        chosen = stream;
        Log::Out(LOG_LEVEL_DEBUG, "Found a suitable native sidecar subtitle language [%s] for a foreign film",
                 stream->language.c_str());
        break;
      }
    }
  }

  // The only subtitle of its kind: a file beside the media, then one in the
  // media, then one from an agent.
  if (!chosen && foreignAudio && mode == 1)
  {
    // A kind is used only if it holds exactly one subtitle and the kinds before it hold none. One
    // file and three embedded streams give the file; two files and one embedded stream give
    // nothing, as the files leave the choice open.
    int files = 0, embedded = 0, agents = 0;
    MediaStreamPtr firstFile, firstEmbedded, firstAgent;
    for (const MediaStreamPtr& stream : mediaStreams)
    {
      if (!IsOfType(stream, STREAM_SUBTITLE))
        continue;
      if (!IsSidecar(stream))
      {
        if (embedded++ == 0)
          firstEmbedded = stream;
      }
      else if (StartsWith(stream->url, "file://"))
      {
        if (files++ == 0)
          firstFile = stream;
      }
      else if (StartsWith(stream->url, "media://"))
      {
        if (agents++ == 0)
          firstAgent = stream;
      }
    }
    if (files == 1)
      chosen = firstFile;
    else if (files == 0 && embedded == 1)
      chosen = firstEmbedded;
    else if (files == 0 && embedded == 0 && agents == 1)
      chosen = firstAgent;
  }

  // A count of 1 means the search above ran and met a subtitle, so firstSubtitle is set when it is
  // read here.
  if (!chosen && foreignAudio && subtitleCount == 1 && firstSubtitle->language.empty())
  {
    chosen = firstSubtitle;
    Log::Out(LOG_LEVEL_DEBUG,
             "Using the first (and only) subtitle stream because we have foreign audio and a single unknown subtitle");
  }

  // Mode 2 takes a subtitle whatever its language: the first sidecar, or else the first embedded
  // one.
  if (!chosen && mode == 2)
  {
    for (const MediaStreamPtr& stream : mediaStreams)
      if (IsOfType(stream, STREAM_SUBTITLE) && IsSidecar(stream))
      {
        chosen = stream;
        Log::Out(LOG_LEVEL_DEBUG, "Found a 'sidecar' style subtitle, we'll use that");
        break;
      }
    if (!chosen)
      for (const MediaStreamPtr& stream : mediaStreams)
        if (IsOfType(stream, STREAM_SUBTITLE) && !IsSidecar(stream))
        {
          chosen = stream;
          break;
        }
  }
  return chosen;
}

// Fills in only the ids that are still -1, so choices already made are kept. Audio comes first
// because the subtitle rules look at the selected audio stream. The result stays in
// mediaPartSetting; nothing is saved here.
void MediaPart::autoselectStreams(HttpRequest& req, bool quiet)
{
  if (!mediaPartSetting)
    mediaPartSetting = std::make_shared<MediaPartSetting>();
  MediaPartSetting& setting = *mediaPartSetting;
  const int userId = req.user ? req.user->id : 0;

  if (setting.selectedAudioStreamId == -1 || setting.selectedSubtitleStreamId == -1)
  {
    // Opened only when a choice is missing, so a part with both ids set costs no account lookup.
    Database db;
    AccountPtr account = Account::Find(db, userId);
    // Without an account the ids stay as they are, even if the part has audio streams.
    if (account)
    {
      bool foundAudioMatch = false;
      if (setting.selectedAudioStreamId == -1)
      {
        if (!quiet)
          Log::Out(LOG_LEVEL_DEBUG, "We're going to try to auto-select an audio stream for account %d.", userId);
        MediaStreamPtr audio = pickBestAudioStream(account, req.getClientAudioDecoderMap(), foundAudioMatch, quiet);
        if (audio)
          setting.selectedAudioStreamId = audio->id;
      }
      // Reached when no stream was picked or the picked one carries the id -1.
      if (setting.selectedAudioStreamId == -1)
      {
        if (!quiet)
          Log::Out(LOG_LEVEL_DEBUG, "Falling back to picking the first audio stream %d.", userId);
        std::vector<MediaStreamPtr> audio = getStreams(STREAM_AUDIO);
        if (!audio.empty())
          setting.selectedAudioStreamId = audio.front()->id;
      }
      // The part's own stream is the stored one; a listing of many parts then
      // reads no stream row per part. A choice of another part's stream (or a
      // stale one) is read from the library.
      MediaStreamPtr selectedAudio;
      if (setting.selectedAudioStreamId != -1)
      {
        selectedAudio = getStream(setting.selectedAudioStreamId);
        if (!selectedAudio)
          selectedAudio = MediaStream::Find(db, setting.selectedAudioStreamId);
      }
      // Mode 0 leaves the subtitle id at -1, which stands for no choice.
      if (setting.selectedSubtitleStreamId == -1 && account->subtitleMode != 0)
      {
        if (!quiet)
          Log::Out(LOG_LEVEL_DEBUG, "We're going to try to auto-select a subtitle.");
        MediaStreamPtr subtitle = pickBestSubtitleStream(account, foundAudioMatch, selectedAudio);
        if (subtitle)
          setting.selectedSubtitleStreamId = subtitle->id;
      }
    }
  }
  if (!quiet)
    Log::Out(LOG_LEVEL_DEBUG, "Audio Stream: %d, Subtitle Stream: %d", setting.selectedAudioStreamId,
             setting.selectedSubtitleStreamId);
}

// Each test compares one member of a key the two streams share: type,
// location, then within the location. A stream with a "streamIdentifier"
// comes before one without, so the order stays a strict weak ordering also
// when only some streams of a location carry one.
bool CompareStreams(const MediaStreamPtr& first, const MediaStreamPtr& second)
{
  // An empty pointer is no stream: it goes last rather than being read.
  if (!first || !second)
    return first && !second;
  if (first->streamTypeId != second->streamTypeId)
    return first->streamTypeId < second->streamTypeId;
  // Streams inside the media file are listed before sidecars of the same type.
  if (IsSidecar(first) != IsSidecar(second))
    return !IsSidecar(first);

  // A missing identifier reads as -1. Identifiers 3, 7 and none are therefore listed in just that
  // order.
  const int firstIdentifier = first->extraDataMap.getWithDefault("ma", "streamIdentifier", -1);
  const int secondIdentifier = second->extraDataMap.getWithDefault("ma", "streamIdentifier", -1);
  if ((firstIdentifier != -1) != (secondIdentifier != -1))
    return firstIdentifier != -1;
  if (firstIdentifier != secondIdentifier)
    return firstIdentifier < secondIdentifier;

  // Embedded streams without differing identifiers follow their index; the tests below concern
  // sidecars only.
  if (!IsSidecar(first))
    return first->index < second->index;

  // Among sidecar lyrics the local provider comes first, then timed lyrics before untimed ones, so
  // a local untimed file still precedes a timed one from elsewhere.
  if (first->streamTypeId == STREAM_LYRIC)
  {
    const bool firstLocal = first->extraDataMap.get("ma", "provider") == kLocalMediaAgent;
    const bool secondLocal = second->extraDataMap.get("ma", "provider") == kLocalMediaAgent;
    if (firstLocal != secondLocal)
      return firstLocal;
    const bool firstTimed = first->extraDataMap.get("ma", "timed") == "1";
    const bool secondTimed = second->extraDataMap.get("ma", "timed") == "1";
    if (firstTimed != secondTimed)
      return firstTimed;
  }
  // Only the file name counts, not its folder. Two equal names compare as false both ways, which
  // std::sort requires of equivalent elements.
  return UrlFileName(first->url) < UrlFileName(second->url);
}
