#include "Library/Analysis/MediaInspectorFreeImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <FreeImage.h>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/filesystem/operations.hpp>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "ExtraDataMap.h"
#include "ImageProcessor.h"
#include "Library/Analysis/JpegHeaderLoader.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/ReadOnlyFile.h"
#include "Library/Analysis/MetadataAnalysisTarget.h"
#include "Library/Database/Database.h"
#include "Log.h"
#include "TagType.h"
#include "UnicodeUtils.h"

namespace
{
// No zone is further than this from UTC.
const time_t kMaxZoneOffset = 14 * 3600;
const time_t kQuarterHour = 900;

const char* const kDateKeys[] = {"DateTimeOriginal", "DateTime", "DateTimeDigitized", "CreatedDate", "ModifyDate"};

FITAG* GetTag(FREE_IMAGE_MDMODEL model, FIBITMAP* bitmap, const char* key)
{
  FITAG* tag = nullptr;
  if (!bitmap || !FreeImage_GetMetadata(model, bitmap, key, &tag))
    return nullptr;
  return tag;
}

// At most 127 bytes of an ASCII tag, cut at the first zero byte.
std::string safelyConvertTagToString(FITAG* tag)
{
  if (!tag || FreeImage_GetTagType(tag) != FIDT_ASCII)
    return std::string();
  const char* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
  if (!value)
    return std::string();
  const std::size_t length = std::min<std::size_t>(FreeImage_GetTagLength(tag), 127);
  return std::string(value, strnlen(value, length));
}

// A lens name as cameras write it: padded with blanks, or a placeholder such
// as "----" or "" when no lens reported itself (a manual lens).
std::string LensName(FITAG* tag)
{
  std::string lens = boost::algorithm::trim_copy(safelyConvertTagToString(tag));
  const bool named =
      std::any_of(lens.begin(), lens.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  return named ? lens : std::string();
}

// FreeImage renders tags into one static buffer shared by all threads: the
// rendering and its copy happen under this mutex. It renders a tag by reading
// the value the tag's kind should hold, not the one it holds (two bytes of an
// ISO, a rational of an aperture): a tag holding less is not rendered.
std::string TagText(FREE_IMAGE_MDMODEL model, FIBITMAP* bitmap, const char* key, DWORD bytesRead)
{
  FITAG* tag = GetTag(model, bitmap, key);
  if (!tag || !FreeImage_GetTagValue(tag) || FreeImage_GetTagLength(tag) < bytesRead)
    return std::string();
  static std::mutex s_renderLock;
  std::lock_guard<std::mutex> lock(s_renderLock);
  const char* text = FreeImage_TagToString(model, tag, nullptr);
  return text ? std::string(text) : std::string();
}

// A rational tag's rendering; empty for a tag of another type, whose rendering
// would read a rational that is not there.
std::string RationalText(FREE_IMAGE_MDMODEL model, FIBITMAP* bitmap, const char* key)
{
  FITAG* tag = GetTag(model, bitmap, key);
  if (!tag || (FreeImage_GetTagType(tag) != FIDT_RATIONAL && FreeImage_GetTagType(tag) != FIDT_SRATIONAL))
    return std::string();
  return TagText(model, bitmap, key, 2 * sizeof(uint32_t));
}

// The formats photo sections hold (by their file names), the only ones handed
// to FreeImage. It reads the Exif blocks of others (WebP, PSD, JPEG XR) with
// the reader whose faults the checks here keep away, and a file of such
// content named like a photo is no photo of the section's.
bool IsPhotoFormat(FREE_IMAGE_FORMAT format)
{
  switch (format)
  {
  case FIF_JPEG:
  case FIF_TIFF:
  case FIF_PNG:
  case FIF_BMP:
  case FIF_GIF:
  case FIF_ICO:
  case FIF_TARGA:
  case FIF_PCX:
  case FIF_RAW:
  case FIF_J2K:
  case FIF_JP2:
    return true;
  default:
    return false;
  }
}

// A text of the photo's clock read as server-local time, daylight saving
// resolved by the system.
time_t ParseLocal(const std::string& text, const char* format)
{
  tm t = {};
  if (text.empty() || !strptime(text.c_str(), format, &t))
    return -1;
  t.tm_isdst = -1;
  return mktime(&t);
}
} // namespace

MediaInspectorFreeImage::MediaInspectorFreeImage(const std::string& file) : m_fileName(file)
{
  ImageProcessor::Get();
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
  if (format == FIF_UNKNOWN)
    format = FreeImage_GetFIFFromFilename(file.c_str());
  m_imageFormat = static_cast<int>(format);
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
    return;
  if (!IsPhotoFormat(format))
  {
    const char* name = FreeImage_GetFormatFromFIF(format);
    Log::Out(LOG_LEVEL_WARNING, "[MediaInspectorFreeImage] Not reading %s: it holds %s data, no photo format",
             file.c_str(), name ? name : "unknown");
    return;
  }
  if (format == FIF_JPEG)
    openJpeg();
  else if (format == FIF_TIFF)
    openTiff();
  else
    m_bitmap = FreeImage_Load(format, file.c_str(), FIF_LOAD_NOPIXELS);
  if (m_bitmap && format != FIF_JPEG)
  {
    m_width = static_cast<int>(FreeImage_GetWidth(m_bitmap));
    m_height = static_cast<int>(FreeImage_GetHeight(m_bitmap));
  }
}

void MediaInspectorFreeImage::openJpeg()
{
  m_jpeg = JpegHeaderLoader::ReadFileHeader(m_fileName);
  if (!m_jpeg.found)
  {
    Log::Out(LOG_LEVEL_WARNING, "[MediaInspectorFreeImage] No JPEG frame header before the image data of %s",
             m_fileName.c_str());
    return;
  }
  m_width = m_jpeg.width;
  m_height = m_jpeg.height;
  m_exifFault = m_jpeg.exifFault();
  m_bitmap = JpegHeaderLoader::LoadMetadata(m_fileName, m_jpeg);
}

void MediaInspectorFreeImage::openTiff()
{
  const ReadOnlyFile handle(m_fileName);
  unsigned char magic[4] = {};
  const ExifStructure::Reader read = handle.reader();
  // BigTIFF (43) is left to libtiff, which reads every TIFF for FreeImage;
  // FreeImage's own Exif reader never sees one.
  if (handle.isOpen() && read(0, magic, 4) && (memcmp(magic, "II*\0", 4) == 0 || memcmp(magic, "MM\0*", 4) == 0))
  {
    const ExifStructure::Result structure = ExifStructure::Check(handle.size(), read);
    if (!structure.sound())
    {
      // The image itself lives in those directories: nothing of the file is
      // read but the size they give.
      m_exifFault = structure.fault;
      m_width = static_cast<int>(std::min<uint32_t>(structure.width, INT32_MAX));
      m_height = static_cast<int>(std::min<uint32_t>(structure.height, INT32_MAX));
      return;
    }
  }
  m_bitmap = FreeImage_Load(FIF_TIFF, m_fileName.c_str(), FIF_LOAD_NOPIXELS);
}

MediaInspectorFreeImage::~MediaInspectorFreeImage()
{
  if (m_bitmap)
    FreeImage_Unload(m_bitmap);
}

bool MediaInspectorFreeImage::inspect(MediaAnalysisPart& part)
{
  // A photo whose header alone could be read still has its format and size.
  if (!m_bitmap && (m_width <= 0 || m_height <= 0))
    return false;
  const char* formatName = FreeImage_GetFormatFromFIF(static_cast<FREE_IMAGE_FORMAT>(m_imageFormat));
  part.format = toLower(formatName ? formatName : "");
  part.extraDataMap.set("ma", "container", part.format);
  part.width = m_width;
  part.height = m_height;
  part.size = static_cast<int64_t>(boost::filesystem::file_size(pathify(m_fileName)));
  part.displayAspectRatio = part.height ? static_cast<float>(part.width) / static_cast<float>(part.height) : 0.0f;
  if (const int orientation = getOrientation())
    part.extraDataMap.set("ma", "orientation", orientation);
  return true;
}

int MediaInspectorFreeImage::getOrientation() const
{
  FITAG* tag = GetTag(FIMD_EXIF_MAIN, m_bitmap, "Orientation");
  if (!tag || FreeImage_GetTagLength(tag) != 2 || !FreeImage_GetTagValue(tag))
    return 0;
  int16_t value;
  memcpy(&value, FreeImage_GetTagValue(tag), sizeof(value));
  return value;
}

std::string MediaInspectorFreeImage::getCameraMake() const
{
  std::string make = boost::algorithm::trim_copy(safelyConvertTagToString(GetTag(FIMD_EXIF_MAIN, m_bitmap, "Make")));
  boost::algorithm::replace_all(make, "NIKON CORPORATION", "Nikon");
  boost::algorithm::replace_all(make, "FUJIFILM", "Fujifilm");
  return make;
}

std::string MediaInspectorFreeImage::getCameraModel() const
{
  std::string model =
      boost::algorithm::trim_copy(safelyConvertTagToString(GetTag(FIMD_EXIF_MAIN, m_bitmap, "Model")));
  boost::algorithm::replace_all(model, "NIKON", "Nikon");
  return model;
}

std::string MediaInspectorFreeImage::getLens() const
{
  // The maker note's lens name (Canon's LensModel; Panasonic's and Leica's
  // LensType, which other makes use for a lens number, hence text only), then
  // the standard Exif LensModel, the only one most cameras write.
  const std::pair<FREE_IMAGE_MDMODEL, const char*> sources[] = {
      {FIMD_EXIF_MAKERNOTE, "LensModel"}, {FIMD_EXIF_MAKERNOTE, "LensType"}, {FIMD_EXIF_EXIF, "LensModel"}};
  for (const auto& source : sources)
  {
    const std::string lens = LensName(GetTag(source.first, m_bitmap, source.second));
    if (!lens.empty())
      return lens;
  }
  return std::string();
}

int MediaInspectorFreeImage::getAperture(std::string& aperture) const
{
  aperture = RationalText(FIMD_EXIF_EXIF, m_bitmap, "ApertureValue");
  if (aperture.empty())
    aperture = RationalText(FIMD_EXIF_EXIF, m_bitmap, "FNumber");
  if (!aperture.empty() && aperture[0] == 'F')
    aperture.replace(0, 1, "f/");
  if (aperture.size() < 2)
    return -1;
  double number = 0;
  if (!safe_lexical_cast(std::string_view(aperture).substr(2), number) || !std::isfinite(number) ||
      std::fabs(number) > 1e6)
    return -1;
  return static_cast<int>(std::lround(number * 10));
}

int MediaInspectorFreeImage::getShutterSpeed(std::string& fraction) const
{
  // ExposureTime only, and its own fraction where it has one: FreeImage's
  // renderings cut ShutterSpeedValue short and turn whole seconds into "2 sec".
  FITAG* tag = GetTag(FIMD_EXIF_EXIF, m_bitmap, "ExposureTime");
  if (!tag)
    return -1;

  // A time of another type has no fraction: FreeImage's rendering of it reads
  // a rational that is not there.
  const FREE_IMAGE_MDTYPE type = FreeImage_GetTagType(tag);
  const void* value = FreeImage_GetTagValue(tag);
  if ((type != FIDT_RATIONAL && type != FIDT_SRATIONAL) || !value || FreeImage_GetTagLength(tag) < 8)
    return -1;
  uint32_t parts[2];
  memcpy(parts, value, sizeof(parts));
  const long long num = type == FIDT_SRATIONAL ? static_cast<int32_t>(parts[0]) : static_cast<long long>(parts[0]);
  const long long den = type == FIDT_SRATIONAL ? static_cast<int32_t>(parts[1]) : static_cast<long long>(parts[1]);
  // 10/1250 reads as 1/125.
  if (num > 0 && den > num && den % num == 0)
    fraction = "1/" + std::to_string(den / num);
  else
    fraction = std::to_string(num) + "/" + std::to_string(den);

  if (num <= 0 || den <= 0)
  {
    Log::Out(LOG_LEVEL_WARNING, "[MediaInspectorFreeImage] Invalid shutter speed value: %s", fraction.c_str());
    return -1;
  }
  const long long speed = num * 1000000 / den;
  if (speed >= 1000000)
  {
    if (speed % 1000000 == 0)
      fraction = std::to_string(speed / 1000000);
    else
      fraction = StringFormat("%.1f", static_cast<float>(speed) / 1000000.0f);
  }
  return static_cast<int>(std::min<long long>(speed, INT32_MAX));
}

int MediaInspectorFreeImage::getISO() const
{
  // The stored number, not FreeImage's rendering: that multiplies values
  // below 50 by 200 for some old cameras, and phones really shoot at ISO 25.
  FITAG* tag = GetTag(FIMD_EXIF_EXIF, m_bitmap, "ISOSpeedRatings");
  const void* value = tag ? FreeImage_GetTagValue(tag) : nullptr;
  if (!value || FreeImage_GetTagCount(tag) < 1)
    return -1;
  const FREE_IMAGE_MDTYPE type = FreeImage_GetTagType(tag);
  if (type == FIDT_SHORT && FreeImage_GetTagLength(tag) >= sizeof(uint16_t))
  {
    uint16_t iso;
    memcpy(&iso, value, sizeof(iso));
    return iso;
  }
  if (type == FIDT_LONG && FreeImage_GetTagLength(tag) >= sizeof(uint32_t))
  {
    uint32_t iso;
    memcpy(&iso, value, sizeof(iso));
    return iso <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int>(iso) : -1;
  }
  return safe_lexical_cast_default<int>(TagText(FIMD_EXIF_EXIF, m_bitmap, "ISOSpeedRatings", sizeof(uint16_t)), -1);
}

bool MediaInspectorFreeImage::validateAsciiString(const std::string& text)
{
  for (unsigned char c : text)
    if (c < 32 || c > 126)
      return false;
  return true;
}

MediaInspectorFreeImage::FoundTagLists MediaInspectorFreeImage::cameraTags() const
{
  FoundTagLists lists;
  auto add = [&](int tagClass, const std::string& value, int tagValue) {
    std::vector<MetadataAnalysisTarget::FoundTag> tags;
    if (!value.empty() && validateAsciiString(value))
    {
      MetadataAnalysisTarget::FoundTag tag;
      tag.tag = value;
      tag.tagType = tagClass;
      tag.tagValue = tagValue;
      tags.push_back(tag);
    }
    lists.emplace_back(tagClass, std::move(tags));
  };
  add(TAG_TYPE_CAMERA_MAKE, getCameraMake(), -1);
  add(TAG_TYPE_CAMERA_MODEL, getCameraModel(), -1);
  add(TAG_TYPE_LENS, getLens(), -1);
  std::string aperture;
  const int apertureValue = getAperture(aperture);
  add(TAG_TYPE_APERTURE, aperture, apertureValue);
  std::string shutter;
  const int shutterValue = getShutterSpeed(shutter);
  add(TAG_TYPE_EXPOSURE, shutter, shutterValue);
  // A photo without its speed leaves a stored one alone.
  const int iso = getISO();
  if (iso != -1)
    add(TAG_TYPE_ISO, std::to_string(iso), iso);
  return lists;
}

void MediaInspectorFreeImage::addAnalysisToMetadata(const Database& db, MetadataAnalysisTarget& item)
{
  if (!m_exifFault.empty())
    Log::Out(LOG_LEVEL_WARNING, "[MediaInspectorFreeImage] Read %s without its Exif block: %s", m_fileName.c_str(),
             m_exifFault.c_str());
  // The tags are read from the file and compared with the stored ones before
  // the write lock is taken: a photo analysed again mostly finds what it
  // found before, and the other analysis threads need not wait on the reads.
  const FoundTagLists tags = cameraTags();
  const bool tagsDiffer = std::any_of(tags.begin(), tags.end(), [&](const FoundTagLists::value_type& entry) {
    return !item.hasFoundTags(db, entry.first, entry.second);
  });
  if (tagsDiffer)
    db.runTransaction(__FILE__, __LINE__, [&] {
      for (const FoundTagLists::value_type& entry : tags)
        item.setFoundTags(db, entry.first, entry.second);
    });

  time_t dateTimeOriginal = -1, dateTimeLocal = -1, tzOffset = 0;
  std::string accuracy;
  if (!processTimesAndDates(dateTimeOriginal, dateTimeLocal, tzOffset, accuracy))
    return;

  bool changed = false;
  tm createdAt = item.getCreatedAt();
  createdAt.tm_isdst = -1;
  if (Database::ToTime(createdAt, false) != dateTimeOriginal)
  {
    item.setCreatedAt(Database::ToTm(dateTimeOriginal));
    item.getExtraData().set("at", "createdAtTZOffset", std::to_string(static_cast<long long>(tzOffset)));
    item.getExtraData().set("at", "createdAtAccuracy", accuracy);
    changed = true;
  }
  tm available = item.getOriginallyAvailableAt();
  available.tm_isdst = -1;
  if (Database::ToTime(available, false) != dateTimeLocal)
  {
    item.setOriginallyAvailableAt(Database::ToTm(dateTimeLocal));
    changed = true;
  }
  const int year = Database::ToTm(dateTimeLocal).tm_year + 1900;
  if (item.getYear() != year)
  {
    item.setYear(year);
    changed = true;
  }
  if (changed)
    item.save(db);
}

time_t MediaInspectorFreeImage::getDateTimeFromExifTag() const
{
  for (const char* key : kDateKeys)
  {
    for (FREE_IMAGE_MDMODEL model : {FIMD_EXIF_EXIF, FIMD_EXIF_MAIN})
    {
      FITAG* tag = GetTag(model, m_bitmap, key);
      if (!tag)
        continue;
      const std::string text = safelyConvertTagToString(tag);
      const time_t when = ParseLocal(text, "%Y:%m:%d %T");
      if (when != -1)
        return when;
      Log::Out(LOG_LEVEL_ERROR, "[MediaInspectorFreeImage] strptime on %s failed", text.c_str());
    }
  }
  return -1;
}

time_t MediaInspectorFreeImage::getDateTimeFromFile() const
{
  try
  {
    const boost::filesystem::path path = pathify(m_fileName);
    if (!boost::filesystem::exists(path))
      return -1;
    const time_t created = boost::filesystem::creation_time(m_fileName);
    const time_t modified = boost::filesystem::last_write_time(path);
    if (modified > 0)
      return std::min(created, modified);
    if (created > 0)
      return created;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Exception caught reading modified time %s (%s)", m_fileName.c_str(), e.what());
  }
  return -1;
}

time_t MediaInspectorFreeImage::getDateTimeGPS() const
{
  FITAG* dateTag = GetTag(FIMD_EXIF_GPS, m_bitmap, "GPSDateStamp");
  FITAG* timeTag = GetTag(FIMD_EXIF_GPS, m_bitmap, "GPSTimeStamp");
  if (!dateTag || !timeTag || FreeImage_GetTagCount(timeTag) != 3)
    return -1;

  const std::string date = safelyConvertTagToString(dateTag);
  tm t = {};
  if (!strptime(date.c_str(), "%Y:%m:%d", &t))
  {
    Log::Out(LOG_LEVEL_ERROR, "[MediaInspectorFreeImage] strptime on %s failed", date.c_str());
    return -1;
  }

  const FREE_IMAGE_MDTYPE type = FreeImage_GetTagType(timeTag);
  const void* value = FreeImage_GetTagValue(timeTag);
  if ((type != FIDT_RATIONAL && type != FIDT_SRATIONAL) || !value ||
      FreeImage_GetTagLength(timeTag) < 6 * sizeof(uint32_t))
  {
    Log::Out(LOG_LEVEL_ERROR, "[MediaInspectorFreeImage] Tag GPSTimeStamp is improperly formatted");
  }
  else
  {
    uint32_t parts[6];
    memcpy(parts, value, sizeof(parts));
    if (parts[1] == 0 || parts[3] == 0 || parts[5] == 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "[MediaInspectorFreeImage] Tag GPSTimeStamp contains invalid time data");
    }
    else if (type == FIDT_SRATIONAL)
    {
      t.tm_hour = static_cast<int32_t>(parts[0]) / static_cast<int32_t>(parts[1]);
      t.tm_min = static_cast<int32_t>(parts[2]) / static_cast<int32_t>(parts[3]);
      t.tm_sec = static_cast<int32_t>(parts[4]) / static_cast<int32_t>(parts[5]);
    }
    else
    {
      t.tm_hour = static_cast<int>(parts[0] / parts[1]);
      t.tm_min = static_cast<int>(parts[2] / parts[3]);
      t.tm_sec = static_cast<int>(parts[4] / parts[5]);
    }
  }
  // Read as local time like the camera's own clock, so that the difference
  // of the two is the camera's offset from UTC.
  t.tm_isdst = -1;
  return mktime(&t);
}

time_t MediaInspectorFreeImage::ZoneOffsetFromClocks(time_t cameraTime, time_t gpsTime)
{
  const time_t offset = cameraTime - gpsTime;
  // Nearest quarter hour: a camera clock a few seconds behind must not lose
  // a whole quarter.
  const time_t half = kQuarterHour / 2;
  const time_t rounded =
      offset >= 0 ? (offset + half) / kQuarterHour * kQuarterHour : -((-offset + half) / kQuarterHour * kQuarterHour);
  return (rounded > kMaxZoneOffset || rounded < -kMaxZoneOffset) ? 0 : rounded;
}

bool MediaInspectorFreeImage::processTimesAndDates(time_t& dateTimeOriginal, time_t& dateTimeLocal, time_t& tzOffset,
                                                   std::string& accuracy)
{
  time_t original = getDateTimeFromExifTag();
  if (original < 0)
    original = getDateTimeFromFile();
  if (original == -1)
    return false;
  dateTimeLocal = original;

  accuracy = "local";
  tzOffset = 0;
  tm t = Database::ToTm(original);
  const time_t gps = getDateTimeGPS();
  if (gps == -1)
  {
    int64_t offset = 0;
    Database::ServerLocalTmToUTCTm(t, offset);
    tzOffset = static_cast<time_t>(offset);
  }
  else
  {
    tzOffset = ZoneOffsetFromClocks(original, gps);
    t.tm_sec -= static_cast<int>(tzOffset);
    t.tm_isdst = -1;
    accuracy = "epoch,local";
    mktime(&t);
  }
  t.tm_isdst = -1;
  dateTimeOriginal = Database::ToTime(t, false);
  return true;
}

int MediaInspectorFreeImage::extractFrame(const std::string& path, double /*seekPercent*/, int maxWidth,
                                          int maxHeight, bool forceAspectRatio, bool rotate, int /*orientation*/)
{
  if (!m_bitmap && (m_width <= 0 || m_height <= 0))
    return 0;
  if (m_decodeRefused)
    return -1;
  if (!ImageProcessor::WithinPixelLimit(m_width, m_height))
  {
    m_decodeRefused = true;
    Log::Out(LOG_LEVEL_WARNING,
             "[MediaInspectorFreeImage] No thumbnail of %s: its header claims %dx%d pixels, more than the %lld "
             "decoded for an image",
             m_fileName.c_str(), m_width, m_height, static_cast<long long>(ImageProcessor::kMaxImagePixels));
    return -1;
  }
  // A TIFF whose directories failed their check is never decoded.
  if (!m_bitmap)
    return -1;
  std::string data = ReadFile(m_fileName);
  if (m_imageFormat == FIF_JPEG)
  {
    // The bytes read now are checked, not the file as it was at the start:
    // what FreeImage decodes is what passed.
    const JpegHeaderLoader::Header header = JpegHeaderLoader::ReadHeader(data);
    if (!header.found || header.width != m_width || header.height != m_height)
      return -1;
    JpegHeaderLoader::Conceal(header, data);
  }
  return ImageProcessor::Get().saveToThumbnail(data, path, m_width, m_height, maxWidth, maxHeight, forceAspectRatio,
                                                rotate, -1);
}
