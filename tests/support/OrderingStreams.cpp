#include "tests/support/OrderingStreams.h"

#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "tests/support/StreamRecords.h"

namespace zarn_test
{
std::shared_ptr<MediaStream> MakeOrderingStream(int id, int type, int index, int identifier, const char* url,
                                                const char* provider, bool timed)
{
  MediaStreamPtr stream = MakeStream(id, static_cast<MediaStreamType>(type), index, "", "", -1, url ? url : "");
  if (identifier != -1)
    stream->extraDataMap.set("ma", "streamIdentifier", identifier);
  if (provider)
    stream->extraDataMap.set("ma", "provider", provider);
  if (timed)
    stream->extraDataMap.set("ma", "timed", "1");
  return stream;
}

int OrderingStreamId(const std::shared_ptr<MediaStream>& stream)
{
  return stream ? stream->id : -1;
}
} // namespace zarn_test
