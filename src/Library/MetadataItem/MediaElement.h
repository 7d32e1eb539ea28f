#pragma once
// One candidate image or theme of a metadata item (a poster, an art, a
// banner, a theme, an episode thumbnail), from the element lists that the
// agents write into the item's metadata bundle, from the user's uploads, or
// from the media bundles of the item's files. The item's scans collect them
// (MetadataItemMediaElements.cpp); setGraphic chooses among them.

#include <memory>
#include <string>

#include "MediaObject.h"

class MediaElement;
typedef std::shared_ptr<MediaElement> MediaElementPtr;

class MediaElement : public MediaObject
{
public:
  explicit MediaElement(const std::string& ratingKey);
  ~MediaElement() override;

  // "Photo".
  std::string className() const override;
  // "key" (the url), "ratingKey", "thumb", "selected", "provider"; a stored
  // attribute of the same name wins.
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // The item's current value is this candidate.
  bool selected = false;
  // The value the item's field takes when this candidate is chosen directly.
  std::string ratingKey;
  // Full local path; media-bundle candidates only.
  std::string file;
  // The address under which the server serves the candidate.
  std::string url;
  std::string thumb;
  // The bundle file ("metadata://" or "upload://") that stands for it.
  std::string localPath;
  bool inMediaBundle = false;
  std::string provider;
};
