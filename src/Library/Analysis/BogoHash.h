#pragma once
// Two identifiers of a media file from its size and its first and last 64 KiB,
// without reading the rest: a content hash that names the part's media bundle
// and recognises a file that moved (40 hex digits of SHA-1; for a file under
// 64 KiB the size in decimal and the 40 digits of the file's SHA-1), and the
// published OpenSubtitles hash (16 hex digits) handed to the metadata agents.
//
// No state: any number of threads may hash at once. At most two blocks are
// read per file, so a file of many gigabytes costs what a small one does.

#include <cstdint>
#include <string>

class BogoHash
{
public:
  static constexpr int kBlockSize = 65536;

  // For a missing file both results are empty. A file under 64 KiB has one
  // block: its content hash is its size in decimal followed by that block's
  // SHA-1 ("0" and 40 digits for an empty file), and it has no OpenSubtitles
  // hash. Throws std::runtime_error when the file cannot be
  // opened or read, leaving both results as they were.
  static void ComputeHashes(const std::string& strFile, std::string& finalContentHash,
                            std::string& finalOpenSubtitlesHash);

  // Appends the SHA-1 hex of the block's first size bytes to sha and adds its
  // whole little-endian 64-bit words to sum (trailing bytes count for the
  // digest only).
  static void HashBlock(const uint64_t* data, int size, std::string& sha, uint64_t& sum);
};
