#pragma once
// Which audio-codec flag images the media-flags bundle holds, by name, as
// the serialisation of one reply asks for them: a listing names the same few
// codecs on every item, and each name is looked for on disk once. The
// request being answered holds one (HttpRequest::mediaFlagImages), so an
// image added while the program runs is seen by the next reply, and two
// replies never share answers.
//
// Threads: one reply is written by one thread at a time; there is no lock.

#include <map>
#include <string>

class MediaFlagImages
{
public:
  // Whether the flag image of this name exists, as it did when first asked.
  bool exists(const std::string& name);

private:
  std::map<std::string, bool> m_known;
};
