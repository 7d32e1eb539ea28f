// A part as the "Part" element of the server's replies, and its key.
#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "CommonStrings.h"
#include "HTTP/HttpRequest.h"
#include "Library/Analysis/MediaAnalysisAttributes.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/MediaPartSetting.h"
#include "PathUtils.h"
#include "SerializationFormatter.h"
#include "TranscodeKnowledge.h"
#include "UnicodeUtils.h"

namespace
{
// Shows the extra data which names the element already carries, for as long
// as it is written (an exception of the formatter included).
class WrittenNamesScope
{
public:
  // The map gets the address of the set, not a copy, so the set must outlive this scope.
  WrittenNamesScope(MediaPartExtraDataMap& map, const std::set<std::string>& names) : m_map(map)
  {
    m_map.setWrittenNames(&names);
  }
  // Clears the pointer on every way out, so the map is not left pointing at a set that the caller
  // is about to destroy.
  ~WrittenNamesScope() { m_map.setWrittenNames(nullptr); }
  // A copied scope would run the destructor twice and switch the filter off while the element is
  // still being written.
  WrittenNamesScope(const WrittenNamesScope&) = delete;
  WrittenNamesScope& operator=(const WrittenNamesScope&) = delete;

private:
  MediaPartExtraDataMap& m_map;
};
} // namespace

const std::map<std::string, ExtraData::Type>& MediaPartExtraDataMap::getAttributeTypeMap() const
{
  return MediaAnalysisAttributes::Get().getMediaPartExtraDataAttributes();
}

bool MediaPartExtraDataMap::shouldSerializeAttribute(const SerializationFormatterPtr& formatter,
                                                     const std::string& name, const std::string&) const
{
  // The pointer is null outside a WrittenNamesScope, and then no name is held back as already
  // written.
  if (m_writtenNames && m_writtenNames->count(name))
    return false;
  // These two attributes are left out unless the request passes "includeBandwidths".
  if (name == "requiredBandwidths" || name == "deepAnalysisVersion")
    return formatter->getRequest().getArg("includeBandwidths", false);
  return true;
}

// Builds the last segment of the key. The real name is replaced by "file" and only the extension
// is kept, so "/films/Alien.mkv" gives "file.mkv".
std::string MediaPart::ComputeKeyFilename(const std::string& file, const ExtraDataMap& extraDataMap)
{
  std::string extension;
  if (!file.empty())
    extension = PathExtension(file);
  else
  {
    // Without a path the stored container decides the extension. With no container either, the
    // result is plain "file".
    const std::string container = extraDataMap.get("ma", "container");
    if (!container.empty())
      extension = "." + TranscodeKnowledge::GetExtensionForContainer(container, "");
  }
  // A stream link names no playable file of its own.
  if (extension == ".strm")
    extension.clear();
  // VIDEO_TS.IFO keeps its own name, in whatever letter case the path has it.
  const std::string name = PathLastSegment(file);
  if (EqualsNoCaseAscii(name, "VIDEO_TS.IFO"))
    return name;
  return "file" + extension;
}

std::string MediaPart::computeKey(int mediaPartID, const std::string& file, const ExtraDataMap& extraDataMap,
                                  const std::string& syncClientIdentifier) const
{
  const std::string name = ComputeKeyFilename(file, extraDataMap);
  // The sync form carries the client's identifier and has no time segment, for example
  // "/sync/abc/library/parts/12/file.mkv".
  if (!syncClientIdentifier.empty())
    return StringFormat("/sync/%s/library/parts/%d/%s", syncClientIdentifier.c_str(), mediaPartID, name.c_str());
  // The time segment makes a client fetch the file again after it changed.
  long long seconds = 0;
  if (!Database::TmIsNull(updatedAt))
  {
    const time_t time = Database::ToTime(updatedAt, false);
    // A null time and a failed conversion both end as 0, so the segment is present in each library
    // key, as in "/library/parts/12/0/file.mkv".
    seconds = time == static_cast<time_t>(-1) ? 0 : static_cast<long long>(time);
  }
  return StringFormat("/library/parts/%d/%lld/%s", mediaPartID, seconds, name.c_str());
}

void MediaPart::serialize(const SerializationFormatterPtr& formatter)
{
  doSerialize(formatter);
}

void MediaPart::doSerialize(const SerializationFormatterPtr& formatter)
{
  HttpRequest& request = formatter->getRequest();
  const std::string key = computeKey(id, file, extraDataMap, syncClientIdentifier);
  serializeClassStart(formatter, className());
  // Collects the names the element carries, starting with those in attributes. The write helper
  // adds its own, so the extra data written afterwards repeats none of them.
  std::set<std::string> written;
  for (const auto& stored : attributes)
    written.insert(stored.first);
  auto write = [&](const char* name, const SerializableAttribute& value) {
    serializeAttribute(formatter, name, value);
    written.insert(name);
  };
  if (id != -1)
    write("id", id);
  // A key stored in the extra data is written with it, in place of this one.
  if (!extraDataMap.has("at", "key"))
    write("key", key);
  // A duration of 0 is written; only negative values are left out.
  if (duration >= 0)
    write("duration", duration);
  if (!file.empty() && !request.excludesField("file"))
    write("file", file);
  if (size != -1)
    write("size", SerializableAttribute::Make<SerializableAttributeTypes::Int64>(size));
  {
    // Opened after the part's own fields, when the set is complete. The inner block ends the
    // filter before the streams are written.
    WrittenNamesScope scope(extraDataMap, written);
    extraDataMap.serialize(formatter, "");
  }

  // A copy without empty pointers, so the sort below leaves the order of mediaStreams alone.
  std::vector<MediaStreamPtr> streams;
  streams.reserve(mediaStreams.size());
  for (const MediaStreamPtr& stream : mediaStreams)
    if (stream)
      streams.push_back(stream);
  if (streams.empty())
  {
    formatter->emitClassEnd();
    return;
  }
  formatter->emitTagEnd();
  if (streams.size() == 1)
  {
    // A lone stream is marked as selected without consulting the account or the stored choice.
    streams.front()->selected = true;
    streams.front()->serialize(formatter);
  }
  else
  {
    // Must run before the loop below: it creates mediaPartSetting if there is none and fills in
    // the ids that the loop compares.
    autoselectStreams(request, request.getArgOrHeader("X-Zarn-Internal-Request") == "1");
    // The flags are set on the part's own streams and never cleared here.
    for (const MediaStreamPtr& stream : streams)
      if (mediaPartSetting && stream->id != -1 &&
          (stream->id == mediaPartSetting->selectedAudioStreamId ||
           stream->id == mediaPartSetting->selectedSubtitleStreamId))
        stream->selected = true;
    std::sort(streams.begin(), streams.end(), CompareStreams);
    SerializeList(formatter, streams);
  }
  formatter->emitFullClassEnd(className());
}
