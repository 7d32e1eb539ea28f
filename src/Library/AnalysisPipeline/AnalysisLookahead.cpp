/*
 * Ties the begin and end hooks of an analysis to a scope object, so the end hook also runs when an
 * exception leaves the analysis; with a null look-ahead neither is called.
 */
#include "Library/AnalysisPipeline/AnalysisLookahead.h"

AnalysisLookahead::During::During(AnalysisLookahead* lookahead, const Database& db, const MediaItem& media,
                                  bool savesImages)
  : m_lookahead(lookahead)
{
  if (m_lookahead)
    m_lookahead->analysisBegins(db, media, savesImages);
}

AnalysisLookahead::During::~During()
{
  if (m_lookahead)
    m_lookahead->analysisEnds();
}

void AnalysisLookahead::analysisBegins(const Database&, const MediaItem&, bool savesImages)
{
  if (savesImages)
    m_imageSave.emplace();
}

void AnalysisLookahead::analysisEnds()
{
  // Does nothing if the analysis began without savesImages.
  m_imageSave.reset();
}

std::optional<std::shared_ptr<MediaInspector>> AnalysisLookahead::takeInspector(int, const std::string&)
{
  return std::nullopt;
}
