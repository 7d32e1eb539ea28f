#pragma once
// A library with one section per kind (1 movies, 2 TV shows, 8 music, 13
// photos, each with a location rooted at /media/<kind>), the stand-in server
// for change stamps, captured notifications, and media items as a scanner
// hands them over: one part per file, its path relative to the location
// root, a content hash already known so no file is read.

#include <map>
#include <string>
#include <vector>

#include "Crypto/CryptoHash.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/StandInServerFixture.h"

namespace zarn_test
{
typedef std::map<std::string, std::string> Hints;

class ScannedMediaTest : public MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into library_sections (id, name, section_type) values (1, 'Movies', 1), (2, 'TV', 2), "
        "(8, 'Music', 8), (13, 'Photos', 13)");
    run("insert into section_locations (id, library_section_id, root_path) values (1, 1, '/media/movies'), "
        "(2, 2, '/media/tv'), (8, 8, '/media/music'), (13, 13, '/media/photos'), (14, 13, '/media/more')");
  }

  static std::string RootOf(int location)
  {
    switch (location)
    {
    case 1: return "/media/movies";
    case 2: return "/media/tv";
    case 8: return "/media/music";
    case 14: return "/media/more";
    default: return "/media/photos";
    }
  }

  // An unsaved media item of one file below the location's root.
  static MediaItemPtr Media(int section, const std::string& relativePath, int location = -1)
  {
    if (location == -1)
      location = section;
    auto part = std::make_shared<MediaPart>(relativePath, RootOf(location) + "/" + relativePath);
    part->hash = CryptoHash::GetText(ALG_SHA1, part->file);
    part->openSubtitleHash = "0123456789abcdef";
    part->size = 1000;
    auto media = std::make_shared<MediaItem>(part);
    media->librarySectionId = section;
    media->sectionLocationId = location;
    media->createdAt = Database::ToTm(1262304000); // 2010-01-01
    return media;
  }

  // What the scanner's assimilation does with one new media object.
  MetadataItemPtr file(int type, const MediaItemPtr& media, const Hints& hints, MetadataItemPtr muse = nullptr,
                       tm addedAt = Database::NullTm())
  {
    return MetadataItem::SyncWithMediaItem(db, type, media, hints, muse, addedAt, nullptr);
  }

  // The notices sent so far, as paths with their queries.
  std::vector<std::string> notices()
  {
    std::vector<std::string> paths;
    for (const std::string& url : captured.take())
      paths.push_back(url.substr(url.find("/:/")));
    return paths;
  }

  CapturedNotifications captured;
  StandInServer server;
};
} // namespace zarn_test
