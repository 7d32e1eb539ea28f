#include "Library/Analysis/H264SequenceHeader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostileInput.h"

namespace
{
class BitWriter
{
public:
  void bits(unsigned value, int count)
  {
    for (int i = count - 1; i >= 0; --i)
      m_bits.push_back((value >> i) & 1);
  }
  void ue(unsigned value)
  {
    const unsigned code = value + 1;
    int length = 0;
    while ((code >> length) > 1)
      ++length;
    bits(0, length);
    bits(code, length + 1);
  }
  void se(int value) { ue(value > 0 ? 2 * value - 1 : -2 * value); }

  // The NAL unit (header byte 0x67), with the stop bit and emulation prevention.
  std::string nal()
  {
    std::vector<int> padded = m_bits;
    padded.push_back(1);
    while (padded.size() % 8)
      padded.push_back(0);
    std::string out = "\x67";
    int zeros = 0;
    for (std::size_t i = 0; i < padded.size(); i += 8)
    {
      unsigned char byte = 0;
      for (int b = 0; b < 8; ++b)
        byte = static_cast<unsigned char>((byte << 1) | padded[i + static_cast<std::size_t>(b)]);
      if (zeros >= 2 && byte <= 3)
      {
        out += '\x03';
        zeros = 0;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      out += static_cast<char>(byte);
    }
    return out;
  }

private:
  std::vector<int> m_bits;
};

// A High profile sequence header; with a scaling matrix of one list.
std::string HighProfileSps(bool scalingMatrix, unsigned refFrames)
{
  BitWriter w;
  w.bits(100, 8); // profile
  w.bits(0, 8); // constraints
  w.bits(40, 8); // level
  w.ue(0); // id
  w.ue(1); // chroma format 4:2:0
  w.ue(0);
  w.ue(0); // bit depths
  w.bits(0, 1);
  w.bits(scalingMatrix ? 1 : 0, 1);
  if (scalingMatrix)
  {
    w.bits(1, 1); // list 0 present: one delta that ends it
    w.se(-8);
    for (int i = 1; i < 8; ++i)
      w.bits(0, 1);
  }
  w.ue(0); // log2 max frame number
  w.ue(0); // picture order type 0
  w.ue(0);
  w.ue(refFrames);
  w.bits(0, 1); // gaps
  w.ue(0);
  w.ue(0); // size in macroblocks
  return w.nal();
}

std::string Avcc(const std::string& sps)
{
  return std::string("\x01\x64\x00\x28\xff\xe1", 6) + static_cast<char>(sps.size() >> 8) +
         static_cast<char>(sps.size() & 0xff) + sps + std::string("\x01\x00\x04\x68\xee\x3c\x80", 7);
}

bool Parse(const std::string& bytes, H264SequenceHeader& header)
{
  return H264SequenceHeader::FromExtradata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), header);
}
} // namespace

TEST(H264SequenceHeaderTest, ReadsReferenceFramesAndScalingMatrixFromAvcc)
{
  for (bool matrix : {false, true})
  {
    H264SequenceHeader header;
    ASSERT_TRUE(Parse(Avcc(HighProfileSps(matrix, 5)), header)) << matrix;
    EXPECT_EQ(100, header.profile);
    EXPECT_EQ(40, header.level);
    EXPECT_EQ(5, header.refFrames);
    EXPECT_EQ(matrix, header.hasScalingMatrix);
  }
}

TEST(H264SequenceHeaderTest, ReadsAnnexBStreamsWithEmulationPrevention)
{
  // Zero reference frames give runs of zero bytes that need escaping.
  const std::string sps = HighProfileSps(false, 0);
  const std::string stream = std::string("\x00\x00\x00\x01\x09\xf0", 6) + std::string("\x00\x00\x01", 3) + sps +
                             std::string("\x00\x00\x01\x68\xee\x3c\x80", 7);
  H264SequenceHeader header;
  ASSERT_TRUE(Parse(stream, header));
  EXPECT_EQ(0, header.refFrames);
}

TEST(H264SequenceHeaderTest, TruncatedOrHostileHeadersAreNotParsed)
{
  const std::string nal = HighProfileSps(true, 4);
  const std::string sps = Avcc(nal);
  H264SequenceHeader header;
  for (std::size_t length = 0; length < 8 + nal.size(); ++length)
    EXPECT_FALSE(Parse(sps.substr(0, length), header)) << length;
  // A length field that runs past the record.
  std::string lying = sps;
  lying[6] = '\x7f';
  EXPECT_FALSE(Parse(lying, header));

  zarn_test::HostileInput input(18);
  for (int i = 0; i < 2000; ++i)
  {
    const std::string bytes = i % 2 ? input.mangle(sps) : input.bytes(64, std::string("\x00\x01\x03\x67", 4));
    Parse(bytes, header);
  }
}
