#pragma once
// Stands in for the media model's assimilation and removal operations while a
// test lives: records every call in order, and fails on demand. Restores the
// previous operations when it goes.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/Records/LibraryHooks.h"

namespace zarn_test
{
class RecordingLibraryHooks
{
public:
  struct Assimilation
  {
    std::string relativeDir;
    int sectionLocationId = -1;
    std::string rootPath;
    std::shared_ptr<MediaItem> item;
    std::map<std::string, std::string> hints;
    int metadataType = -1;
  };

  RecordingLibraryHooks()
  {
    LibraryHooks::Table table = LibraryHooks::Defaults();
    table.assimilateMediaItem = [this](const Database& db, const std::shared_ptr<LibrarySection>&,
                                       int sectionLocationId, const std::string& rootPath,
                                       const std::string& relativeDir, const std::shared_ptr<MediaItem>& item,
                                       const std::map<std::string, std::string>& hints, int metadataType,
                                       int& newItemID) {
      assimilated.push_back({relativeDir, sectionLocationId, rootPath, item, hints, metadataType});
      calls.push_back("assimilate " + relativeDir);
      newItemID = -1;
      return onAssimilate ? onAssimilate(db, assimilated.back(), newItemID) : std::shared_ptr<MediaItem>();
    };
    table.destroyMediaItem = [this](const Database& db, int id) { record(db, "destroy", id); };
    table.destroyMediaItemSoftly = [this](const Database& db, int id) { record(db, "destroySoftly", id); };
    table.deleteRelatedItemsOfSection = [this](const Database& db, int id) { record(db, "deleteRelated", id); };
    table.scheduleRefreshForNewItems = [this](const std::shared_ptr<LibrarySection>&, const std::vector<int>& ids) {
      std::string text = "refresh";
      for (int id : ids)
        text += " " + std::to_string(id);
      calls.push_back(text);
    };
    // Nothing is saved here, so no stamp is asked for ahead of a save.
    table.askAheadForNewItems = nullptr;
    m_previous = LibraryHooks::Install(table);
  }
  ~RecordingLibraryHooks() { LibraryHooks::Install(m_previous); }
  RecordingLibraryHooks(const RecordingLibraryHooks&) = delete;
  RecordingLibraryHooks& operator=(const RecordingLibraryHooks&) = delete;

  // Every call as "<operation> <id>" (assimilations as "assimilate <relativeDir>",
  // refreshes as "refresh" and the ids), oldest first.
  std::vector<std::string> calls;
  std::vector<Assimilation> assimilated;
  // What an assimilation gives back (it may set the new item id); none by default.
  std::function<std::shared_ptr<MediaItem>(const Database&, const Assimilation&, int& newItemID)> onAssimilate;
  // Runs at every removal call (after it is recorded), e.g. to fail it.
  std::function<void(const Database&, const std::string& operation, int id)> onRemoval;

private:
  void record(const Database& db, const std::string& operation, int id)
  {
    calls.push_back(operation + " " + std::to_string(id));
    if (onRemoval)
      onRemoval(db, operation, id);
  }

  LibraryHooks::Table m_previous;
};
} // namespace zarn_test
