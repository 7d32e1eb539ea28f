/*
 * Turns a capability text into a client profile in two passes. Checker first walks the text by
 * section, value and property, records a fault and goes on with the next piece, so one reading can
 * report several. Only a text without faults reaches HttpRequest::ParseCapabilities, whose decoder
 * lists become one collection and the limitations per codec. ParseBound and the two bound tables
 * serve both passes, so a number is converted by the same rule that admitted it.
 */
#include "ClientProfile/ClientCapabilityReader.h"

#include <cstring>
#include <map>
#include <set>

#include <boost/algorithm/string/split.hpp>

#include "ClientProfile/MediaSettings.h"
#include "HTTP/HttpRequest.h"
#include "Log.h"

namespace
{
const char* const kHttpStreaming = "http-streaming-video";

// Splits at every separator and keeps empty pieces, as the request reader
// does: what it would skip shows here as a piece of the wrong shape.
std::vector<std::string> Pieces(const std::string& text, char separator)
{
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, [separator](char c) { return c == separator; });
  return pieces;
}

// A decimal number without sign or leading zero, so that it is written back
// exactly as it was read.
bool ParseBound(const std::string& text, int maximum, int& value)
{
  // Nine digits give at most 999,999,999, which fits a 32-bit long, so stol cannot overflow.
  // Refusing a leading zero also refuses 0 itself, which makes 1 the lowest bound.
  if (text.empty() || text.size() > 9 || text[0] == '0' || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long parsed = std::stol(text);
  if (parsed > maximum)
    return false;
  value = int(parsed);
  return true;
}

// Ties a property of the text to the limitation it becomes: "resolution:720" ends as an upper
// bound of 720 on "height".
struct Bound
{
  const char* property;  // in the text
  const char* attribute; // of the limitation
  int maximum;
};

const Bound kVideoBounds[] = {{"resolution", "height", ClientCapabilityReader::kMaxHeight},
                              {"level", "level", ClientCapabilityReader::kMaxLevel}};
const Bound kAudioBounds[] = {{"bitrate", "bitrate", ClientCapabilityReader::kMaxBitrate},
                              {"channels", "channels", ClientCapabilityReader::kMaxChannels}};

// Serves one text only: the failure flag, the protocol flag and the decoder count build up over
// the whole walk and are not reset.
class Checker
{
public:
  explicit Checker(const std::string& source, std::vector<std::string>* errors) : m_source(source), m_errors(errors)
  {
  }

  bool failed() const { return m_failed; }

  // Returns nothing, so that a check can leave with "return error(...)"; that ends only the piece
  // at hand, and the caller's loop goes on.
  void error(const std::string& message)
  {
    m_failed = true;
    Log::Out(LOG_LEVEL_ERROR, "ClientCapabilityReader: %s: %s", m_source.c_str(), message.c_str());
    if (m_errors)
      m_errors->push_back(message);
  }

  void check(const std::string& text)
  {
    if (text.empty())
      return error("an empty capability text");
    std::set<std::string> sections;
    for (const std::string& section : Pieces(text, ';'))
      checkSection(section, sections);
    // Decided after the walk, because sections may come in any order and decoders may stand before
    // the protocols. A missing section is reported alone, without the fault about decoders that
    // would follow from it.
    if (!sections.count("protocols"))
      error("the \"protocols\" section is missing");
    else if ((sections.count("videoDecoders") || sections.count("audioDecoders")) && !m_httpStreaming)
      error(std::string("decoders are listed, but the protocols do not include ") + kHttpStreaming);
    if (m_decoders > ClientCapabilityReader::kMaxDecoders)
      error("more than " + std::to_string(ClientCapabilityReader::kMaxDecoders) + " decoders");
  }

private:
  void checkSection(const std::string& section, std::set<std::string>& sections)
  {
    if (section.empty())
      return error("an empty section");
    // An "=" inside a value makes a third piece, so it is refused here as well.
    const std::vector<std::string> nameAndValues = Pieces(section, '=');
    if (nameAndValues.size() != 2)
      return error("the section \"" + section + "\" is not a name, \"=\" and a list of values");
    const std::string& name = nameAndValues[0];
    static const std::set<std::string> kSections = {"protocols", "videoDecoders", "audioDecoders", "videoPlayer"};
    if (!kSections.count(name))
      return error("unknown section \"" + name + "\"");
    // The values of a repeated section are not looked at; the repeat is the one fault reported.
    if (!sections.insert(name).second)
      return error("a second \"" + name + "\" section");
    std::map<std::string, std::string> entries; // name, value as written
    // The split takes no notice of braces: "h264{level:41,x}" falls into "h264{level:41" and "x}",
    // and both are refused. An empty list gives one empty piece, which fails too.
    for (const std::string& value : Pieces(nameAndValues[1], ','))
      checkValue(name, value, entries);
  }

  void checkValue(const std::string& section, const std::string& value, std::map<std::string, std::string>& entries)
  {
    const size_t brace = value.find('{');
    const std::string entry = value.substr(0, brace);
    const std::string where = "\"" + value + "\" in \"" + section + "\"";
    if (entry.empty() || entry.find('}') != std::string::npos)
      return error(where + ": a value must begin with a name");
    // A name may repeat only word for word: two sets of bounds for one codec
    // leave open which one holds.
    if (section != "videoPlayer")
    {
      // emplace keeps the first value under a name, and later ones are compared with it: "mp3,mp3"
      // passes, "aac{channels:2},aac" does not.
      const auto listed = entries.emplace(entry, value);
      if (!listed.second && listed.first->second != value)
        return error(where + ": \"" + entry + "\" is listed twice, with other properties");
    }
    if (section == "protocols")
    {
      if (brace != std::string::npos)
        return error(where + ": a protocol has no properties");
      m_httpStreaming = m_httpStreaming || entry == kHttpStreaming;
      return;
    }
    // Counts video and audio decoders together, word-for-word repeats included.
    if (section != "videoPlayer")
      ++m_decoders;
    if (brace == std::string::npos)
      return;
    // The first brace after the opening one must be the last character, which rules out nesting, a
    // second group and trailing text; the size test refuses "{}". In "aac{channels:2}" the brace
    // is at 3 and the size is 15, so the 10 characters "channels:2" go on to the split.
    if (value.back() != '}' || value.find_first_of("{}", brace + 1) != value.size() - 1 || value.size() == brace + 2)
      return error(where + ": properties are written as {key:value&key:value}");
    std::set<std::string> keys;
    for (const std::string& property : Pieces(value.substr(brace + 1, value.size() - brace - 2), '&'))
      checkProperty(section, where, property, keys);
  }

  void checkProperty(const std::string& section, const std::string& where, const std::string& property,
                     std::set<std::string>& keys)
  {
    const std::vector<std::string> keyAndValue = Pieces(property, ':');
    if (keyAndValue.size() != 2 || keyAndValue[0].empty() || keyAndValue[1].empty())
      return error(where + ": the property \"" + property + "\" is not a key, \":\" and a value");
    const std::string& key = keyAndValue[0];
    if (!keys.insert(key).second)
      return error(where + ": the property \"" + key + "\" is given twice");
    // Neither is looked up in the bound tables: a videoPlayer key may have any name, and both take
    // any value that is not empty.
    if (section == "videoPlayer" || (section == "videoDecoders" && key == "profile"))
      return;
    // Both tables must keep the same length: arrays of different sizes would decay to pointers in
    // the conditional, and the loop would not compile. A key of the other table, such as
    // "channels" for a video decoder, matches nothing and is reported as unknown.
    for (const Bound& bound : section == "videoDecoders" ? kVideoBounds : kAudioBounds)
    {
      if (key != bound.property)
        continue;
      int number = 0;
      if (!ParseBound(keyAndValue[1], bound.maximum, number))
        error(where + ": \"" + key + "\" must be a whole number from 1 to " + std::to_string(bound.maximum) +
              ", not \"" + keyAndValue[1] + "\"");
      return;
    }
    error(where + ": unknown property \"" + key + "\"");
  }

  const std::string m_source;
  std::vector<std::string>* m_errors;
  bool m_failed = false;
  bool m_httpStreaming = false;
  size_t m_decoders = 0;
};

// The codec profile of a decoder's bounds, or none when it states none.
template <size_t N>
CodecProfilePtr Bounds(const HttpRequest::CodecProperties& properties, LimitationScope scope, const Bound (&bounds)[N])
{
  auto profile = std::make_shared<CodecProfile>();
  // Follows the table and not the text, so "level:41&resolution:720" still puts the height before
  // the level.
  for (const Bound& bound : bounds)
  {
    const auto property = properties.find(bound.property);
    int value = 0;
    if (property != properties.end() && ParseBound(property->second, bound.maximum, value))
      profile->limitations.push_back(MediaSettings::CreateUpperBound(scope, bound.attribute, value));
  }
  return profile->limitations.empty() ? nullptr : profile;
}
} // namespace

ClientProfilePtr ClientCapabilityReader::Read(const std::string& text, const std::string& source,
                                              std::vector<std::string>* errors)
{
  Checker checker(source, errors);
  if (text.size() > kMaxLength)
    checker.error("longer than " + std::to_string(kMaxLength) + " bytes; not read");
  else
    checker.check(text);
  if (checker.failed())
    return std::make_shared<ClientProfile>();

  std::set<std::string> protocols;
  HttpRequest::DecoderList video, audio;
  HttpRequest::ParseCapabilities(text, protocols, &video, &audio, nullptr, nullptr, nullptr, nullptr);

  auto profile = std::make_shared<ClientProfile>();
  // Protocols alone are a valid text; without a decoder no collection is added.
  if (video.empty() && audio.empty())
    return profile;
  AudioVideoProfileCollection collection;
  collection.protocol = "http";
  for (const auto& decoder : video)
  {
    collection.videoCodecs.push_back(decoder.first);
    // Keyed by codec: a repeated name can only assign equal bounds again, since the check passed
    // nothing but word-for-word repeats.
    if (CodecProfilePtr bounds = Bounds(decoder.second, VideoScope, kVideoBounds))
      profile->videoCodecProfiles[decoder.first] = bounds;
  }
  for (const auto& decoder : audio)
  {
    collection.audioCodecs.push_back(decoder.first);
    // Stored with the audio codecs of videos, to go with the video collection that lists them.
    if (CodecProfilePtr bounds = Bounds(decoder.second, AudioScope, kAudioBounds))
      profile->videoAudioCodecProfiles[decoder.first] = bounds;
  }
  profile->directPlayVideoProfiles.push_back(std::move(collection));
  return profile;
}
