#pragma once
// The structure of a TIFF-shaped block (the Exif block of a JPEG after its
// "Exif\0\0" signature, or a whole TIFF file), checked before FreeImage reads
// it. FreeImage's Exif reader trusts parts of that structure: a directory
// whose entry count runs past the block, or a first directory at offset 0
// (whose count is then read from the byte-order mark), make it read far past
// the block, which crashes a scan or reads memory that is not the file's.
//
// What is checked: the header (byte order, 42, the first directory's offset
// past the header); every directory (the first one and the chain of next
// ones, the Exif, GPS and interoperability directories, and the directory of
// a maker note where FreeImage looks for one) lies inside the block with all
// its entries and, for the chain, its link to the next one; every value
// longer than four bytes, and the embedded thumbnail, lie inside the block;
// no directory is reached twice; chains and nesting are bounded. Sizes are
// computed in 64 bits, so no count or offset can wrap. Tag values themselves
// are not decoded.
//
// Threads: any; no state.

#include <cstdint>
#include <functional>
#include <string>

class ExifStructure
{
public:
  // Reads size bytes at offset of the block into out; false when they are
  // not all there.
  using Reader = std::function<bool(uint64_t offset, unsigned char* out, std::size_t size)>;

  struct Result
  {
    // Empty when the structure is sound; otherwise what is wrong, for the log.
    std::string fault;
    // Offset in the block of the first directory's link to the next one (the
    // thumbnail's), or 0 when there is none.
    uint64_t nextLinkOffset = 0;
    // The image size the first directory gives (ImageWidth, ImageLength), 0
    // when it gives none: a TIFF's pixel size without FreeImage.
    uint32_t width = 0;
    uint32_t height = 0;

    bool sound() const { return fault.empty(); }
  };

  static Result Check(const unsigned char* block, std::size_t size);
  static Result Check(uint64_t size, const Reader& read);
};
