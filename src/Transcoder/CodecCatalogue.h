#pragma once
// The codec catalogue: three constant tables of `Codec` rows. Every lookup
// walks a table from its first row and takes the first row that matches, so
// the order of the rows is part of their meaning (a name listed twice is only
// ever found at its first row). Read-only; any thread may read at any time.

#include <array>

#include "Transcoder/Codec.h"

struct CodecCatalogue
{
  static const std::array<Codec, 382> Decoders;
  static const std::array<Codec, 48> Encoders;
  // Searched only when a hardware decoding interface is chosen.
  static const std::array<Codec, 2> HWAccels;
};
