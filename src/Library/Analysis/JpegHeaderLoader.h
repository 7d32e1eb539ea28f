#pragma once
// A JPEG's header read by our own code before FreeImage sees the file, and
// the file as FreeImage may then see it.
//
// The segments before the first scan are walked here: the frame header gives
// the size the file claims, and every Exif block is checked (ExifStructure).
// FreeImage is then handed only what it can read safely:
// - For the header and tags, a small JPEG made of the file's metadata
//   segments and an 8x8 image of our own. FreeImage starts its decoder even
//   for a header, and for a progressive file that decoder reads every scan
//   into memory for the whole claimed size; none of the file's image data
//   reaches it here, so the cost is that of the metadata whatever the claim.
// - For a decode, the file's own bytes (Conceal).
// In both, the link from the first Exif directory to the next one, the
// thumbnail's, reads as zero (FreeImage decodes that thumbnail whenever it
// reads the block, and nothing here uses it), and an Exif block that failed
// its check loses its signature, so that FreeImage passes over it.
//
// Threads: any; no state beyond the 8x8 image, made once.

#include <cstdint>
#include <string>
#include <vector>

#include <FreeImage.h>

#include "Library/Analysis/ExifStructure.h"

class JpegHeaderLoader
{
public:
  struct ExifBlock
  {
    uint64_t at = 0;     // file offset of the block's TIFF header
    uint64_t length = 0; // bytes from there to the segment's end
    ExifStructure::Result structure;
  };

  struct Header
  {
    // A frame header was found before the first scan.
    bool found = false;
    int width = 0;
    int height = 0;
    std::vector<ExifBlock> exif;
    // The APPn and COM segments before the first scan: file offset and
    // length, marker included.
    std::vector<std::pair<uint64_t, uint64_t>> metadata;

    bool exifSound() const;
    // What was wrong with the first Exif block that failed its check.
    std::string exifFault() const;
  };

  // Reads size bytes at offset into out; false when they are not all there.
  using Reader = ExifStructure::Reader;

  static Header ReadHeader(uint64_t size, const Reader& read);
  static Header ReadHeader(const std::string& bytes);
  // Of a file; not found when it cannot be read.
  static Header ReadFileHeader(const std::string& file);

  // FreeImage's reading of the file's metadata segments: a header-only
  // bitmap whose tags are the file's (the size is not: take the header's).
  // Null when the file cannot be read.
  static FIBITMAP* LoadMetadata(const std::string& file, const Header& header);

  // The whole file's bytes as FreeImage may decode them.
  static void Conceal(const Header& header, std::string& bytes);
};
