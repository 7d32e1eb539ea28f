#pragma once
// The vocabulary of stored media analysis: for each level that analysis writes
// to (metadata item, media item, part, stream) the attribute names it
// produces, and the names that level keeps in its extra data with their types.
// Names carry no namespace; they are stored under "ma".
//
// Built once on the first Get (thread-safe function-local static) and only
// read afterwards, from any thread.

#include <map>
#include <set>
#include <string>

#include "ExtraDataMap.h"

class MediaAnalysisAttributes
{
public:
  typedef std::set<std::string> NameSet;
  typedef std::map<std::string, ExtraData::Type> TypeMap;

  static const MediaAnalysisAttributes& Get();
  ~MediaAnalysisAttributes() = default;

  const NameSet& getItemAttributes() const { return m_itemAttr; }
  const TypeMap& getItemExtraDataAttributes() const { return m_itemExtraDataAttr; }
  const NameSet& getMediaItemAttributes() const { return m_mediaAttr; }
  const TypeMap& getMediaItemExtraDataAttributes() const { return m_mediaExtraDataAttr; }
  const NameSet& getMediaPartAttributes() const { return m_partAttr; }
  const TypeMap& getMediaPartExtraDataAttributes() const { return m_partExtraDataAttr; }
  const NameSet& getMediaStreamAttributes() const { return m_streamAttr; }
  const TypeMap& getMediaStreamExtraDataAttributes() const { return m_streamExtraDataAttr; }

private:
  MediaAnalysisAttributes();
  MediaAnalysisAttributes(const MediaAnalysisAttributes&) = delete;
  MediaAnalysisAttributes& operator=(const MediaAnalysisAttributes&) = delete;

  NameSet m_itemAttr;
  TypeMap m_itemExtraDataAttr;
  NameSet m_mediaAttr;
  TypeMap m_mediaExtraDataAttr;
  NameSet m_partAttr;
  TypeMap m_partExtraDataAttr;
  NameSet m_streamAttr;
  TypeMap m_streamExtraDataAttr;
};
