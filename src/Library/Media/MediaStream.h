#pragma once
// One stream of a media file (a video, audio, subtitle or lyric stream), one
// row of media_streams. A stream lives inside its part's file (an embedded
// stream, found by analysis) or in a file of its own (a sidecar subtitle or
// lyric file, index -1).
//
// A stream is a plain record used by one thread at a time; its persistence
// opens no transaction of its own, callers group stream saves in theirs.

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"
#include "MediaStreamType.h"
#include "ZarnClient/ZarnFwd.h"

class Database;
class MediaStream;

typedef std::shared_ptr<MediaStream> MediaStreamPtr;

struct StreamLocation
{
  enum Enum
  {
    Embedded = 0,
    Sidecar = 1,
    Segmented = 2
  };
};

// The stream's extra data; the owner pointer lets its serialisation read the
// stream's type and index. Not owned, and only set right before serialising.
class MediaStreamExtraDataMap : public ExtraDataMap
{
public:
  MediaStreamExtraDataMap() = default;
  MediaStreamExtraDataMap(const MediaStreamExtraDataMap&) = default;
  MediaStreamExtraDataMap& operator=(const MediaStreamExtraDataMap&) = default;
  ~MediaStreamExtraDataMap() override = default;

  void setContext(MediaStream* stream) { m_stream = stream; }
  MediaStream* getContext() const { return m_stream; }

  // The stream attributes of the analysis with their types.
  const std::map<std::string, ExtraData::Type>& getAttributeTypeMap() const override;
  // Leaves out an unknown width or height, the analysis codec of an embedded
  // subtitle, and the bandwidth figures unless the request asks for them.
  bool shouldSerializeAttribute(const SerializationFormatterPtr& formatter, const std::string& name,
                                const std::string& value) const override;

private:
  MediaStream* m_stream = nullptr;
};

class MediaStream : public MediaObject
{
public:
  MediaStream();
  MediaStream(const MediaStream&) = default;
  MediaStream& operator=(const MediaStream&) = default;
  ~MediaStream() override;

  std::string className() const override;
  // The "Stream" element's attributes: the stream's own fields, then its
  // extra data as the request may see it.
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // The 16 columns as select-list terms under their "media_streams_" aliases,
  // for the queries that join streams to their parts.
  static const char* SelectColumns();

  // Nothing of the remote stream is read: the result has the initial values.
  static MediaStreamPtr Create(const ZarnStreamPtr& remote);
  // The stream with that row id, or an empty pointer. Database errors are thrown.
  static MediaStreamPtr Find(const Database& db, int id);

  // Inserts the row (id below 1) or updates it; stamps createdAt/updatedAt.
  // An update that finds no row (the stream was destroyed, or its part went)
  // throws instead of silently changing nothing.
  void save(const Database& db);
  // Deletes the row; the record keeps its fields, id included.
  void destroy(const Database& db);

  StreamLocation::Enum location() const;
  // Same content: every stored field except the ids and times, plus selected.
  bool equals(const MediaStreamPtr& other) const;

  int id = -1;
  int index = -1;
  int mediaItemId = -1;
  int mediaPartId = -1;
  MediaStreamType streamTypeId = STREAM_NONE;
  std::string url;
  int urlIndex = -1;
  std::string codec;
  std::string language;
  int channels = -1;
  int bitrate = -1;
  tm createdAt;
  tm updatedAt;
  bool isDefault = false;
  bool isForced = false;
  bool selected = false;
  MediaStreamExtraDataMap extraDataMap;
};

template <>
struct DatabaseRowConversion<MediaStream>
{
  static void Read(const DatabaseRow& row, MediaStream& stream);
  static void Write(DatabaseRowWriter& row, const MediaStream& stream);
};
