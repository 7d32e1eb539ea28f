#pragma once
// The media inspector for photos (metadata type 13). It reads a photo's header
// and metadata with FreeImage without decoding pixels, and gives the part its
// format, size and orientation, the metadata item its camera tags (make,
// model, lens, aperture, shutter speed, ISO) and capture date with zone
// offset, and writes thumbnails through the image processor.
//
// FreeImage is handed only what was checked first: the formats photo sections
// hold, a JPEG through JpegHeaderLoader (its Exif blocks checked, its size
// read by our own code), a TIFF whose directories pass ExifStructure. A JPEG
// or TIFF that fails is read without its Exif block (a TIFF, whose image
// lives in those directories, keeps only the size they give); a photo whose
// header claims more pixels than ImageProcessor decodes keeps that size and
// gets no thumbnail. Either is said once, in one WARN line naming the file,
// by the analysis step that loses something (tags, or the thumbnail).
//
// A file FreeImage cannot load is no error at construction: the inspector then
// holds no bitmap, inspect reports false and extractFrame returns 0. Several
// photos are inspected at once on the analysis threads; each inspector
// belongs to one thread and they share only FreeImage's start-up.

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Library/Analysis/JpegHeaderLoader.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Analysis/MetadataAnalysisTarget.h"

struct FIBITMAP;

class MediaInspectorFreeImage : public MediaInspector
{
public:
  explicit MediaInspectorFreeImage(const std::string& file);
  ~MediaInspectorFreeImage() override;
  MediaInspectorFreeImage(const MediaInspectorFreeImage&) = delete;
  MediaInspectorFreeImage& operator=(const MediaInspectorFreeImage&) = delete;

  bool inspect(MediaAnalysisPart& part) override;
  void addAnalysisToMetadata(const Database& db, MetadataAnalysisTarget& item) override;
  int extractFrame(const std::string& path, double seekPercent, int maxWidth, int maxHeight, bool forceAspectRatio,
                   bool rotate, int orientation) override;

  bool hasBitmap() const { return m_bitmap != nullptr; }

  std::string getCameraMake() const;
  std::string getCameraModel() const;
  std::string getLens() const;
  // The f-number times ten (28 for "f/2.8"), or -1.
  int getAperture(std::string& aperture) const;
  // The exposure in microseconds (8000 for "1/125"), or -1.
  int getShutterSpeed(std::string& fraction) const;
  int getISO() const;
  int getOrientation() const;

  // Capture date (EXIF, else the file's times), with the zone offset from
  // the GPS clock when there is one. False when no date was found.
  bool processTimesAndDates(time_t& dateTimeOriginal, time_t& dateTimeLocal, time_t& tzOffset,
                            std::string& accuracy) override;
  time_t getDateTimeFromExifTag() const;
  time_t getDateTimeFromFile() const;
  time_t getDateTimeGPS() const;

  // Camera clock minus GPS clock, rounded to the nearest quarter hour; 0 for
  // an offset beyond 14 hours, which no zone has.
  static time_t ZoneOffsetFromClocks(time_t cameraTime, time_t gpsTime);
  // Printable ASCII only; the empty text passes.
  static bool validateAsciiString(const std::string& text);

private:
  // The camera's tags as found, each type with its list: one tag, or none
  // when the value is empty or not printable ASCII (the stored ones go).
  using FoundTagLists = std::vector<std::pair<int, std::vector<MetadataAnalysisTarget::FoundTag>>>;
  FoundTagLists cameraTags() const;
  void openJpeg();
  void openTiff();

  FIBITMAP* m_bitmap = nullptr;
  int m_imageFormat = -1;
  std::string m_fileName;
  // The size the file claims; 0 when unknown.
  int m_width = 0;
  int m_height = 0;
  JpegHeaderLoader::Header m_jpeg;
  // Why the file's Exif block was set aside, for the log; empty when it was not.
  std::string m_exifFault;
  // The decode was refused once already: said once, not on every try.
  bool m_decodeRefused = false;
};
