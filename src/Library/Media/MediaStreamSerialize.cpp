// A stream as the "Stream" element of the server's replies.
#include "HTTP/HttpRequest.h"
#include "Library/Analysis/MediaAnalysisAttributes.h"
#include "Library/Media/MediaStream.h"
#include "Library/Records/LanguageCodes.h"
#include "SerializationFormatter.h"

namespace
{
// The bandwidth figures are large and only some clients want them.
bool IsBandwidthAttribute(const std::string& name)
{
  return name == "requiredBandwidths" || name == "deepAnalysisVersion";
}
} // namespace

const std::map<std::string, ExtraData::Type>& MediaStreamExtraDataMap::getAttributeTypeMap() const
{
  return MediaAnalysisAttributes::Get().getMediaStreamExtraDataAttributes();
}

bool MediaStreamExtraDataMap::shouldSerializeAttribute(const SerializationFormatterPtr& formatter,
                                                       const std::string& name, const std::string& value) const
{
  // Values arrive as text, so an unknown size is recognised by the string -1.
  if ((name == "width" || name == "height") && value == "-1")
    return false;
  // Applies only once setContext has supplied the stream. The stream's own codec may already be
  // written under the same name, and a sidecar subtitle (index -1) still passes this test.
  if (m_stream && m_stream->streamTypeId == STREAM_SUBTITLE && m_stream->index >= 0 && name == "codec")
    return false;
  // Left out unless the request sets includeBandwidths.
  if (IsBandwidthAttribute(name))
    return formatter->getRequest().getArg("includeBandwidths", false);
  return true;
}

void MediaStream::doSerialize(const SerializationFormatterPtr& formatter)
{
  if (id != -1)
    serializeAttribute(formatter, "id", id);
  // Only a sidecar gets a key, built from its row id: id 7 gives /library/streams/7.
  if (index == -1)
    serializeAttribute(formatter, "key", "/library/streams/" + std::to_string(id));
  serializeAttribute(formatter, "streamType", static_cast<int>(streamTypeId));
  if (selected)
    serializeAttribute(formatter, "selected", true);
  if (isDefault)
    serializeAttribute(formatter, "default", true);
  if (isForced)
    serializeAttribute(formatter, "forced", true);
  if (!codec.empty())
    serializeAttribute(formatter, "codec", codec);
  // Zero is a valid index and subIndex, so both are tested with >= 0, while a channel count or
  // bitrate of 0 means unknown and is skipped.
  if (index >= 0)
    serializeAttribute(formatter, "index", index);
  if (urlIndex >= 0)
    serializeAttribute(formatter, "subIndex", urlIndex);
  if (channels > 0)
    serializeAttribute(formatter, "channels", channels);
  if (bitrate > 0)
    serializeAttribute(formatter, "bitrate", SerializeBitrate(bitrate));
  if (!language.empty())
  {
    serializeAttribute(formatter, "language", LanguageCodes::Get().getNameFromCode(language));
    serializeAttribute(formatter, "languageCode", language);
  }
  // A copy of the stream may still point its map at the original.
  extraDataMap.setContext(this);
  // Has to come after setContext, because shouldSerializeAttribute reads the type and index
  // through that pointer.
  extraDataMap.serialize(formatter, "");
}
