/*
 * Copies a stream's time base and writes it as one element's attributes, with the groups inside.
 */
#include "Library/Analysis/GoPSet.h"

extern "C"
{
#include <libavformat/avformat.h>
}

#include "SerializationFormatter.h"

GoPSet::GoPSet(const AVStream* stream) : timebaseNum(stream->time_base.num), timebaseDen(stream->time_base.den)
{
}

// Attributes must precede emitTagEnd(), which ends the opening tag; the groups then follow as
// children.
void GoPSet::serialize(const SerializationFormatterPtr& formatter)
{
  const std::string name = className();
  serializeClassStart(formatter, name);
  doSerialize(formatter);
  formatter->emitTagEnd();
  Serializable::SerializeList(formatter, gops);
  formatter->emitFullClassEnd(name);
}

void GoPSet::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "timebaseNumerator", timebaseNum);
  serializeAttribute(formatter, "timebaseDenomenator", timebaseDen);
}
