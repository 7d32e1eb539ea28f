/*
 * Parses an H.264 sequence parameter set just far enough to reach the reference frame count.
 * FromExtradata() finds the first such NAL unit in either layout and passes it to FromNalUnit(),
 * which strips the escape bytes and walks the fields with BitReader. Fields have variable length,
 * so those before a wanted one must be read even when their values are dropped. A failed read
 * returns false, and the caller's header is written only on success.
 */
#include "Library/Analysis/H264SequenceHeader.h"

namespace
{
const int kSpsNalType = 7;

class BitReader
{
public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

  bool bit(unsigned& value)
  {
    if (m_position >= m_bytes.size() * 8)
      return false;
    // Most significant bit first: position 10 is byte 1, shifted right by 5.
    value = (m_bytes[m_position / 8] >> (7 - m_position % 8)) & 1u;
    ++m_position;
    return true;
  }

  bool bits(int count, unsigned& value)
  {
    value = 0;
    for (int i = 0; i < count; ++i)
    {
      unsigned b;
      if (!bit(b))
        return false;
      value = (value << 1) | b;
    }
    return true;
  }

  // Exp-Golomb; longer than 32 bits is not a valid code in a parameter set.
  bool ue(unsigned& value)
  {
    int zeros = 0;
    unsigned b = 0;
    // When the data runs out, b is still 0 and the check below rejects the code.
    while (bit(b) && b == 0)
      if (++zeros > 31)
        return false;
    if (b != 1)
      return false;
    unsigned rest = 0;
    if (!bits(zeros, rest))
      return false;
    // Bits 00101 have two leading zeros and a rest of 01, giving 3 + 1 = 4.
    value = ((1u << zeros) - 1) + rest;
    return true;
  }

  bool se(int& value)
  {
    unsigned code;
    if (!ue(code))
      return false;
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
    value = (code & 1) ? static_cast<int>((code + 1) / 2) : -static_cast<int>(code / 2);
    return true;
  }

private:
  const std::vector<uint8_t>& m_bytes;
  std::size_t m_position = 0;
};

bool SkipScalingList(BitReader& reader, int size)
{
  int lastScale = 8, nextScale = 8;
  for (int j = 0; j < size; ++j)
  {
    if (nextScale != 0)
    {
      int delta;
      if (!reader.se(delta))
        return false;
      // From 8, a delta of -8 gives 0, after which the list holds no more deltas and the loop
      // reads nothing.
      nextScale = (lastScale + delta + 256) % 256;
    }
    lastScale = nextScale == 0 ? lastScale : nextScale;
  }
  return true;
}

bool HasChromaFormat(unsigned profile)
{
  switch (profile)
  {
  case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
  case 134: case 135:
    return true;
  default:
    return false;
  }
}
} // namespace

bool H264SequenceHeader::FromNalUnit(const uint8_t* nal, std::size_t size, H264SequenceHeader& header)
{
  if (!nal || size < 2 || (nal[0] & 0x1f) != kSpsNalType)
    return false;

  // The payload without emulation-prevention bytes (00 00 03 -> 00 00).
  std::vector<uint8_t> rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (std::size_t i = 1; i < size; ++i)
  {
    if (zeros >= 2 && nal[i] == 3)
    {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }

  BitReader reader(rbsp);
  unsigned profile, constraints, level, id, value;
  if (!reader.bits(8, profile) || !reader.bits(8, constraints) || !reader.bits(8, level) || !reader.ue(id))
    return false;

  H264SequenceHeader result;
  result.profile = static_cast<int>(profile);
  result.level = static_cast<int>(level);
  // Only these profiles carry the chroma and scaling fields; reading them for another would
  // misalign every later field.
  if (HasChromaFormat(profile))
  {
    unsigned chromaFormat;
    if (!reader.ue(chromaFormat))
      return false;
    if (chromaFormat == 3 && !reader.bit(value))
      return false;
    unsigned present;
    if (!reader.ue(value) || !reader.ue(value) || !reader.bit(value) || !reader.bit(present))
      return false;
    result.hasScalingMatrix = present != 0;
    if (present)
    {
      // The first six lists have 16 entries, the rest 64.
      const int lists = chromaFormat != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i)
      {
        unsigned listPresent;
        if (!reader.bit(listPresent))
          return false;
        if (listPresent && !SkipScalingList(reader, i < 6 ? 16 : 64))
          return false;
      }
    }
  }

  unsigned pocType;
  if (!reader.ue(value) || !reader.ue(pocType))
    return false;
  if (pocType == 0)
  {
    if (!reader.ue(value))
      return false;
  }
  else if (pocType == 1)
  {
    int offset;
    unsigned cycle;
    // The limit of 255 also bounds the loop below.
    if (!reader.bit(value) || !reader.se(offset) || !reader.se(offset) || !reader.ue(cycle) || cycle > 255)
      return false;
    for (unsigned i = 0; i < cycle; ++i)
      if (!reader.se(offset))
        return false;
  }
  unsigned refFrames;
  if (!reader.ue(refFrames) || refFrames > 16)
    return false;
  result.refFrames = static_cast<int>(refFrames);
  header = result;
  return true;
}

bool H264SequenceHeader::FromExtradata(const uint8_t* data, std::size_t size, H264SequenceHeader& header)
{
  if (!data || size < 4)
    return false;

  if (data[0] == 1)
  {
    // avcC: version, profile, compatibility, level, length size, SPS count, then
    // each SPS as a 16-bit length and the NAL unit.
    if (size < 8 || (data[5] & 0x1f) == 0)
      return false;
    // Big-endian: bytes 00 1A give 26. Size is at least 8 here, so size - 8 cannot wrap.
    const std::size_t length = (std::size_t(data[6]) << 8) | data[7];
    if (length > size - 8)
      return false;
    return FromNalUnit(data + 8, length, header);
  }

  // Annex B: NAL units after 00 00 01 start codes.
  for (std::size_t i = 0; i + 3 < size; ++i)
  {
    // A four-byte start code matches from its second zero.
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
      continue;
    const std::size_t start = i + 3;
    std::size_t end = start;
    while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1 || data[end + 2] == 0)))
      ++end;
    // No further start code was found, so the unit runs to the end of the data.
    if (end + 2 >= size)
      end = size;
    if ((data[start] & 0x1f) == kSpsNalType)
      return FromNalUnit(data + start, end - start, header);
    // The loop's increment then lands on end, where the next start code may begin.
    i = end - 1;
  }
  return false;
}
