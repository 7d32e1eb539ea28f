#pragma once
// The chroma subsampling of a JPEG that the system writes.

enum ChromaSubsampling
{
  ChromaSubsampling_411 = 0,
  ChromaSubsampling_420 = 1,
  ChromaSubsampling_422 = 2,
  ChromaSubsampling_444 = 3
};

#include <string>

// "4:1:1", "4:2:0", "4:2:2" or "4:4:4"; "" for any other value.
std::string ToString(ChromaSubsampling chroma);
// The value of one of those texts (exact); 4:4:4 for any other text.
ChromaSubsampling ToChromaSubsampling(const std::string& chroma);
