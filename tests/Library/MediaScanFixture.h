#pragma once
// A library database with files on disk for the tests of matching, syncing,
// assimilating and destroying media: raw rows for sections, locations,
// metadata items, media items, parts, streams and settings, and the files
// themselves below a private folder. Notifications to the server are captured.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/Dir.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
class MediaScanTest : public MediaLibraryTest
{
protected:
  int lastId() { return static_cast<int>(db.getLastRowID()); }

  int addSection(int sectionType, const std::string& scannedAt = "")
  {
    soci::indicator at = scannedAt.empty() ? soci::i_null : soci::i_ok;
    *db.get() << "insert into library_sections (name, section_type, scanned_at, uuid) values ('s', :t, :at, 'u')",
      soci::use(sectionType), soci::use(scannedAt, at);
    return lastId();
  }

  int addLocation(int section, const std::string& root)
  {
    *db.get() << "insert into section_locations (library_section_id, root_path, available) values (:s, :r, 1)",
      soci::use(section), soci::use(root);
    return lastId();
  }

  int addMetadataItem(int section, int type, int mediaItemCount = 1, const std::string& title = "",
                      int index = -1)
  {
    soci::indicator indexInd = index == -1 ? soci::i_null : soci::i_ok;
    *db.get() << "insert into metadata_items (library_section_id, metadata_type, media_item_count, title, guid, "
                 "\"index\") values (:s, :t, :c, :title, 'local://x', :i)",
      soci::use(section), soci::use(type), soci::use(mediaItemCount), soci::use(title),
      soci::use(index, indexInd);
    return lastId();
  }

  int addMediaItem(int metadataItemId, int section, int location, const std::string& hints = "",
                   int displayOffset = 0, int proxyType = -1, const std::string& container = "mkv")
  {
    soci::indicator proxy = proxyType == -1 ? soci::i_null : soci::i_ok;
    *db.get() << "insert into media_items (metadata_item_id, library_section_id, section_location_id, hints, "
                 "display_offset, proxy_type, container) values (:m, :s, :l, :h, :o, :p, :c)",
      soci::use(metadataItemId), soci::use(section), soci::use(location), soci::use(hints), soci::use(displayOffset),
      soci::use(proxyType, proxy), soci::use(container);
    return lastId();
  }

  // A stored part of the file as it is on disk now (size, time and hashes),
  // in the folder row of its relative folder.
  int addPart(int mediaItemId, int section, const std::string& root, const std::string& relPath)
  {
    std::string file = root + "/" + relPath;
    MediaPart part(relPath, file);
    part.mediaItemId = mediaItemId;
    part.turboAnalyze();
    part.computeHashes();
    part.directoryId = part.createDirectories(db, section);
    part.save(db);
    return part.id;
  }

  int addStream(int partId, int mediaItemId, int streamType, int channels = 2)
  {
    *db.get() << "insert into media_streams (media_part_id, media_item_id, stream_type_id, channels, \"index\") "
                 "values (:p, :m, :t, :c, 0)",
      soci::use(partId), soci::use(mediaItemId), soci::use(streamType), soci::use(channels);
    return lastId();
  }

  void addPartSetting(int partId, int account, int audioStream)
  {
    *db.get() << "insert into media_part_settings (account_id, media_part_id, selected_audio_stream_id) values "
                 "(:a, :p, :s)",
      soci::use(account), soci::use(partId), soci::use(audioStream);
  }

  // A file of that size whose bytes depend on seed, so equal seeds give equal content.
  std::string writeFile(const std::string& relPath, int size = 1000, char seed = 'a')
  {
    std::string content(static_cast<size_t>(size), seed);
    for (size_t i = 0; i < content.size(); i += 7)
      content[i] = static_cast<char>(seed + static_cast<char>(i % 5));
    return disk.write(relPath, content);
  }

  // The notifications of changeItemState since the last call, as "state metadataState".
  std::vector<std::string> stateChanges()
  {
    std::vector<std::string> states;
    for (const std::string& url : notifications.take())
    {
      if (url.find("changeItemState") == std::string::npos)
        continue;
      std::string::size_type at = url.find("&state=");
      std::string state = url.substr(at + 7, url.find('&', at + 1) - at - 7);
      std::string::size_type ms = url.find("&metadataState=");
      if (ms != std::string::npos)
        state += " " + url.substr(ms + 15, url.find('&', ms + 1) - ms - 15);
      states.push_back(state);
    }
    return states;
  }

  TempDir disk;
  CapturedNotifications notifications;
};
} // namespace zarn_test
