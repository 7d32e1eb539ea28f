/*
 * Builds MediaStream objects from plain arguments and reads their ids back, so that a caller can
 * handle streams without seeing the class. An optional argument that is not given leaves its field
 * or extra data entry unset.
 */
#include "tests/support/OrderingStreams.h"

#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"

namespace zarn_test
{
std::shared_ptr<MediaStream> MakeOrderingStream(int id, int type, int index, int identifier, const char* url,
                                                const char* provider, bool timed)
{
  auto stream = std::make_shared<MediaStream>();
  stream->id = id;
  stream->streamTypeId = static_cast<MediaStreamType>(type);
  stream->index = index;
  if (url)
    stream->url = url;
  if (identifier != -1)
    stream->extraDataMap.set("ma", "streamIdentifier", identifier);
  if (provider)
    stream->extraDataMap.set("ma", "provider", provider);
  // An untimed stream gets no "timed" entry at all, rather than one of "0".
  if (timed)
    stream->extraDataMap.set("ma", "timed", "1");
  return stream;
}

int OrderingStreamId(const std::shared_ptr<MediaStream>& stream)
{
  return stream ? stream->id : -1;
}
} // namespace zarn_test
