#pragma once
// One file of a media item, one row of media_parts, with its streams in memory.
// Its content hash names its media bundle: "Media/localhost/<h>/<rest>.bundle"
// below the application-support folder, whose "Contents" holds what is
// generated for the file (thumbnails, art, chapter images, index files).
//
// A part is used by one thread at a time. Hashing reads at most two 64 KiB
// blocks of the file, whatever its size; bundle folders may be asked for by
// several threads at once (creating an existing folder is harmless).

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "ExtraDataMap.h"
#include "Library/Database/Database.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "Library/Media/MediaStream.h"
#include "MediaObject.h"
#include "MediaStreamType.h"
#include "ZarnClient/ZarnFwd.h"

class Account;
class AnalysisLookahead;
class MediaItem;
class MediaPart;
class MediaPartSetting;
class MetadataItem;
class MediaInspector;
class XmlDocument;

typedef std::shared_ptr<MediaPart> MediaPartPtr;
typedef std::shared_ptr<Account> AccountPtr;
// A codec a client declares it decodes, with its properties ("channels": the
// most channels it takes in that codec), as the request lists them.
typedef std::pair<std::string, std::map<std::string, std::string>> ClientAudioDecoderPair;

class MediaPartExtraDataMap : public ExtraDataMap
{
public:
  MediaPartExtraDataMap() = default;
  MediaPartExtraDataMap(const MediaPartExtraDataMap&) = default;
  MediaPartExtraDataMap& operator=(const MediaPartExtraDataMap&) = default;
  ~MediaPartExtraDataMap() override = default;

  // The part attributes of the analysis with their types.
  const std::map<std::string, ExtraData::Type>& getAttributeTypeMap() const override;
  // The bandwidth figures only when the request asks for them, and no name
  // the element already carries: a stored "key" beside an "at:key" entry
  // would otherwise give the element two "key" attributes, which no XML
  // reader accepts.
  bool shouldSerializeAttribute(const SerializationFormatterPtr& formatter, const std::string& name,
                                const std::string& value) const override;

  // The names written before the extra data; not owned, set only while the
  // part writes its element (null: none).
  void setWrittenNames(const std::set<std::string>* names) { m_writtenNames = names; }

private:
  const std::set<std::string>* m_writtenNames = nullptr;
};

class MediaPart : public MediaObject
{
public:
  MediaPart(const boost::filesystem::path& relativePath, const std::string& file);
  // Copies share the stream objects, the setting and the owning-item pointer.
  MediaPart(const MediaPart&) = default;
  MediaPart& operator=(const MediaPart&) = default;
  ~MediaPart() override;

  // "Part".
  std::string className() const override;
  // The whole "Part" element: the part's own doSerialize opens and closes it.
  void serialize(const SerializationFormatterPtr& formatter) override;
  // Stored attributes, the computed ones (id, key, duration, file, size), the
  // extra data, then the streams: one stream is written selected as it is;
  // two or more get the account's automatic choice and the stream order.
  // Marks the chosen streams selected and may create the part's setting, so
  // a part is serialised on one thread at a time.
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // "/library/parts/<id>/<updatedAt seconds>/<name>", or with a sync client
  // "/sync/<client>/library/parts/<id>/<name>". The time is the part's own.
  std::string computeKey(int mediaPartID, const std::string& file, const ExtraDataMap& extraDataMap,
                         const std::string& syncClientIdentifier) const;
  // The key's last segment: "file" with the file's extension (or the one of
  // the container "ma:container" for a part without a file), except a disc's
  // "VIDEO_TS.IFO", which keeps its own name; a stream link (".strm") has none.
  static std::string ComputeKeyFilename(const std::string& file, const ExtraDataMap& extraDataMap);

  // Automatic stream choice for the requesting account and client. Fills the
  // part's in-memory setting (created when missing) where it names no stream
  // yet (-1); a choice already made, 0 included, stays. Nothing is saved.
  // A missing account chooses nothing. Database errors are thrown.
  void autoselectStreams(HttpRequest& req, bool quiet);
  // The audio stream for the account's language (when it chooses audio by
  // language) with the most channels the client would receive; ties keep the
  // earlier stream. foundAudioMatch tells whether a stream had the language.
  MediaStreamPtr pickBestAudioStream(const AccountPtr& account,
                                     const std::vector<ClientAudioDecoderPair>& audioDecoderMap,
                                     bool& foundAudioMatch, bool quiet);
  // The subtitle stream the account's subtitle mode asks for, or empty.
  MediaStreamPtr pickBestSubtitleStream(const AccountPtr& account, bool foundAudioMatch,
                                        const MediaStreamPtr& selectedAudioStream);

  // The 13 columns as select-list terms under their "media_parts_" aliases,
  // for the queries that join parts to their media items.
  static const char* SelectColumns();

  // Nothing of the remote part is read.
  static MediaPartPtr Create(const ZarnPartPtr& remote);
  // The part with its streams, or empty. Database errors are thrown.
  static MediaPartPtr Find(const Database& db, int id);
  // The part without its streams, or empty.
  static MediaPartPtr FindWithoutStreams(const Database& db, int id);
  // The first part with that hash, without streams, or empty.
  static MediaPartPtr FindByHash(const Database& db, const std::string& hash);
  // A stored part of the section (through its folder) of otherPart's size and
  // another id: the part tryFirstId when it still is one, else the first.
  static MediaPartPtr FindMatchBySize(const Database& db, int librarySectionID, const MediaPartPtr& otherPart,
                                      int tryFirstId = -1);
  // As FindMatchBySize, by hash, among media items with that display offset.
  static MediaPartPtr FindMatchByHash(const Database& db, int librarySectionID, const MediaPartPtr& otherPart,
                                      int displayOffset);
  // Every such part, oldest first, without streams: files of the same content
  // may be stored more than once.
  static std::vector<MediaPartPtr> FindMatchesByHash(const Database& db, int librarySectionID,
                                                     const MediaPartPtr& otherPart, int displayOffset);
  // What matching needs of one such part: a scan of many copies of one
  // content reads every earlier copy for each new one, so only these three
  // columns are read, into typed fields.
  struct HashMatch
  {
    int id = -1;
    int mediaItemId = -1;
    std::string file;
  };
  // The parts FindMatchesByHash returns, in the same order, as HashMatch rows;
  // with afterID only those whose id is greater.
  static std::vector<HashMatch> FindHashMatches(const Database& db, int librarySectionID,
                                                const MediaPartPtr& otherPart, int displayOffset, int afterID = 0);

  // Inserts (computing missing hashes first) or updates the row; streams are
  // not saved here. An update that finds no row throws.
  void save(const Database& db);
  // Deletes the row with its settings and streams in one transaction.
  void destroy(const Database& db);
  // Marks the part deleted (once); resuscitate clears the mark.
  void destroyGently(const Database& db);
  void resuscitate(const Database& db);

  // Hashes of a file or URL: content hash (40 hex digits) and OpenSubtitles
  // hash. Never throws: a failure is logged and leaves both as they were.
  static void ComputeHashes(const std::string& file, std::string& hash, std::string& openSubtitleHash);
  void computeHashes();

  // "<h>/<rest>" of the hash; empty without a hash.
  std::string hashToPath() const;
  // The bundle folder of a hash (creating "Media/localhost/<h>", not the bundle).
  static boost::filesystem::path GetBundlePath(const std::string& hash);
  boost::filesystem::path getBundlePath() const;
  // The bundle's "Contents" folder, created on demand; empty without a hash.
  boost::filesystem::path getMediaPath() const;

  // The id of the directories row of the file's folder (relative to its
  // location root) in that section, made with its missing ancestors. The
  // part itself is neither changed nor saved. Database errors are thrown.
  int createDirectories(const Database& db, int librarySectionID) const;
  // The id of that row when it exists, -1 otherwise; nothing is written.
  int findDirectory(const Database& db, int librarySectionID) const;

  // Stream queries: the part's own stream objects, in list order.
  std::vector<MediaStreamPtr> getStreams(MediaStreamType type) const;
  MediaStreamPtr getStream(int streamID) const;
  std::vector<MediaStreamPtr> getEmbeddedStreams() const;
  std::vector<MediaStreamPtr> getSidecarStreams(MediaStreamType type) const;
  std::vector<MediaStreamPtr> getLanguageStreams(MediaStreamType type, const std::string& language) const;

  bool hasPremiumLyricStream() const;
  bool hasLocalLyricStream() const;

  bool exists() const;

  // Merging a new set of streams of one location into the stored ones.
  int findMatchingStreamIndex(const MediaStreamPtr& stream) const;
  int findMatchingStreamID(const MediaStreamPtr& stream) const;
  void integrateNewStreams(StreamLocation::Enum location, std::vector<MediaStreamPtr>& newStreams,
                           std::vector<MediaStreamPtr>& saveStreams, std::vector<MediaStreamPtr>& deleteStreams);
  void commitStreamChanges(const Database& db, const std::vector<MediaStreamPtr>& saveStreams,
                           const std::vector<MediaStreamPtr>& deleteStreams);
  void saveStreamSelections(const Database& db, std::vector<std::shared_ptr<MediaPartSetting>>& settings);
  void restoreStreamSelections(const Database& db, const std::vector<std::shared_ptr<MediaPartSetting>>& settings);
  // Sidecar streams: the bundle's subtitle list and the lyrics in metadata
  // (a document holding the track, or null).
  void loadFromBundle(const Database& db, const std::shared_ptr<MetadataItem>& item, const XmlDocument* metadata);
  void loadFromBundle(const Database& db, std::vector<MediaStreamPtr>& newStreams);

  int id = -1;
  int mediaItemId = -1;
  int directoryId = -1;
  std::string hash;
  std::string openSubtitleHash;
  std::string file;
  int index = 0;
  int64_t size = 0;
  int width = 0;
  int height = 0;
  int bitrate = 0;
  int duration = -1;
  float displayAspectRatio = 0;
  std::string format;
  std::string audioCodec;
  std::string videoCodec;
  MediaPartExtraDataMap extraDataMap;
  int audioChannels = 0;
  float fps = 0;
  tm createdAt;
  tm updatedAt;
  tm deletedAt;
  std::vector<MediaStreamPtr> mediaStreams;
  std::shared_ptr<MediaPartSetting> mediaPartSetting;
  MediaItem* mediaItem = nullptr;
  std::map<unsigned, unsigned> chapterStreamIds;
  std::list<std::tuple<std::string, std::string, int>> chapters;
  std::string syncClientIdentifier;
  boost::filesystem::path relativePath;

private:
  bool m_keepInspector = false;
  std::shared_ptr<MediaInspector> m_keptInspector;
  int m_keptInspectorType = -1;

  bool hasLyricStreamFrom(const std::string& provider) const;

  // ===========================================================================
  // The members that the operations define, one section per defining folder:
  // declared here, where the callers of the part look for them, and defined
  // outside the model, which never calls them.
  // ===========================================================================
  // ===== Library/AnalysisPipeline/ ===========================================
public:
  // Whether the program analyses this file: never disc structures, disc
  // images and stream links (.ifo, .bup, .iso, .img, .strm, any case).
  bool shouldAnalyze() const;
  // Size and file times from the file system alone; a missing file changes nothing.
  void turboAnalyze();
  // The same, with the file's date hints when the metadata type is known;
  // false when the file is missing or could not be examined.
  bool turboAnalyzeAndExtractHints(int metadataType, std::map<std::string, std::string>& hints);
  // Appends the embedded streams found to streams, leaving mediaStreams as it
  // was; a failed analysis hands back nothing, so nothing stored changes.
  // After a successful inspection the inspector writes what the file says
  // about the item (chapters, camera tags, dates) to the media's metadata
  // item as stored; a failed one writes nothing there. The file is opened
  // through the look-ahead given, which may have opened it already.
  bool analyze(const Database& db, MediaItem* media, int metadataType, std::vector<MediaStreamPtr>& streams,
               AnalysisLookahead* lookahead = nullptr);
  // While on, a successful analyze keeps its inspector (the file stays open)
  // for the thumbnails drawn next; turning it off closes a kept one.
  void keepInspector(bool keep);
  void removeEmbeddedStreams(std::vector<MediaStreamPtr>& embeddedStreams);
  // Draws a still of the file into outFile, moving on by increment percent
  // while the frame is too dark; the brightness written, or -1 for none.
  // The inspector of the last analysis is used when one is kept for the
  // same metadata type (keepInspector), so the file is opened once.
  int generateThumbnail(int metadataType, const std::string& outFile, double percent, int maxWidth, int maxHeight,
                        bool forceAspectRatio, bool rotate, int maxTries, double increment);
  int generateThumbnail(const std::shared_ptr<MediaInspector>& inspector, const std::string& outFile, double percent,
                        int maxWidth, int maxHeight, bool forceAspectRatio, bool rotate, int maxTries,
                        double increment);
  // Whether the index file is on disk; a part without a hash has none.
  bool indexFileExists() const;

  // Deep analysis (the whole file read for bandwidth needs and groups of
  // pictures). needsDeepAnalysis may repair and save the part's record;
  // with checkFiles a missing group-of-pictures file of a video stream makes
  // it needed. deepMediaAnalysis is false only when a needed run failed.
  bool needsDeepAnalysis(const Database& db, int metadataType, bool force, bool checkFiles);
  bool deepMediaAnalysis(const Database& db, int metadataType, bool force);

  // The index-frame file and its record (namespace "mi"). needsBuildIndexFile
  // may bring the record in line with the disk and save it; buildIndexFile is
  // false only for a part without video (the outcome is in the record).
  bool needsBuildIndexFile(const Database& db);
  bool buildIndexFile(const Database& db, bool force, int maxWidth, int maxHeight, int secondsBetweenFrames);
  bool deleteIndexFile(const Database& db);
  // Empty for a part without a hash (no bundle).
  std::string computeIndexFilePath(const std::string& indexName) const;

private:
  // The inspector's addAnalysisToMetadata on the stored item (none when it
  // is gone). False, logged, when writing to it failed.
  bool addAnalysisToItem(const Database& db, MediaInspector& inspector, int metadataItemId) const;
};

// The most channels the client takes in any codec it declares; 2 when it
// declares none.
int GetMaximumTranscodeChannelCount(const std::vector<ClientAudioDecoderPair>& audioDecoderMap);
// The stream's channels as the client would receive them; 0 for a stream
// without channels.
int GetCappedChannelCount(const MediaStreamPtr& stream, const std::vector<ClientAudioDecoderPair>& audioDecoderMap,
                          int maxTranscodeChannels);
// The order in which a part lists its streams: by type, embedded before
// sidecar, by stream identifier, then by index (embedded) or file name
// (sidecar; lyrics of the local agent and timed lyrics first). A strict weak
// ordering for any list, so sorting never leaves the list; empty pointers go
// last.
bool CompareStreams(const MediaStreamPtr& first, const MediaStreamPtr& second);

// The loaders' empty part: an empty relative path and file.
template <>
struct DatabaseRecord<MediaPart>
{
  static std::shared_ptr<MediaPart> MakeEmpty() { return std::make_shared<MediaPart>("", ""); }
};

template <>
struct DatabaseRowConversion<MediaPart>
{
  static void Read(const DatabaseRow& row, MediaPart& part);
  static void Write(DatabaseRowWriter& row, const MediaPart& part);
};
