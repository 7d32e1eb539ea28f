#pragma once
// Streams for the stream-order tests, made by code built with the standard
// library in its normal mode. A test built in the library's debug mode (where
// the containers have another layout) includes only this header and handles
// the streams through shared pointers alone, never through their members.

#include <memory>

class MediaStream;

// The part's stream order (declared here so such a test need not include the
// media headers, whose records hold containers).
bool CompareStreams(const std::shared_ptr<MediaStream>& first, const std::shared_ptr<MediaStream>& second);

namespace zarn_test
{
// type is the number of a MediaStreamType; identifier -1 stores no
// "streamIdentifier"; url and provider may be null.
std::shared_ptr<MediaStream> MakeOrderingStream(int id, int type, int index, int identifier, const char* url,
                                                const char* provider, bool timed);
int OrderingStreamId(const std::shared_ptr<MediaStream>& stream);
} // namespace zarn_test
