#include "Library/AnalysisPipeline/VideoThreadLookahead.h"

#include <algorithm>
#include <exception>

#include <soci/soci.h>

#include "ExtraDataMap.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Server/ChangestampAllocator.h"
#include "MetadataType.h"

namespace
{
// How many of the thread's next tasks have the stamps of their first saves
// asked for ahead: with two, each is asked for a whole video's analysis
// earlier than the one before it would, so that a slow answer from the
// server is in before the save.
constexpr std::size_t kTasksAsked = 2;
} // namespace

void VideoThreadLookahead::scheduled(int mediaItemId)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scheduled.push_back(mediaItemId);
}

void VideoThreadLookahead::taskBegins(int mediaItemId)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto mine = std::find(m_scheduled.begin(), m_scheduled.end(), mediaItemId);
    if (mine != m_scheduled.end())
      m_scheduled.erase(mine);
  }
  // A pool's thread that stayed idle too long has left, and its successor
  // holds none of the stamps asked for on it: what was asked for, and the
  // files opened for it, start again.
  if (m_thread != std::this_thread::get_id())
  {
    m_asked.clear();
    m_inspectors.stop();
    m_thread = std::this_thread::get_id();
  }
}

void VideoThreadLookahead::end()
{
  m_inspectors.stop();
}

std::optional<std::shared_ptr<MediaInspector>> VideoThreadLookahead::takeInspector(int metadataType,
                                                                                  const std::string& file)
{
  return m_inspectors.take(metadataType, file);
}

std::vector<int> VideoThreadLookahead::upcoming(std::size_t count)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::size_t n = std::min(count, m_scheduled.size());
  return std::vector<int>(m_scheduled.begin(), m_scheduled.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<VideoThreadLookahead::NextTask> VideoThreadLookahead::ReadNextTask(const Database& db, int mediaItemId)
{
  std::string extraData, thumb, file;
  soci::indicator extraInd = soci::i_null, thumbInd = soci::i_null, typeInd = soci::i_null, fileInd = soci::i_null;
  int metadataType = -1;
  try
  {
    *db.get() << "select metadata_items.extra_data, metadata_items.user_thumb_url, metadata_items.metadata_type, "
                 "media_parts.file from media_items join metadata_items on "
                 "metadata_items.id=media_items.metadata_item_id join media_parts on "
                 "media_parts.media_item_id=media_items.id where media_items.id=? order by media_parts.id limit 1",
        soci::use(mediaItemId), soci::into(extraData, extraInd), soci::into(thumb, thumbInd),
        soci::into(metadataType, typeInd), soci::into(file, fileInd);
  }
  catch (const std::exception&)
  {
    return std::nullopt;
  }
  if (!db.get()->got_data() || typeInd != soci::i_ok || fileInd != soci::i_ok)
    return std::nullopt;
  NextTask next;
  ExtraDataMap extra;
  next.movesFirstScanDate = extraInd == soci::i_ok && extra.load(extraData) && MediaItem::HasFirstScanDate(extra);
  next.savesImages = metadataType != METADATA_TRACK && metadataType != METADATA_PHOTO &&
                     (thumbInd != soci::i_ok || thumb.empty()) && MediaItem::CanBePrimary(file);
  next.metadataType = metadataType;
  next.firstFile = file;
  return next;
}

void VideoThreadLookahead::analysisBegins(const Database& db, const MediaItem& media, bool savesImages)
{
  AnalysisLookahead::analysisBegins(db, media, savesImages);
  // This task and any before it (a task that ended before its analysis) are
  // done with.
  auto mine = std::find_if(m_asked.begin(), m_asked.end(), [&](const auto& task) { return task.first == media.id; });
  if (mine != m_asked.end())
    m_asked.erase(m_asked.begin(), mine + 1);
  const std::vector<int> next = upcoming(kTasksAsked);
  // Those asked for must be the queue's first: otherwise the queue changed,
  // and their stamps serve the saves that come, in order, as they would.
  bool inOrder = m_asked.size() <= next.size();
  for (std::size_t i = 0; inOrder && i < m_asked.size(); ++i)
    inOrder = m_asked[i].first == next[i];
  if (!inOrder)
    m_asked.clear();
  for (std::size_t i = m_asked.size(); inOrder && i < next.size(); ++i)
  {
    ChangestampAllocator::AskForALaterSave();
    std::optional<NextTask> task = ReadNextTask(db, next[i]);
    if (task && task->movesFirstScanDate)
      ChangestampAllocator::AskForALaterSave();
    if (task && task->savesImages)
      ChangestampAllocator::AskForALaterSave();
    m_asked.emplace_back(next[i], std::move(task));
  }
  // The next task (the list's first, which is the queue's) has its first
  // file opened on a helper, beside this item's work, and right after this
  // item's own file when that was opened ahead too.
  if (!m_asked.empty() && m_asked.front().second)
    m_inspectors.offer(m_asked.front().second->metadataType, m_asked.front().second->firstFile);
}
