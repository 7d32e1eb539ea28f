/*
 * Writes a group's pts, duration and size as attributes, in that order.
 */
#include "Library/Analysis/GoP.h"

#include "SerializationFormatter.h"

void GoP::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "pts", pts);
  serializeAttribute(formatter, "duration", duration);
  serializeAttribute(formatter, "size", size);
}
