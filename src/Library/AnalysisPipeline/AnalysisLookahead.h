#pragma once
// What an analysis of media asks for ahead while it inspects the parts, the
// slow step of its work: an answer asked for then comes in meanwhile instead
// of being waited for after it. The analysis (MediaItem::buildMediaBundle)
// says when it begins and ends, and what it is certain to do; whoever runs
// analyses hands it one, and chooses which: the one thread that analyses
// videos one after another also asks for its next tasks
// (VideoThreadLookahead). An analysis handed none asks nothing ahead.
//
// By itself it asks for the stamp of the save that ends an analysis drawing
// the first images of an item without a poster: that save comes whatever the
// inspection finds. A stamp no save took is dropped when the analysis ends.
// One look-ahead serves one thread at a time.

#include <memory>
#include <optional>
#include <string>

#include "Library/Server/ChangestampAllocator.h"

class Database;
class MediaInspector;
class MediaItem;

class AnalysisLookahead
{
public:
  AnalysisLookahead() = default;
  virtual ~AnalysisLookahead() = default;
  AnalysisLookahead(const AnalysisLookahead&) = delete;
  AnalysisLookahead& operator=(const AnalysisLookahead&) = delete;

  // The span of one analysis of media, on the look-ahead given (none: nothing
  // is asked). savesImages: it ends with the save of its metadata item with
  // new images.
  class During
  {
  public:
    During(AnalysisLookahead* lookahead, const Database& db, const MediaItem& media, bool savesImages);
    ~During();
    During(const During&) = delete;
    During& operator=(const During&) = delete;

  private:
    AnalysisLookahead* m_lookahead;
  };

  // The inspector of the file opened ahead for this analysis, to be taken
  // instead of making one (what its making threw is thrown here); nothing
  // when none was: the caller makes it. This one opens nothing ahead.
  virtual std::optional<std::shared_ptr<MediaInspector>> takeInspector(int metadataType, const std::string& file);

protected:
  virtual void analysisBegins(const Database& db, const MediaItem& media, bool savesImages);
  // Whichever way the analysis ended.
  virtual void analysisEnds();

private:
  std::optional<ChangestampAllocator::Prefetch> m_imageSave;
};
