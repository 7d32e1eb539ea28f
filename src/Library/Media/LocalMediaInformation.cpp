/*
 * Turns media records into the objects that client profiles are checked against, from the top
 * down: Make calls MakeMedia, which calls MakePart for each part, which calls MakeStream for each
 * stream. At every level the record's own fields are set first and CopyExtraData runs after them,
 * filling only names that are still free. That order decides which value wins when both sources
 * know an attribute.
 */
#include "Library/Media/LocalMediaInformation.h"

#include <string>

#include "ExtraDataMap.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "MediaObject.h"

namespace
{
// Covers -1 as well as 0, the two values the records use for an unknown number. Fields for which 0
// is a real answer must not go through here.
void SetKnown(ZarnObject& object, const char* name, long long value)
{
  if (value > 0)
    object.set(name, std::to_string(value));
}

void SetKnown(ZarnObject& object, const char* name, const std::string& value)
{
  if (!value.empty())
    object.set(name, value);
}

// The summary an item and its parts both carry.
void SetSummary(ZarnObject& object, int duration, int bitrate, int width, int height, int audioChannels,
                const std::string& audioCodec, const std::string& videoCodec)
{
  SetKnown(object, "duration", duration);
  // Only a positive bitrate is converted; the 0 passed otherwise makes SetKnown leave the
  // attribute out.
  SetKnown(object, "bitrate", bitrate > 0 ? MediaObject::SerializeBitrate(bitrate) : 0);
  SetKnown(object, "width", width);
  SetKnown(object, "height", height);
  SetKnown(object, "audioChannels", audioChannels);
  SetKnown(object, "audioCodec", audioCodec);
  SetKnown(object, "videoCodec", videoCodec);
}

// Every analysis attribute of the record, by its name without the namespace,
// where the record's own field did not set it. Private values ("pv") are
// never shown, and "-1" stands for a size the analysis could not find.
void CopyExtraData(const ExtraDataMap& extraData, ZarnObject& object)
{
  for (const auto& entry : extraData)
  {
    const std::string::size_type colon = entry.first.find(':');
    // The whole namespace is compared, so "pv:x" is skipped while "pvx:y" is not. A key without a
    // colon has no namespace and is skipped too.
    if (colon == std::string::npos || entry.first.compare(0, colon, "pv") == 0)
      continue;
    // "ma:container" becomes "container".
    const std::string name = entry.first.substr(colon + 1);
    // Because of has, the first value stays, also between two namespaces that share a name.
    if (entry.second.empty() || entry.second == "-1" || object.has(name))
      continue;
    object.set(name, entry.second);
  }
}
} // namespace

ZarnStreamPtr LocalMediaInformation::MakeStream(const MediaStream& stream)
{
  auto object = std::make_shared<ZarnStream>(stream.streamTypeId);
  if (stream.id != -1)
    object->set("id", stream.id);
  // Set directly because index 0 is a valid position that SetKnown would drop.
  if (stream.index >= 0)
    object->set("index", stream.index);
  SetKnown(*object, "codec", stream.codec);
  SetKnown(*object, "channels", stream.channels);
  SetKnown(*object, "bitrate", stream.bitrate > 0 ? MediaObject::SerializeBitrate(stream.bitrate) : 0);
  SetKnown(*object, "languageCode", stream.language);
  // The flags are written only when true, so a false flag reads as missing and not as "0".
  if (stream.selected)
    object->set("selected", "1");
  if (stream.isDefault)
    object->set("default", "1");
  if (stream.isForced)
    object->set("forced", "1");
  CopyExtraData(stream.extraDataMap, *object);
  return object;
}

ZarnPartPtr LocalMediaInformation::MakePart(const MediaPart& part)
{
  auto object = std::make_shared<ZarnPart>();
  if (part.id != -1)
    object->set("id", part.id);
  SetKnown(*object, "file", part.file);
  SetKnown(*object, "size", part.size);
  SetSummary(*object, part.duration, part.bitrate, part.width, part.height, part.audioChannels, part.audioCodec,
             part.videoCodec);
  // The container is an analysis attribute of the part; the record's format
  // stands in for parts analysed before it was kept.
  std::string container = part.extraDataMap.get("ma", "container");
  if (container.empty())
    container = part.format;
  SetKnown(*object, "container", container);
  CopyExtraData(part.extraDataMap, *object);
  for (const MediaStreamPtr& stream : part.mediaStreams)
    if (stream)
      object->streams.push_back(MakeStream(*stream));
  return object;
}

ZarnMediaPtr LocalMediaInformation::MakeMedia(const MediaItem& item)
{
  auto object = std::make_shared<ZarnMedia>();
  if (item.id != -1)
    object->set("id", item.id);
  SetSummary(*object, item.duration, item.bitrate, item.width, item.height, item.audioChannels, item.audioCodec,
             item.videoCodec);
  SetKnown(*object, "container", item.container);
  // 0 is a known "no" and is kept; only a negative value means unknown.
  if (item.optimizedForStreaming >= 0)
    object->set("optimizedForStreaming", item.optimizedForStreaming);
  CopyExtraData(item.extraDataMap, *object);
  // Null parts are skipped, so the partIndex of Make counts the parts that remain.
  for (const MediaPartPtr& part : item.mediaParts)
    if (part)
      object->parts.push_back(MakePart(*part));
  return object;
}

MediaInformation LocalMediaInformation::Make(const MediaItem& item, std::size_t partIndex)
{
  const ZarnMediaPtr media = MakeMedia(item);
  // Also the way out for an item without parts: the media is still handed over, with nothing
  // selected from it.
  if (partIndex >= media->parts.size())
    return MediaInformation(nullptr, nullptr, media, nullptr, nullptr, nullptr, nullptr);
  return MediaInformation(media, media->parts[partIndex]);
}
