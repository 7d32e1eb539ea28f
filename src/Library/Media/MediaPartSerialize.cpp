// A part as the "Part" element of the server's replies.
#include "HTTP/HttpRequest.h"
#include "Library/Analysis/MediaAnalysisAttributes.h"
#include "Library/Media/MediaPart.h"
#include "SerializationFormatter.h"

const std::map<std::string, ExtraData::Type>& MediaPartExtraDataMap::getAttributeTypeMap() const
{
  return MediaAnalysisAttributes::Get().getMediaPartExtraDataAttributes();
}

bool MediaPartExtraDataMap::shouldSerializeAttribute(const SerializationFormatterPtr& formatter,
                                                     const std::string& name, const std::string&) const
{
  if (name == "requiredBandwidths" || name == "deepAnalysisVersion")
    return formatter->getRequest().getArg("includeBandwidths", false);
  return true;
}
