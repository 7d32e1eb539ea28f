#pragma once
// A JPEG's header and metadata, read without its Exif thumbnail.
//
// FreeImage decodes the thumbnail that cameras put in a JPEG's Exif block
// whenever it opens the file, for the header alone too. Nothing here uses
// it, and decoding it takes most of the time that reading a photo's header
// and tags takes. The file is read through a stream that shows the link
// from the first Exif directory to the next one, the thumbnail's, as zero:
// FreeImage then finds no thumbnail. Every other byte reads as stored.

#include <cstdio>
#include <string>

#include <FreeImage.h>

class JpegHeaderLoader
{
public:
  // FreeImage_Load of a JPEG file with these flags, without the thumbnail.
  // Null when the file cannot be opened or read.
  static FIBITMAP* Load(const std::string& file, int flags);

  // The file offset of the four bytes linking the first Exif directory to
  // the next one; -1 when the file has no such link where expected (then
  // nothing is hidden).
  static long ExifThumbnailLink(FILE* file);
};
