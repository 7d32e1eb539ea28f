/*
 * Decodes pictures with FreeImage and turns them into thumbnails, converted images and tiled
 * composites, in memory or on disk. saveToThumbnail and composite go through PlanCrop and
 * cropAndScaleFrom, which can cut a picture to the box's shape, while the convert methods end in
 * makeThumbnail, which scales the whole picture; both take their final size from computeSize.
 * Bitmaps pass between the steps as raw pointers, and several helpers consume the one they are
 * given and hand back another, so who owns a bitmap changes at the release and reset calls.
 * Failure travels as a null bitmap, an empty string, false or -1. The FreeImage set-up happens in
 * the constructor, which Get runs once.
 */
#include "ImageProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <FreeImage.h>

#include "CommonFiles.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
const int kJpegFast = 0x0001;
const int kJpegExifRotate = 0x0008;
// For saving only: in the flags of a JPEG load the bits from 16 up carry a size (see
// JpegScaleFlag), so this value would there ask for a side of 2.
const int kJpegOptimize = 0x20000;
const int kRawPreview = 1;

struct BitmapDeleter
{
  void operator()(FIBITMAP* bitmap) const
  {
    if (bitmap)
      FreeImage_Unload(bitmap);
  }
};
typedef std::unique_ptr<FIBITMAP, BitmapDeleter> BitmapPtr;

// Closing an output stream also frees the buffer FreeImage_AcquireMemory exposes, so anything
// needed from it has to be copied out before.
struct MemoryDeleter
{
  void operator()(FIMEMORY* memory) const
  {
    if (memory)
      FreeImage_CloseMemory(memory);
  }
};
typedef std::unique_ptr<FIMEMORY, MemoryDeleter> MemoryPtr;

// FreeImage only reads the buffer of an input stream; its API just lacks const.
MemoryPtr OpenInput(const std::string& data)
{
  // No data gives a null stream, which the callers treat like a picture that cannot be read.
  if (data.empty())
    return MemoryPtr();
  // The stream refers to the caller's bytes without copying them: the string must outlive the
  // stream and stay unchanged meanwhile.
  return MemoryPtr(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(data.data())),
                                        static_cast<DWORD>(data.size())));
}

void FreeImageErrorHandler(FREE_IMAGE_FORMAT fif, const char* message)
{
  // Both strings may be null, and a null must not reach the %s of the log call.
  const char* format = fif == FIF_UNKNOWN ? nullptr : FreeImage_GetFormatFromFIF(fif);
  Log::Out(LOG_LEVEL_ERROR, "Format [%s] - %s", format ? format : "unknown", message ? message : "");
}

int ChromaFlag(ChromaSubsampling chroma)
{
  // A value outside the four cases adds no flag, which leaves the subsampling to FreeImage's own
  // default.
  switch (chroma)
  {
  case ChromaSubsampling_411: return JPEG_SUBSAMPLING_411;
  case ChromaSubsampling_420: return JPEG_SUBSAMPLING_420;
  case ChromaSubsampling_422: return JPEG_SUBSAMPLING_422;
  case ChromaSubsampling_444: return JPEG_SUBSAMPLING_444;
  }
  return 0;
}

// Rotations replace the bitmap; flips work in place.
bool IsPlainTrueColour(FIBITMAP* bitmap)
{
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  // The depth alone would not do: a bitmap of single floats also has 32 bits per pixel but is of
  // another image type.
  return FreeImage_GetImageType(bitmap) == FIT_BITMAP && (bpp == 24 || bpp == 32);
}

void RotateBy(BitmapPtr& dib, double degrees)
{
  // FreeImage turns counter-clockwise for positive angles. When the rotation fails the picture
  // stays as it was, unturned, rather than being lost.
  FIBITMAP* rotated = FreeImage_Rotate(dib.get(), degrees);
  if (rotated)
    dib.reset(rotated);
}

void rotate_exif(BitmapPtr& dib, int orientation)
{
  // In cases 5 and 7 the turn has to come before the flip. With rows AB/CD, case 5 turns to BD/AC
  // and flips to AC/BD; flipping first would end in DB/CA, which is the result of case 7. The
  // values 1, 0 and -1 change nothing.
  switch (orientation)
  {
  case 2: FreeImage_FlipHorizontal(dib.get()); break;
  case 3: RotateBy(dib, 180); break;
  case 4: FreeImage_FlipVertical(dib.get()); break;
  case 5:
    RotateBy(dib, 90);
    FreeImage_FlipVertical(dib.get());
    break;
  case 6: RotateBy(dib, -90); break;
  case 7:
    RotateBy(dib, -90);
    FreeImage_FlipVertical(dib.get());
    break;
  case 8: RotateBy(dib, 90); break;
  default: break;
  }
}

// The Exif orientation of a loaded JPEG, 0 when it has none. Read only from a
// tag that holds a whole SHORT: FreeImage's own rotation reads two bytes of
// whatever the tag holds.
int ExifOrientation(FIBITMAP* bitmap)
{
  FITAG* tag = nullptr;
  if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) || !tag ||
      FreeImage_GetTagType(tag) != FIDT_SHORT || FreeImage_GetTagLength(tag) < sizeof(uint16_t) ||
      !FreeImage_GetTagValue(tag))
    return 0;
  uint16_t value = 0;
  // The value comes as untyped bytes; copying them asks nothing of their alignment.
  memcpy(&value, FreeImage_GetTagValue(tag), sizeof(value));
  return value;
}

bool SwapsSides(int orientation)
{
  // These are the orientations rotate_exif answers with a quarter turn. The "none" values 0 and -1
  // fall outside the range.
  return orientation >= 5 && orientation <= 8;
}

// What a thumbnail takes from a picture: the part cut out to the box's
// aspect ratio (right and bottom exclusive) and the size it is scaled to.
struct CropPlan
{
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // Both stay 0 when computeSize rejects the sizes, which the users of a plan take as "no
  // thumbnail".
  int finalWidth = 0;
  int finalHeight = 0;
};

// Works on numbers alone, so JpegScale can try a plan before anything is decoded. For 1920x1080
// into a forced 300x300 box the needed width is 1080, the cut runs from 420 to 1500, and the final
// size is 300x300.
CropPlan PlanCrop(int imageWidth, int imageHeight, int maxWidth, int maxHeight, bool forceAspectRatio, bool upscale,
                  const std::string& crop)
{
  int neededWidth = imageWidth;
  int neededHeight = imageHeight;
  if (forceAspectRatio && imageHeight > 0 && maxWidth > 0 && maxHeight > 0)
  {
    const float imageRatio = static_cast<float>(imageWidth) / static_cast<float>(imageHeight);
    const float boxRatio = static_cast<float>(maxWidth) / static_cast<float>(maxHeight);
    // Only one side is ever shortened: the width of a picture wider than the box's shape,
    // otherwise the height.
    if (imageRatio > boxRatio)
      neededWidth = static_cast<int>(static_cast<float>(imageHeight) * boxRatio);
    else
      neededHeight = static_cast<int>(static_cast<float>(imageWidth) / boxRatio);
  }
  CropPlan plan;
  plan.right = imageWidth;
  plan.bottom = imageHeight;
  if (neededWidth != imageWidth)
  {
    // Taking the same margin off both sides can leave the cut one pixel wider than needed: 101
    // pixels cut to 100 give left 0 and right 101.
    plan.left = (imageWidth - neededWidth) / 2;
    plan.right = imageWidth - plan.left;
  }
  else if (neededHeight != imageHeight)
  {
    // "top" keeps the upper part of a tall picture; any other value centres the cut. Pictures that
    // are too wide are centred whatever it says.
    plan.top = crop == "top" ? 0 : (imageHeight - neededHeight) / 2;
    plan.bottom = crop == "top" ? neededHeight : imageHeight - plan.top;
  }
  computeSize(neededWidth, neededHeight, maxWidth, maxHeight, upscale, false, plan.finalWidth, plan.finalHeight);
  return plan;
}

// The largest of 8, 4 and 2 by which a JPEG of this size can be scaled down
// while decoding and still give the thumbnail the whole picture gives, in
// either orientation (the Exif rotation is known only once it is loaded); 1
// when none can.
int JpegScale(int width, int height, int maxWidth, int maxHeight, bool forceAspectRatio)
{
  if (width <= 0 || height <= 0)
    return 1;
  // Largest first, so the first scale that fits saves the most decoding. For 2000x1500 into
  // 320x320 the thumbnail is 320x240: at 8 the decode is only 250 wide, at 4 it is 500x375, so the
  // result is 4.
  for (int scale : {8, 4, 2})
  {
    bool fits = true;
    for (const bool swapped : {false, true})
    {
      const int w = swapped ? height : width;
      const int h = swapped ? width : height;
      // The upscale and crop arguments must stay the ones saveToThumbnail passes on, or the scale
      // would be chosen for another thumbnail than the one made.
      const CropPlan plan = PlanCrop(w, h, maxWidth, maxHeight, forceAspectRatio, false, "center");
      // The test for a final width above 0 matters for a rejected box: its plan keeps size 0x0,
      // which any scale would seem to satisfy.
      fits = fits && (plan.right - plan.left) / scale >= plan.finalWidth &&
             (plan.bottom - plan.top) / scale >= plan.finalHeight && plan.finalWidth > 0;
    }
    if (fits)
      return scale;
  }
  return 1;
}

// FreeImage's JPEG loader takes the size its largest side may shrink to and
// picks the scale from it: this size makes it pick exactly `scale`.
int JpegScaleFlag(int width, int height, int scale)
{
  // For 2000x1500 at scale 4 the loader is told 500. A scale of 1 gives 0, which asks for a full
  // decode.
  return scale > 1 ? (std::max(width, height) / scale) << 16 : 0;
}

// Encodes into a growing memory stream; an empty string means that the encoding failed. The bitmap
// stays the caller's.
std::string SaveToString(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags)
{
  MemoryPtr out(FreeImage_OpenMemory());
  if (!out || !FreeImage_SaveToMemory(format, bitmap, out.get(), flags))
    return std::string();
  BYTE* bytes = nullptr;
  DWORD size = 0;
  if (!FreeImage_AcquireMemory(out.get(), &bytes, &size) || !bytes)
    return std::string();
  // Copied here because the bytes belong to the stream, which closes on return.
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

std::string makeThumbnail(const std::string& imageData, const std::string& format, int thumbnailWidth,
                          int thumbnailHeight, bool upscale, bool minSize, bool rotate, int quality,
                          ChromaSubsampling chroma, const std::string& background, int /*blur*/,
                          int /*saturation*/, int opacity)
{
  // One zero side discards the other as well: 600x0 becomes 256x256, whereas computeSize replaces
  // just the side that is zero.
  if (std::min(thumbnailWidth, thumbnailHeight) == 0)
    thumbnailWidth = thumbnailHeight = 256;

  MemoryPtr input = OpenInput(imageData);
  if (!input)
    return std::string();
  // The type is told from the leading bytes of the data, not from a file name or the requested
  // output format.
  const FREE_IMAGE_FORMAT sourceFormat = FreeImage_GetFileTypeFromMemory(input.get(), 0);
  if (sourceFormat == FIF_UNKNOWN)
    return std::string();

  int flags = 0;
  // A JPEG is decoded at a reduced size when the box allows it. The rotation is left to the loader
  // here, so the width and height read below are those of the turned picture.
  if (sourceFormat == FIF_JPEG)
    flags = computeJpegDownscaling(thumbnailWidth, thumbnailHeight) | (rotate ? kJpegExifRotate : 0);
  else if (sourceFormat == FIF_RAW)
    flags = kRawPreview | (rotate ? kJpegExifRotate : 0);
  BitmapPtr image(FreeImage_LoadFromMemory(sourceFormat, input.get(), flags));
  if (!image)
    return std::string();

  const int width = static_cast<int>(FreeImage_GetWidth(image.get()));
  const int height = static_cast<int>(FreeImage_GetHeight(image.get()));
  int finalWidth = 0, finalHeight = 0;
  // Measured on the decoded bitmap, so without upscale the limit is the decoded size, which for a
  // JPEG may be below the original.
  computeSize(width, height, thumbnailWidth, thumbnailHeight, upscale, minSize, finalWidth, finalHeight);
  // Catches the zeros computeSize leaves for sizes it rejects, and extreme shapes too: 3000x2 into
  // 256x256 comes to a height of 0.
  if (finalWidth < 2 || finalHeight < 2 || finalWidth > 10000 || finalHeight > 10000)
  {
    Log::Out(LOG_LEVEL_ERROR,
             "Source image with format %d and size %dx%d, refusing to create strange sized thumbnail of size %dx%d",
             static_cast<int>(sourceFormat), width, height, finalWidth, finalHeight);
    return std::string();
  }

  BitmapPtr scaled(FreeImage_Rescale(image.get(), finalWidth, finalHeight, FILTER_BICUBIC));
  Log::Out(LOG_LEVEL_DEBUG, "Created thumbnail of size %dx%d, has pixels: %d", finalWidth, finalHeight,
           scaled ? FreeImage_HasPixels(scaled.get()) : 0);
  // Frees the source before encoding, so that the large bitmap does not sit in memory next to the
  // copies made below.
  image.reset();
  if (!scaled)
    return std::string();

  FREE_IMAGE_FORMAT outputFormat;
  // Any other name keeps a JPEG or PNG source in its own format and turns everything else into
  // JPEG.
  const std::string lowered = toLower(format);
  if (lowered == "jpg" || lowered == "jpeg")
    outputFormat = FIF_JPEG;
  else if (lowered == "png")
    outputFormat = FIF_PNG;
  else
    outputFormat = (sourceFormat == FIF_JPEG || sourceFormat == FIF_PNG) ? sourceFormat : FIF_JPEG;

  int saveFlags = 0;
  if (outputFormat == FIF_JPEG)
  {
    // JPEG has no alpha channel. The bitmap is released first because flattenAlphaChannel unloads
    // it when it returns a replacement; a plain get would free it twice.
    scaled.reset(flattenAlphaChannel(scaled.release(), background, opacity));
    saveFlags |= ChromaFlag(chroma) | kJpegOptimize;
    // -1 leaves the quality to FreeImage. The mask keeps the number within the low seven bits,
    // away from the other save flags.
    if (quality != -1)
      saveFlags |= quality & 0x7f;
  }
  stripAllMetadata(scaled.get());

  RGBQUAD color;
  // Less than full opacity blends the picture into a canvas of the background colour. Without a
  // colour that parses, the opacity has no effect.
  if (opacity != 100 && parseColor(color, background))
  {
    BitmapPtr canvas(FreeImage_Allocate(finalWidth, finalHeight, 32));
    if (canvas)
    {
      FreeImage_FillBackground(canvas.get(), &color, 0);
      // Percent to FreeImage's scale, where 256 means no blending: an opacity of 50 becomes 128.
      FreeImage_Paste(canvas.get(), scaled.get(), 0, 0, opacity * 256 / 100);
      scaled = std::move(canvas);
      if (outputFormat == FIF_JPEG)
        scaled.reset(flattenAlphaChannel(scaled.release(), std::string(), 100));
    }
  }
  return SaveToString(scaled.get(), outputFormat, saveFlags);
}

// One row of the composite; width and height are those of a single image in it, not of the whole
// row.
struct CompositeRow
{
  int images;
  int width;
  int height;
};

// Splits a row of several images into rows of larger ones: an even row into
// two rows of half as many images twice the size, an odd row into one row
// per image. The result is the height that was added.
int explodeRow(std::vector<CompositeRow>& rows, std::size_t index)
{
  // A copy, since the erase below invalidates references into the vector. A row with one image
  // cannot be split, and the 0 tells the caller so.
  const CompositeRow row = rows[index];
  if (row.images <= 1)
    return 0;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  if (row.images % 2 == 0)
  {
    // Four images of 100x150 become two rows of two at 200x300. They take 600 where 150 stood, so
    // 450 is added, three times the old height.
    const CompositeRow half = {row.images / 2, row.width * 2, row.height * 2};
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index), 2, half);
    return 3 * row.height;
  }
  // Three images of 100x150 become three rows of one at 300x450, 1350 high in all, which adds
  // 1200.
  const CompositeRow single = {1, row.width * row.images, row.height * row.images};
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index), static_cast<std::size_t>(row.images), single);
  // The height the new rows really take, so that the filling stops in time.
  return row.images * single.height - row.height;
}
} // namespace

ImageProcessor& ImageProcessor::Get()
{
  static std::once_flag s_once;
  static ImageProcessor* s_instance = nullptr;
  // Threads that arrive during the first call wait until the constructor is through, so none uses
  // FreeImage before it is set up. Nothing here deletes the instance.
  std::call_once(s_once, [] { s_instance = new ImageProcessor(); });
  return *s_instance;
}

ImageProcessor::ImageProcessor()
{
  FreeImage_Initialise(FALSE);
  FreeImage_SetOutputMessage(&FreeImageErrorHandler);
}

bool ImageProcessor::WithinPixelLimit(int64_t width, int64_t height)
{
  // Dividing the limit instead of multiplying the sides cannot overflow, and the tests before it
  // rule out a division by zero.
  return width > 0 && height > 0 && width <= kMaxImagePixels / height;
}

// Returns the mean brightness of the written thumbnail in percent, 100 when the file was written
// but not measured, or -1 on failure. imageWidth and imageHeight are the size before any rotation.
int ImageProcessor::saveToThumbnail(const std::string& data, const std::string& path, int imageWidth,
                                    int imageHeight, int maxWidth, int maxHeight, bool forceAspectRatio, bool rotate,
                                    int orientation)
{
  // -1 until a file was written: a failure must never read as a brightness.
  int result = -1;
  try
  {
    MemoryPtr input = OpenInput(data);
    BitmapPtr image;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    int scale = 1;
    if (input)
    {
      format = FreeImage_GetFileTypeFromMemory(input.get(), 0);
      int flags = kJpegFast;
      // A JPEG does not get the loader's rotation flag: its orientation is read and applied
      // further down, where the full size has to be swapped along with it.
      if (format == FIF_JPEG)
      {
        scale = JpegScale(imageWidth, imageHeight, maxWidth, maxHeight, forceAspectRatio);
        flags |= JpegScaleFlag(imageWidth, imageHeight, scale);
      }
      else if (rotate)
        flags |= kJpegExifRotate;
      if (format != FIF_UNKNOWN)
        image.reset(FreeImage_LoadFromMemory(format, input.get(), flags));
    }
    if (!image)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Loaded memory image of size %dx%d.", 0, 0);
      return result;
    }
    // The picture at full scale, as it will stand: the header's size when the
    // decode was scaled to it, else what was decoded.
    int fullWidth = static_cast<int>(FreeImage_GetWidth(image.get()));
    int fullHeight = static_cast<int>(FreeImage_GetHeight(image.get()));
    // The given size is believed only if the decode is exactly that size divided by the scale and
    // rounded up, as 2001 at scale 4 gives 501. Otherwise the decoded size counts as the full one.
    if (scale > 1 && fullWidth == (imageWidth + scale - 1) / scale && fullHeight == (imageHeight + scale - 1) / scale)
    {
      fullWidth = imageWidth;
      fullHeight = imageHeight;
    }
    const int exifOrientation = rotate && format == FIF_JPEG ? ExifOrientation(image.get()) : 0;
    rotate_exif(image, exifOrientation);
    // Applied on top of the picture's own orientation, not instead of it.
    if (orientation != -1)
      rotate_exif(image, orientation);
    // Two quarter turns cancel out, so the sides change places only when exactly one of the
    // orientations swaps them.
    if (SwapsSides(exifOrientation) != SwapsSides(orientation))
      std::swap(fullWidth, fullHeight);

    int finalWidth = 0, finalHeight = 0;
    FIBITMAP* scaled = cropAndScaleFrom(image.get(), fullWidth, fullHeight, maxWidth, maxHeight, forceAspectRatio,
                                        false, finalWidth, finalHeight, "center", true);
    // The source itself may come back as the result. Its first owner then has to let go, or both
    // pointers would unload it.
    if (scaled == image.get())
      image.release();
    BitmapPtr thumbnail(scaled);
    if (thumbnail)
    {
      thumbnail.reset(flattenAlphaChannel(thumbnail.release(), std::string(), 100));
      // An Exif orientation left in the file could make a viewer turn the already turned picture
      // once more.
      stripAllMetadata(thumbnail.get());
      // Through a temporary file and a rename: a run killed or a disk that
      // fills while the image is written leaves no cut image behind, and an
      // image that exists is whole.
      const std::string jpeg = thumbnail ? SaveToString(thumbnail.get(), FIF_JPEG, 0) : std::string();
      if (!jpeg.empty() && SafelyWriteFile(pathify(path), jpeg, false))
      {
        // Stands if the histogram cannot be had. A measured value stays below it, as even an
        // all-white picture gives 255/256, cut to 99.
        result = 100;
        DWORD histogram[256];
        if (FreeImage_GetHistogram(thumbnail.get(), histogram, FICC_RGB) && finalWidth > 0 && finalHeight > 0)
        {
          double sum = 0;
          for (unsigned i = 0; i < 256; ++i)
            sum += static_cast<uint32_t>(i * histogram[i]);
          // The average level over 256, in percent: if every pixel has level 128 the result is 50.
          result = static_cast<int>(sum / (double(finalWidth) * finalHeight * 256.0) * 100);
        }
      }
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception saving image as thumbnail: %s", e.what());
  }
  return result;
}

// For a bitmap that is already at full size, so the cut is planned and made in the same pixels.
FIBITMAP* ImageProcessor::cropAndScale(FIBITMAP* bitmap, int maxWidth, int maxHeight, bool forceAspectRatio,
                                       bool upscale, int& finalWidth, int& finalHeight, const std::string& crop,
                                       bool giveUpSource)
{
  return cropAndScaleFrom(bitmap, static_cast<int>(FreeImage_GetWidth(bitmap)),
                          static_cast<int>(FreeImage_GetHeight(bitmap)), maxWidth, maxHeight, forceAspectRatio,
                          upscale, finalWidth, finalHeight, crop, giveUpSource);
}

// Plans the cut at full size and maps it onto the bitmap, so a reduced decode gets the same final
// size as a full one. The caller owns the result; it is the source bitmap itself only if
// giveUpSource is set. Null means that no thumbnail could be made.
FIBITMAP* ImageProcessor::cropAndScaleFrom(FIBITMAP* bitmap, int fullWidth, int fullHeight, int maxWidth,
                                           int maxHeight, bool forceAspectRatio, bool upscale, int& finalWidth,
                                           int& finalHeight, const std::string& crop, bool giveUpSource)
{
  const int imageWidth = static_cast<int>(FreeImage_GetWidth(bitmap));
  const int imageHeight = static_cast<int>(FreeImage_GetHeight(bitmap));
  Log::Out(LOG_LEVEL_DEBUG, "Loaded memory image of size %dx%d.", imageWidth, imageHeight);
  finalWidth = 0;
  finalHeight = 0;
  if (fullWidth <= 0 || fullHeight <= 0)
    return nullptr;

  const CropPlan plan = PlanCrop(fullWidth, fullHeight, maxWidth, maxHeight, forceAspectRatio, upscale, crop);
  // The cut in the bitmap's own pixels (the same ones when it is full size).
  const auto toBitmap = [](int at, int bitmapSide, int fullSide) {
    // The product is taken in 64 bits, since two large sides can exceed an int. A cut at 420 of
    // 1920 lands at 52 in a bitmap 240 wide.
    return static_cast<int>(static_cast<int64_t>(at) * bitmapSide / fullSide);
  };
  const int left = toBitmap(plan.left, imageWidth, fullWidth);
  const int right = toBitmap(plan.right, imageWidth, fullWidth);
  const int top = toBitmap(plan.top, imageHeight, fullHeight);
  const int bottom = toBitmap(plan.bottom, imageHeight, fullHeight);
  BitmapPtr cut;
  // No copy is made when the cut covers the whole bitmap, the usual case without a forced aspect
  // ratio.
  if (left != 0 || top != 0 || right != imageWidth || bottom != imageHeight)
    cut.reset(FreeImage_Copy(bitmap, left, top, right, bottom));

  finalWidth = plan.finalWidth;
  finalHeight = plan.finalHeight;
  FIBITMAP* source = cut ? cut.get() : bitmap;
  if (finalWidth <= 0 || finalHeight <= 0 || !source)
    return nullptr;
  // A same-size rescale is a full copy of the pixels (and metadata): the cut,
  // or the source the caller gives up, serves as it is. Only plain 24- and
  // 32-bit pictures: a rescale turns other depths into one of those.
  if (finalWidth == static_cast<int>(FreeImage_GetWidth(source)) &&
      finalHeight == static_cast<int>(FreeImage_GetHeight(source)) && IsPlainTrueColour(source))
  {
    if (cut)
      return cut.release();
    // Without that permission the rescale below runs even at the same size, so that the caller
    // gets a bitmap of its own.
    if (giveUpSource)
      return bitmap;
  }
  return FreeImage_Rescale(source, finalWidth, finalHeight, FILTER_BILINEAR);
}

void computeSize(int imageWidth, int imageHeight, int thumbWidth, int thumbHeight, bool upscale, bool minSize,
                 int& finalWidth, int& finalHeight)
{
  if (thumbWidth == 0)
    thumbWidth = 256;
  if (thumbHeight == 0)
    thumbHeight = 256;
  // The results are left untouched here, so callers set them to 0 beforehand and test for that.
  if (imageWidth <= 0 || imageHeight <= 0 || thumbWidth < 0 || thumbHeight < 0)
    return;

  const float imageRatio = static_cast<float>(imageWidth) / static_cast<float>(imageHeight);
  const float thumbRatio = static_cast<float>(thumbWidth) / static_cast<float>(thumbHeight);
  const bool bigger = imageRatio > thumbRatio;
  // Without minSize the picture fits inside the box, with it the picture covers the box. 1600x1200
  // for 400x400 is divided by 4 to give 400x300, or with minSize by 3 to give 533x400.
  const float realRatio = (bigger != minSize) ? static_cast<float>(imageWidth) / static_cast<float>(thumbWidth)
                                              : static_cast<float>(imageHeight) / static_cast<float>(thumbHeight);
  finalWidth = static_cast<int>(static_cast<float>(imageWidth) / realRatio + 0.5f);
  finalHeight = static_cast<int>(static_cast<float>(imageHeight) / realRatio + 0.5f);
  // Both sides are divided by the same ratio, so looking at the width is enough to tell an
  // enlargement.
  if (!upscale && finalWidth > imageWidth)
  {
    finalWidth = imageWidth;
    finalHeight = imageHeight;
  }
}

// Takes over the bitmap and returns the one to use from then on, which may be another. Each step
// that fails keeps the bitmap it started from, so a non-null input never gives null.
FIBITMAP* flattenAlphaChannel(FIBITMAP* thumbnail, const std::string& background, int opacity)
{
  if (!thumbnail)
    return nullptr;
  unsigned depth = FreeImage_GetBPP(thumbnail);
  const int type = static_cast<int>(FreeImage_GetImageType(thumbnail));

  RGBQUAD color;
  // Compositing onto the colour is for full opacity only; makeThumbnail handles lower values with
  // its own canvas.
  if (background.size() == 6 && FreeImage_IsTransparent(thumbnail) && opacity == 100 &&
      parseColor(color, background))
  {
    FIBITMAP* composited = FreeImage_Composite(thumbnail, FALSE, &color, nullptr);
    if (composited && FreeImage_HasPixels(composited))
    {
      FreeImage_Unload(thumbnail);
      thumbnail = composited;
    }
    else if (composited)
    {
      FreeImage_Unload(composited);
    }
  }

  // Deeper pictures go to 24 bits by way of 32. The depth is read again afterwards so that the
  // next test sees the converted bitmap.
  if (depth > 32)
  {
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(thumbnail);
    if (converted)
    {
      FreeImage_Unload(thumbnail);
      thumbnail = converted;
      Log::Out(LOG_LEVEL_DEBUG, "Converted %d-bit thumbnail of type %d to intermediate 32-bit form %s pixels",
               static_cast<int>(depth), type, FreeImage_HasPixels(thumbnail) ? "with" : "without");
      depth = FreeImage_GetBPP(thumbnail);
    }
  }
  if (depth != 24)
  {
    FIBITMAP* converted = FreeImage_ConvertTo24Bits(thumbnail);
    if (converted)
    {
      FreeImage_Unload(thumbnail);
      thumbnail = converted;
      Log::Out(LOG_LEVEL_DEBUG, "Converted %d-bit thumbnail of type %d to 24-bit %s pixels", static_cast<int>(depth),
               type, FreeImage_HasPixels(thumbnail) ? "with" : "without");
    }
  }
  return thumbnail;
}

bool parseColor(tagRGBQUAD& color, const std::string& strColor)
{
  unsigned short red = 0, green = 0, blue = 0;
  // Each field reads at most two hex digits, so "ff8000" gives 255, 128 and 0. If fewer than three
  // fields are read, the colour is left untouched.
  if (sscanf(strColor.c_str(), "%2hx%2hx%2hx", &red, &green, &blue) != 3)
    return false;
  color.rgbRed = static_cast<BYTE>(red);
  color.rgbGreen = static_cast<BYTE>(green);
  color.rgbBlue = static_cast<BYTE>(blue);
  color.rgbReserved = 0;
  return true;
}

void stripAllMetadata(FIBITMAP* thumbnail)
{
  if (!thumbnail)
    return;
  // A null key with a null tag removes a whole metadata model at once. The loop relies on the
  // models being numbered without gaps between these two.
  for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model)
    FreeImage_SetMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), thumbnail, nullptr, nullptr);
}

int computeJpegDownscaling(int width, int height)
{
  int x = 1;
  const int largest = std::max(width, height);
  // Bounded so that the flag stays a positive int whatever the size asked for.
  while (x < largest && x < (1 << 13))
    x *= 2;
  // Asks for at least twice the larger side, within the bound above, which leaves the rescale
  // pixels to work with: 300x200 stops at 512 and asks for 1024.
  x *= 2;
  return x << 16;
}

bool ImageProcessor::convertFile(const std::string& file, const std::string& destFile, const std::string& format,
                                 int width, int height, bool upscale, bool rotate, int quality,
                                 ChromaSubsampling chroma)
{
  // An unreadable file and an empty one look the same here, and both fail.
  const std::string data = ReadFile(file);
  if (data.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to read image file %s", file.c_str());
    return false;
  }
  if (!convertMemoryToFile(data, destFile, format, width, height, upscale, rotate, quality, chroma))
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to convert %s to format %s", file.c_str(), format.c_str());
    return false;
  }
  return true;
}

bool ImageProcessor::convertMemoryToFile(const std::string& data, const std::string& destFile,
                                         const std::string& format, int width, int height, bool upscale,
                                         bool rotate, int quality, ChromaSubsampling chroma)
{
  // Opacity 100 and an empty background keep makeThumbnail from blending the picture with a
  // colour.
  const std::string image =
      convertMemory(data, format, width, height, upscale, false, rotate, quality, chroma, std::string(), 0, 100, 100);
  if (image.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to convert image file to format %s", format.c_str());
    return false;
  }
  if (!SafelyWriteFile(pathify(destFile), image))
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to write new image file %s", destFile.c_str());
    return false;
  }
  return true;
}

std::string ImageProcessor::convertMemory(const std::string& data, const std::string& format, int width, int height,
                                          bool upscale, bool minSize, bool rotate, int quality,
                                          ChromaSubsampling chroma, const std::string& background, int blur,
                                          int saturation, int opacity)
{
  return makeThumbnail(data, format, width, height, upscale, minSize, rotate, quality, chroma, background, blur,
                       saturation, opacity);
}

// The caller owns the returned bitmap and has to unload it. It is decoded at full size and not
// rotated.
FIBITMAP* ImageProcessor::loadFromMemory(const std::string& data)
{
  MemoryPtr input = OpenInput(data);
  if (!input)
    return nullptr;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(input.get(), 0);
  if (format == FIF_UNKNOWN)
    return nullptr;
  return FreeImage_LoadFromMemory(format, input.get(), 0);
}

std::string ImageProcessor::saveToMemory(FIBITMAP* bitmap, int format, int flags)
{
  if (!bitmap)
    return std::string();
  const FREE_IMAGE_FORMAT fif = static_cast<FREE_IMAGE_FORMAT>(format);
  // The JPEG encoder gets 24-bit colour from a temporary copy; the caller's bitmap is neither
  // changed nor freed.
  if (fif == FIF_JPEG && FreeImage_GetBPP(bitmap) != 24)
  {
    BitmapPtr converted(FreeImage_ConvertTo24Bits(bitmap));
    return converted ? SaveToString(converted.get(), fif, flags) : std::string();
  }
  return SaveToString(bitmap, fif, flags);
}

FIBITMAP* ImageProcessor::overlayImage(FIBITMAP* fg, int fgWidth, int fgHeight, FIBITMAP* bg, int leftOffset,
                                       int topOffset)
{
  if (!fg || !bg)
    return nullptr;
  BitmapPtr scaled(FreeImage_Rescale(fg, fgWidth, fgHeight, FILTER_BILINEAR));
  if (!scaled)
    return nullptr;
  const int bgWidth = static_cast<int>(FreeImage_GetWidth(bg));
  const int bgHeight = static_cast<int>(FreeImage_GetHeight(bg));
  const BYTE clearWhite[4] = {0xFF, 0xFF, 0xFF, 0x00};
  // Transparent margins bring the foreground to the background's size, which the compositing
  // requires. At offset 10,20 a 50x50 picture on 300x200 gets 240 on the right and 130 below.
  BitmapPtr canvas(FreeImage_EnlargeCanvas(scaled.get(), leftOffset, topOffset, bgWidth - fgWidth - leftOffset,
                                           bgHeight - fgHeight - topOffset, clearWhite, FI_COLOR_IS_RGBA_COLOR));
  if (!canvas)
    return nullptr;
  return FreeImage_Composite(canvas.get(), FALSE, nullptr, bg);
}

void ImageProcessor::composite(const std::vector<std::string>& files, const std::string& path,
                               const std::string& format, int rows, int cols, int width, int height, int border,
                               int background, const std::string& crop, bool repeat)
{
  if (rows <= 0 || cols <= 0 || width <= 0 || height <= 0)
    return;
  // A single picture gets one cell of the full width in the shape a grid cell had: 600x900 with 3
  // rows and 2 columns has cells of 300x300, so the height becomes 600.
  if (files.size() == 1)
  {
    const int cellWidth = width / cols;
    if (cellWidth <= 0)
      return;
    height = width * (height / rows) / cellWidth;
    rows = cols = 1;
  }
  // The borders lie only between cells: a width of 620 with 3 columns and a border of 10 leaves
  // 200 for each.
  const int imageWidth = (width - border * (cols - 1)) / cols;
  const int imageHeight = (height - border * (rows - 1)) / rows;
  if (imageWidth <= 0 || imageHeight <= 0)
    return;

  std::vector<BitmapPtr> images;
  // Files that cannot be read or decoded are skipped, and the layout counts only the pictures that
  // loaded.
  for (const std::string& file : files)
  {
    const std::string data = ReadFile(file);
    MemoryPtr input = OpenInput(data);
    if (!input)
      continue;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(input.get(), 0);
    if (fif == FIF_UNKNOWN)
      continue;
    const int flags = fif == FIF_JPEG ? computeJpegDownscaling(imageWidth, imageHeight) : 0;
    BitmapPtr image(FreeImage_LoadFromMemory(fif, input.get(), flags));
    if (image)
      images.push_back(std::move(image));
  }
  if (images.empty())
    return;

  std::vector<CompositeRow> layout;
  int imagesLeft = static_cast<int>(images.size());
  int totalHeight = 0;
  // With repeat there are at least as many rows as asked for; without it the rows end when the
  // pictures run out.
  for (int y = 0; imagesLeft > 0 || (repeat && y < rows); ++y)
  {
    int imagesForRow = repeat ? cols : std::min(cols, imagesLeft);
    int w = imageWidth, h = imageHeight;
    if (!repeat && imagesLeft < cols)
    {
      // A short row takes a count that divides the columns evenly, and its images grow to fill the
      // width. With 4 columns and 3 pictures left it takes 2, and the last one gets a row of its
      // own.
      while (imagesForRow > 1 && cols % imagesForRow != 0)
        --imagesForRow;
      w = width / imagesForRow;
      h = imageHeight * w / imageWidth;
    }
    layout.push_back({imagesForRow, w, h});
    imagesLeft -= imagesForRow;
    totalHeight += h;
  }

  if (!repeat)
  {
    bool split = true;
    while (totalHeight < height && split)
    {
      split = false;
      // From the bottom up, so the rows that a split inserts at k do not shift the ones still to
      // be visited. A pass that splits nothing ends the outer loop.
      for (std::size_t k = layout.size(); k-- > 0 && totalHeight < height;)
      {
        const int added = explodeRow(layout, k);
        if (added > 0)
        {
          totalHeight += added;
          split = true;
        }
      }
    }
  }
  // The borders between rows take room too: counted, the last row always fits.
  const int canvasHeight = totalHeight + border * static_cast<int>(layout.size() > 0 ? layout.size() - 1 : 0);
  if (canvasHeight <= 0 || canvasHeight > 65535)
    return;

  BitmapPtr canvas(FreeImage_Allocate(width, canvasHeight, 32));
  if (!canvas)
    return;
  // The four bytes of the int are read as a colour in the order they lie in memory.
  FreeImage_FillBackground(canvas.get(), &background, 0);

  std::size_t index = 0;
  int yOffset = 0;
  for (const CompositeRow& row : layout)
  {
    for (int x = 0; x < row.images; ++x)
    {
      int finalWidth = 0, finalHeight = 0;
      // Cutting to the cell's shape and allowing enlargement makes even a small picture fill its
      // cell.
      BitmapPtr cell(cropAndScale(images[index].get(), row.width, row.height, true, true, finalWidth, finalHeight,
                                  crop));
      if (cell && FreeImage_GetBPP(cell.get()) > 32)
        cell.reset(FreeImage_ConvertTo32Bits(cell.get()));
      // A picture that could not be scaled leaves its cell in the background colour, and the
      // others keep their places.
      if (cell)
        FreeImage_Paste(canvas.get(), cell.get(), x * (row.width + border), yOffset, 256);
      index = (index + 1) % images.size();
    }
    yOffset += row.height + border;
    // A row that shows every picture once would be followed by an identical one. The extra step
    // shifts it: three pictures in three columns run 0 1 2, then 1 2 0, then 2 0 1.
    if (row.images == static_cast<int>(images.size()))
      index = (index + 1) % images.size();
  }

  if (toLower(format) == "png")
  {
    FreeImage_Save(FIF_PNG, canvas.get(), path.c_str(), 0);
  }
  else
  {
    // Anything but "png" is written as JPEG, for which the 32-bit canvas has to lose its alpha
    // channel.
    canvas.reset(flattenAlphaChannel(canvas.release(), std::string(), 100));
    if (canvas)
      FreeImage_Save(FIF_JPEG, canvas.get(), path.c_str(), kJpegOptimize);
  }
}
