// The FreeImage functions the program calls, each forwarding to the real one
// in libfreeimage, which is opened on the first call (LazyLibrary.h): it pulls
// in some twenty image libraries of its own that a run without photos or
// thumbnails never needs. The declarations are FreeImage's own header. (The
// list is the program's undefined FreeImage symbols; a new call needs its
// line here, or the link fails.)
#include <FreeImage.h>

#include <string>

#include "LazyLibrary.h"

namespace
{
// The library object is built on the first wrapper call and shared by all wrappers. Its file name
// takes the number from the header compiled against: a major version of 3 gives
// "libfreeimage.so.3". This keeps the declarations and the opened library on the same major
// version.
LazyLibrary& FreeImageLibrary()
{
  static LazyLibrary library({"libfreeimage.so." + std::to_string(FREEIMAGE_MAJOR_VERSION)});
  return library;
}
} // namespace

// Defines the pointer a wrapper calls. It is a static of each function, so the symbol is looked up
// on that function's first call and reused afterwards, and the language guards the initialisation
// when two threads arrive together. decltype takes the pointer type from the header and #name
// makes the symbol's text from the same token, so the two cannot drift apart.
#define ZARN_FREEIMAGE_FUNCTION(name)                                                                       \
  static const auto real = LazyFunction<decltype(&name)>(FreeImageLibrary(), 0, #name)

// C linkage keeps the unmangled names that the header declares and the callers link to.
extern "C"
{
// The data pointer handed back refers to the stream's own buffer: it must not be freed, and it
// ends with FreeImage_CloseMemory.
BOOL DLL_CALLCONV FreeImage_AcquireMemory(FIMEMORY *stream, BYTE **data, DWORD *size_in_bytes)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_AcquireMemory);
  return real(stream, data, size_in_bytes);
}

// The header's default masks are filled in at the call site, so all six arguments arrive here. The
// caller owns the result and releases it with FreeImage_Unload.
FIBITMAP * DLL_CALLCONV FreeImage_Allocate(int width, int height, int bpp, unsigned red_mask, unsigned green_mask, unsigned blue_mask)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Allocate);
  return real(width, height, bpp, red_mask, green_mask, blue_mask);
}

void DLL_CALLCONV FreeImage_CloseMemory(FIMEMORY *stream)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_CloseMemory);
  real(stream);
}

// Returns a new bitmap; fg and bg remain the caller's to unload.
FIBITMAP * DLL_CALLCONV FreeImage_Composite(FIBITMAP *fg, BOOL useFileBkg, RGBQUAD *appBkColor, FIBITMAP *bg)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Composite);
  return real(fg, useFileBkg, appBkColor, bg);
}

// The result is a separate bitmap even when the source already has 24 bits, so both need
// unloading.
FIBITMAP * DLL_CALLCONV FreeImage_ConvertTo24Bits(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_ConvertTo24Bits);
  return real(dib);
}

FIBITMAP * DLL_CALLCONV FreeImage_ConvertTo32Bits(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_ConvertTo32Bits);
  return real(dib);
}

// The right and bottom edges are exclusive: left 10 and right 30 give a copy 20 pixels wide.
FIBITMAP * DLL_CALLCONV FreeImage_Copy(FIBITMAP *dib, int left, int top, int right, int bottom)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Copy);
  return real(dib, left, top, right, bottom);
}

// Negative margins crop that side instead of enlarging it.
FIBITMAP * DLL_CALLCONV FreeImage_EnlargeCanvas(FIBITMAP *src, int left, int top, int right, int bottom, const void *color, int options)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_EnlargeCanvas);
  return real(src, left, top, right, bottom, color, options);
}

BOOL DLL_CALLCONV FreeImage_FIFSupportsReading(FREE_IMAGE_FORMAT fif)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_FIFSupportsReading);
  return real(fif);
}

BOOL DLL_CALLCONV FreeImage_FillBackground(FIBITMAP *dib, const void *color, int options)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_FillBackground);
  return real(dib, color, options);
}

// Flips the bitmap in place; the result only tells whether it worked.
BOOL DLL_CALLCONV FreeImage_FlipHorizontal(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_FlipHorizontal);
  return real(dib);
}

BOOL DLL_CALLCONV FreeImage_FlipVertical(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_FlipVertical);
  return real(dib);
}

unsigned DLL_CALLCONV FreeImage_GetBPP(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetBPP);
  return real(dib);
}

// Judges by the file extension alone and does not open the file, unlike FreeImage_GetFileType,
// which reads the signature.
FREE_IMAGE_FORMAT DLL_CALLCONV FreeImage_GetFIFFromFilename(const char *filename)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetFIFFromFilename);
  return real(filename);
}

FREE_IMAGE_FORMAT DLL_CALLCONV FreeImage_GetFileType(const char *filename, int size)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetFileType);
  return real(filename, size);
}

FREE_IMAGE_FORMAT DLL_CALLCONV FreeImage_GetFileTypeFromMemory(FIMEMORY *stream, int size)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetFileTypeFromMemory);
  return real(stream, size);
}

const char * DLL_CALLCONV FreeImage_GetFormatFromFIF(FREE_IMAGE_FORMAT fif)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetFormatFromFIF);
  return real(fif);
}

unsigned DLL_CALLCONV FreeImage_GetHeight(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetHeight);
  return real(dib);
}

// histo must have room for 256 entries, one for each 8-bit level.
BOOL DLL_CALLCONV FreeImage_GetHistogram(FIBITMAP *dib, DWORD *histo, FREE_IMAGE_COLOR_CHANNEL channel)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetHistogram);
  return real(dib, histo, channel);
}

FREE_IMAGE_TYPE DLL_CALLCONV FreeImage_GetImageType(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetImageType);
  return real(dib);
}

// The tag found still belongs to the bitmap: it must not be deleted, nor used after the bitmap is
// unloaded.
BOOL DLL_CALLCONV FreeImage_GetMetadata(FREE_IMAGE_MDMODEL model, FIBITMAP *dib, const char *key, FITAG **tag)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetMetadata);
  return real(model, dib, key, tag);
}

DWORD DLL_CALLCONV FreeImage_GetTagCount(FITAG *tag)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetTagCount);
  return real(tag);
}

// The length is in bytes, while FreeImage_GetTagCount counts components: three 16-bit values have
// count 3 and length 6.
DWORD DLL_CALLCONV FreeImage_GetTagLength(FITAG *tag)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetTagLength);
  return real(tag);
}

FREE_IMAGE_MDTYPE DLL_CALLCONV FreeImage_GetTagType(FITAG *tag)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetTagType);
  return real(tag);
}

// The pointer is untyped; FreeImage_GetTagType tells what to cast it to.
const void * DLL_CALLCONV FreeImage_GetTagValue(FITAG *tag)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetTagValue);
  return real(tag);
}

unsigned DLL_CALLCONV FreeImage_GetWidth(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetWidth);
  return real(dib);
}

// False for a bitmap loaded as a header only, which has dimensions and metadata but no pixel data.
BOOL DLL_CALLCONV FreeImage_HasPixels(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_HasPixels);
  return real(dib);
}

// Forwarding opens the library like any other call, so calling this at program start would give up
// the delayed loading.
void DLL_CALLCONV FreeImage_Initialise(BOOL load_local_plugins_only)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Initialise);
  real(load_local_plugins_only);
}

BOOL DLL_CALLCONV FreeImage_IsTransparent(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_IsTransparent);
  return real(dib);
}

FIBITMAP * DLL_CALLCONV FreeImage_Load(FREE_IMAGE_FORMAT fif, const char *filename, int flags)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Load);
  return real(fif, filename, flags);
}

// The callbacks in io read through handle, so both must stay valid for the whole call.
FIBITMAP * DLL_CALLCONV FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT fif, FreeImageIO *io, fi_handle handle, int flags)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_LoadFromHandle);
  return real(fif, io, handle, flags);
}

FIBITMAP * DLL_CALLCONV FreeImage_LoadFromMemory(FREE_IMAGE_FORMAT fif, FIMEMORY *stream, int flags)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_LoadFromMemory);
  return real(fif, stream, flags);
}

// A given buffer is wrapped, not copied, so it must outlive the stream. A null buffer makes an
// empty stream that can be written to.
FIMEMORY * DLL_CALLCONV FreeImage_OpenMemory(BYTE *data, DWORD size_in_bytes)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_OpenMemory);
  return real(data, size_in_bytes);
}

// Changes dst in place. An alpha of 0 to 255 blends the two images; a larger one copies src over
// without blending.
BOOL DLL_CALLCONV FreeImage_Paste(FIBITMAP *dst, FIBITMAP *src, int left, int top, int alpha)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Paste);
  return real(dst, src, left, top, alpha);
}

FIBITMAP * DLL_CALLCONV FreeImage_Rescale(FIBITMAP *dib, int dst_width, int dst_height, FREE_IMAGE_FILTER filter)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Rescale);
  return real(dib, dst_width, dst_height, filter);
}

FIBITMAP * DLL_CALLCONV FreeImage_Rotate(FIBITMAP *dib, double angle, const void *bkcolor)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Rotate);
  return real(dib, angle, bkcolor);
}

BOOL DLL_CALLCONV FreeImage_Save(FREE_IMAGE_FORMAT fif, FIBITMAP *dib, const char *filename, int flags)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Save);
  return real(fif, dib, filename, flags);
}

BOOL DLL_CALLCONV FreeImage_SaveToMemory(FREE_IMAGE_FORMAT fif, FIBITMAP *dib, FIMEMORY *stream, int flags)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_SaveToMemory);
  return real(fif, dib, stream, flags);
}

// The bitmap stores its own copy of the tag, so the caller still deletes the one it passed. A null
// tag removes the key.
BOOL DLL_CALLCONV FreeImage_SetMetadata(FREE_IMAGE_MDMODEL model, FIBITMAP *dib, const char *key, FITAG *tag)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_SetMetadata);
  return real(model, dib, key, tag);
}

// The library keeps the function pointer, so the function must remain callable for as long as
// messages may come.
void DLL_CALLCONV FreeImage_SetOutputMessage(FreeImage_OutputMessageFunction omf)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_SetOutputMessage);
  real(omf);
}

// The text lies in a buffer inside the library that a later call overwrites, so copy it before
// converting another tag.
const char* DLL_CALLCONV FreeImage_TagToString(FREE_IMAGE_MDMODEL model, FITAG *tag, char *Make)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_TagToString);
  return real(model, tag, Make);
}

void DLL_CALLCONV FreeImage_Unload(FIBITMAP *dib)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_Unload);
  real(dib);
}

// Row 0 is the bottom one. Palette bitmaps and positions outside the image give FALSE and leave
// value unset.
BOOL DLL_CALLCONV FreeImage_GetPixelColor(FIBITMAP *dib, unsigned x, unsigned y, RGBQUAD *value)
{
  ZARN_FREEIMAGE_FUNCTION(FreeImage_GetPixelColor);
  return real(dib, x, y, value);
}

} // extern "C"
