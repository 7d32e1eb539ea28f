#pragma once
// Stream records as the media tests build them in memory: the fields the
// part's queries, choice and order read, everything else as constructed.

#include <memory>
#include <string>

#include "Library/Media/MediaStream.h"

namespace zarn_test
{
inline MediaStreamPtr MakeStream(int id, MediaStreamType type, int index, const std::string& codec = "",
                                 const std::string& language = "", int channels = -1, const std::string& url = "")
{
  auto stream = std::make_shared<MediaStream>();
  stream->id = id;
  stream->streamTypeId = type;
  stream->index = index;
  stream->codec = codec;
  stream->language = language;
  stream->channels = channels;
  stream->url = url;
  return stream;
}
} // namespace zarn_test
