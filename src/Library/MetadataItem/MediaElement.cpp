/*
 * Carries one candidate's attributes into a serialised element; file, localPath and inMediaBundle
 * are not among those written, so the output does not show where the candidate lies on disk.
 */
#include "Library/MetadataItem/MediaElement.h"

MediaElement::MediaElement(const std::string& key) : ratingKey(key)
{
}

MediaElement::~MediaElement() = default;

std::string MediaElement::className() const
{
  return "Photo";
}

void MediaElement::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "key", url);
  serializeAttribute(formatter, "ratingKey", ratingKey);
  serializeAttribute(formatter, "thumb", thumb);
  serializeAttribute(formatter, "selected", selected);
  serializeAttribute(formatter, "provider", provider);
}
