#pragma once
// The few facts of an H.264 sequence parameter set that analysis stores (the
// number of reference frames and whether a scaling matrix is present), read
// from a stream's codec extradata: libavformat no longer hands out the
// decoder context that used to carry them.
//
// The extradata comes from the file: every read is bounds-checked, and a
// header that ends early or is malformed is simply not parsed.

#include <cstddef>
#include <cstdint>
#include <vector>

struct H264SequenceHeader
{
  int profile = 0;
  int level = 0;
  int refFrames = 0;
  bool hasScalingMatrix = false;

  // The first sequence parameter set of an "avcC" record or of an Annex B
  // byte stream (start codes).
  static bool FromExtradata(const uint8_t* data, std::size_t size, H264SequenceHeader& header);
  // One sequence parameter set NAL unit, its one-byte NAL header included,
  // emulation-prevention bytes still in place.
  static bool FromNalUnit(const uint8_t* nal, std::size_t size, H264SequenceHeader& header);
};
