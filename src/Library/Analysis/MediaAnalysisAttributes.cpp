/*
 * Builds one shared table of attribute names for four levels: item, media, part and stream. The
 * constructor passes each level's entries through Fill, which puts every name into that level's
 * set and only the names with an extra-data type into its map, so the keys of a map are a subset
 * of the matching set. Get hands out the single instance by const reference, and the tables are
 * complete before the first caller sees them.
 */
#include "Library/Analysis/MediaAnalysisAttributes.h"

#include <initializer_list>
#include <utility>

namespace
{
// A name without an extra-data type is kept in a field of the record itself.
const int kField = -1;

typedef std::pair<const char*, int> Entry;

void Fill(std::initializer_list<Entry> entries, MediaAnalysisAttributes::NameSet& names,
          MediaAnalysisAttributes::TypeMap& types)
{
  for (const Entry& entry : entries)
  {
    names.insert(entry.first);
    // Only typed names reach the map, so kField must stay different from every ExtraData::Type
    // value. On the media level "height" with kField goes into the set alone, while "protocol"
    // with String goes into both. If a name stood twice in a list, the set would keep one copy and
    // the map the last type given.
    if (entry.second != kField)
      types[entry.first] = static_cast<ExtraData::Type>(entry.second);
  }
}
} // namespace

const MediaAnalysisAttributes& MediaAnalysisAttributes::Get()
{
  static const MediaAnalysisAttributes s_attributes;
  return s_attributes;
}

MediaAnalysisAttributes::MediaAnalysisAttributes()
{
  using namespace ExtraData;

  Fill({{"chapterSource", String}, {"duration", kField}}, m_itemAttr, m_itemExtraDataAttr);

  Fill({{"aspectRatio", kField},
        {"audioChannels", kField},
        {"audioCodec", kField},
        {"bitrate", kField},
        {"container", kField},
        {"displayOffset", kField},
        {"duration", kField},
        {"has64bitOffsets", Bool},
        {"height", kField},
        {"optimizedForStreaming", kField},
        {"protocol", String},
        {"size", kField},
        {"videoCodec", kField},
        {"videoFrameRate", kField},
        {"videoResolution", kField},
        {"width", kField}},
       m_mediaAttr, m_mediaExtraDataAttr);

  // The same name can be kept differently per level, so it has to be looked up in the map of its
  // own level: "container" is a field of a media item but a String here, and "duration" is a field
  // here but an Int for a stream.
  Fill({{"bitrate", kField},
        {"container", String},
        {"protocol", String},
        {"duration", kField},
        {"has64bitOffsets", Bool},
        {"hasChapterAudioStream", Bool},
        {"hasChapterTextStream", Bool},
        {"hasChapterVideoStream", Bool},
        {"height", kField},
        {"optimizedForStreaming", Bool},
        {"orientation", Int},
        {"packetLength", Int},
        {"size", kField},
        {"timeStamp", Bool},
        {"width", kField}},
       m_partAttr, m_partExtraDataAttr);

  Fill({{"anamorphic", Bool},
        {"audioChannelLayout", String},
        {"bitDepth", Int},
        {"bitrate", kField},
        {"bitrateMode", String},
        {"bvop", Bool},
        {"cabac", Bool},
        {"channels", kField},
        {"chromaSubsampling", String},
        {"pixelFormat", String},
        {"colorRange", String},
        {"codec", kField},
        {"codecID", String},
        {"colorSpace", String},
        {"default", kField},
        {"dialogNorm", Float},
        {"duration", Int},
        {"forced", kField},
        {"format", String},
        {"frameRate", Float},
        {"frameRateMode", String},
        {"gmc", Int},
        {"hasScalingMatrix", Bool},
        {"headerCompression", Bool},
        {"headerStripping", Bool},
        {"height", Int},
        {"index", kField},
        {"language", kField},
        {"languageCode", kField},
        {"level", Int},
        {"orientation", Int},
        {"pixelAspectRatio", String},
        {"profile", String},
        {"qpel", Bool},
        {"refFrames", Int},
        {"samplingRate", Int},
        {"scanType", String},
        {"streamIdentifier", String},
        {"title", String},
        {"width", Int}},
       m_streamAttr, m_streamExtraDataAttr);
}
