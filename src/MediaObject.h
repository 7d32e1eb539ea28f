#pragma once
// The serialisable record that carries the fields common to library records;
// every library record derives from it, so its virtual operations and their
// order are shared by all of them.

#include <cstdint>
#include <memory>
#include <string>

#include "Serializable.h"

struct sqlite3_stmt;

class MediaObject : public Serializable
{
public:
  MediaObject();
  explicit MediaObject(const std::string& location);
  MediaObject(const MediaObject&) = default;
  MediaObject& operator=(const MediaObject&) = default;
  ~MediaObject() override;

  std::string className() const override;

  // A new object from the current row of statement: location is column 0
  // (empty when NULL), everything else as after default construction.
  virtual std::unique_ptr<MediaObject> create(sqlite3_stmt* statement) const;
  virtual std::string getLabel() const;

  // The local path of a "file://" address ("file://localhost/a%20b" gives
  // "/a b"; "+" stays "+"); any other text is logged and gives "".
  static std::string UrlToFile(const std::string& url);

  int getAddedAt() const { return addedAt; }
  int getPlayCount() const { return playCount; }

  void setArt(const std::string& url);
  // Blanks become "%20"; nothing else is encoded.
  void setThumb(const std::string& url);
  void setTheme(const std::string& url);
  void setComposite(const std::string& url);
  std::string getArt() const;
  std::string getThumb() const;
  std::string getTheme() const;
  std::string getComposite() const;

  // Bits per second as whole kilobits per second, halves away from zero: the
  // unit of every bitrate in replies and in client limitations.
  static int SerializeBitrate(int64_t bitrate);

  std::string key;
  std::string label;
  std::string location;
  int addedAt = 0;
  int playCount = 0;
};

using MediaObjectPtr = std::shared_ptr<MediaObject>;
