#pragma once
// The chroma subsampling of a JPEG that the system writes.

enum ChromaSubsampling
{
  ChromaSubsampling_411 = 0,
  ChromaSubsampling_420 = 1,
  ChromaSubsampling_422 = 2,
  ChromaSubsampling_444 = 3
};
