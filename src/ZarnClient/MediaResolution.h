#pragma once
// The width and height of a video or image as one small value: its text form
// ("1920x1080"), the size classes that clients and filters name ("1080", "4k",
// "sd"), ordering by pixel count and fitting into a bounding size.

#include <cstdint>
#include <string>

class MediaResolution
{
public:
  MediaResolution() { clear(); }
  MediaResolution(int width, int height) : x(width), y(height) {}
  // 0x0 when the text does not parse.
  explicit MediaResolution(const std::string& resolution);

  void clear() { x = y = 0; }
  void invert();

  bool isActualResolution() const { return x > 0 && y > 0; }
  // 0 for a value that is not actual; saturates at INT_MAX.
  int pixels() const;

  // "1920x1080" or "1920:1080"; on failure returns false and keeps the value.
  bool parse(const std::string& resolution);
  // "%dx%d", or "" for a value that is not actual.
  std::string toString() const;
  // "16K" .. "SD" and "16k" .. "sd"; "" for a value that is not actual.
  std::string toBroadcastString() const;
  std::string toResolutionString() const;

  // The bounds of a size class named as toResolutionString names it; false and
  // both bounds untouched for any other name.
  static bool GetResolutionBounds(const std::string& resolutionString, MediaResolution& lowerResolutionBound,
                                  MediaResolution& upperResolutionBound);

  double getAspectRatio() const;
  // Fits this box to the display aspect of storageResolution seen through
  // pixelRatio (1:1 when that is not actual): shrinks, or with upscale grows.
  void matchAspectRatio(const MediaResolution& storageResolution, MediaResolution pixelRatio, bool upscale);
  // This size scaled down, aspect ratio kept, to fit within the bound (turned
  // to the bound's orientation); never scaled up. Unchanged for a bound or a
  // value that is not actual.
  MediaResolution getConstrainedResolution(const MediaResolution& boundingResolution) const;
  bool isContainedWithin(const MediaResolution& boundingResolution) const;

  bool operator==(const MediaResolution& other) const { return x == other.x && y == other.y; }
  bool operator!=(const MediaResolution& other) const { return !(*this == other); }
  // By pixel count: every value that is not actual counts as 0 pixels.
  bool operator<(const MediaResolution& other) const { return pixels64() < other.pixels64(); }
  bool operator<=(const MediaResolution& other) const { return pixels64() <= other.pixels64(); }
  bool operator>(const MediaResolution& other) const { return pixels64() > other.pixels64(); }
  bool operator>=(const MediaResolution& other) const { return pixels64() >= other.pixels64(); }

  static const MediaResolution Resolution1080p;
  static const MediaResolution Resolution720p;
  static const MediaResolution Resolution480p;
  static const MediaResolution Resolution320p;
  static const MediaResolution Resolution240p;
  static const MediaResolution Resolution120p;
  static const MediaResolution Resolution16KBound;
  static const MediaResolution Resolution8KBound;
  static const MediaResolution Resolution4KBound;
  static const MediaResolution Resolution2_7KBound;
  static const MediaResolution Resolution2KBound;
  static const MediaResolution Resolution1080pBound;
  static const MediaResolution Resolution720pBound;
  static const MediaResolution Resolution576pBound;
  static const MediaResolution Resolution480pBound;

  int x;
  int y;

private:
  // Width times height cannot overflow here, whatever a reply claims.
  std::int64_t pixels64() const { return isActualResolution() ? std::int64_t(x) * y : 0; }
  // Whether the width or the height reaches the bound's.
  bool reaches(const MediaResolution& bound) const { return x >= bound.x || y >= bound.y; }
};

// first when it is actual and either second is not or first has fewer pixels;
// otherwise second.
MediaResolution GetLowerActualResolution(const MediaResolution& first, const MediaResolution& second);
