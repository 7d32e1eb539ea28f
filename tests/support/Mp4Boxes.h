#pragma once
// Reading, editing and writing the box tree of small MP4 files, to turn a file
// made by ffmpeg into the layouts a test needs (64-bit box sizes, co64 chunk
// offsets, a moov at a chosen offset) or into a hostile one.

#include <cstdint>
#include <string>
#include <vector>

namespace zarn_test
{
struct Mp4Box
{
  std::string type;
  // The bytes after the header; for a container, the bytes before its
  // children (the version and flags of a full box such as "meta").
  std::string payload;
  std::vector<Mp4Box> children;
  bool container = false;
  // Written with the 64-bit size form.
  bool wide = false;

  // The first box of a slash-separated path of types below this one.
  Mp4Box* find(const std::string& path);
};

// Parses the boxes of bytes; containers (moov, trak, mdia, minf, stbl, udta,
// edts, dinf, tref, meta) are opened. Throws std::runtime_error on a malformed tree.
std::vector<Mp4Box> ParseMp4Boxes(const std::string& bytes);
std::string WriteMp4Boxes(const std::vector<Mp4Box>& boxes);
std::string WriteMp4Box(const Mp4Box& box);
// A leaf box.
Mp4Box MakeMp4Box(const std::string& type, const std::string& payload, bool wide = false);
Mp4Box* FindMp4Box(std::vector<Mp4Box>& boxes, const std::string& path);

std::string BigEndian32(uint32_t value);
std::string BigEndian64(uint64_t value);
uint32_t ReadBigEndian32(const std::string& bytes, std::size_t offset);

// Adds delta to every chunk offset (stco and co64) below moov.
void ShiftChunkOffsets(Mp4Box& moov, int64_t delta);
// Replaces every stco below moov by the equivalent co64.
void ConvertChunkOffsetsTo64(Mp4Box& moov);
} // namespace zarn_test
