#pragma once
// Stands in for what the walk does with what its scanners find: records every
// assimilation and refresh in order, and gives back what onAssimilate says
// (nothing by default). A test hands it to the walk (or the section scan, or
// a scanner) where the program hands its own WalkFiling.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/Scanner/WalkFiling.h"

namespace zarn_test
{
class RecordingWalkFiling : public WalkFiling
{
public:
  struct Assimilation
  {
    std::string relativeDir;
    std::shared_ptr<MediaItem> item;
    std::map<std::string, std::string> hints;
    int metadataType = -1;
  };

  std::shared_ptr<MediaItem> assimilate(const Database& db, const std::shared_ptr<LibrarySection>&,
                                        const std::string& relativeDir, const std::shared_ptr<MediaItem>& item,
                                        const std::map<std::string, std::string>& hints, int metadataType,
                                        int& newItemID) override
  {
    assimilated.push_back({relativeDir, item, hints, metadataType});
    calls.push_back("assimilate " + relativeDir);
    newItemID = -1;
    return onAssimilate ? onAssimilate(db, assimilated.back(), newItemID) : std::shared_ptr<MediaItem>();
  }

  void scheduleRefreshForNewItems(const std::shared_ptr<LibrarySection>&, const std::vector<int>& ids) override
  {
    std::string text = "refresh";
    for (int id : ids)
      text += " " + std::to_string(id);
    calls.push_back(text);
    if (onRefresh)
      onRefresh(ids);
  }

  // Nothing is saved here, so no stamp is asked for ahead of a save.
  std::unique_ptr<ChangestampAllocator::Lookahead> askAheadForNewItems() override { return nullptr; }

  // Every call as "assimilate <relativeDir>" or "refresh" and the ids, oldest first.
  std::vector<std::string> calls;
  std::vector<Assimilation> assimilated;
  // What an assimilation gives back (it may set the new item id); none by default.
  std::function<std::shared_ptr<MediaItem>(const Database&, const Assimilation&, int& newItemID)> onAssimilate;
  // Runs at every refresh asked for, once it is recorded.
  std::function<void(const std::vector<int>& ids)> onRefresh;
};
} // namespace zarn_test
