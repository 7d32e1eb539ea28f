#pragma once
// The library's central record: one row of metadata_items (a movie, show,
// season, episode, artist, album, track, photo, photo album, clip ...) with what
// the finders attach to it in memory: its media items, its tags by type, the
// requesting account's setting and columns of its parent and grandparent rows.
//
// Items are held by MetadataItemPtr; an empty pointer means "no item". Every
// finder returns new objects of this base class, never of the type classes
// (Movie, Episode ...), whatever the row's metadata type.
//
// An item object belongs to the thread that changes it; nothing here locks it.
// The field dictionary and the column-type table are process-wide, filled once
// under their own locks and read without one afterwards.
//
// Writes: save() inserts or rewrites the whole row with a change stamp taken
// from the running server before its transaction begins; without the server
// nothing is written. saveFields() writes named columns without a stamp.
//
// It is the target of media analysis (MetadataAnalysisTarget): after a part's
// inspection the media model loads the part's item and the inspector writes
// its chapters, camera tags and capture date through that interface.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Analysis/MetadataAnalysisTarget.h"
#include "Library/Database/DbType.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"
#include "MetadataType.h"

class Database;
class SqliteCachedStatement;
class LibrarySection;
class FolderMovieIndex;
class MediaContainer;
class MediaElement;
class MetadataMatch;
class QueryEmitter;
class ZarnItem;
class MediaItem;
class MetadataItem;
class MetadataItemSetting;
class Tag;
class Tagging;
class TagTagging;
class XmlDocument;
class XmlNode;
struct HttpRequest;

namespace boost
{
namespace filesystem
{
class path;
}
} // namespace boost

namespace soci
{
class row;
class statement;
class values;
} // namespace soci

typedef std::shared_ptr<MetadataItem> MetadataItemPtr;
typedef std::shared_ptr<MediaItem> MediaItemPtr;
typedef std::shared_ptr<MetadataItemSetting> MetadataItemSettingPtr;
typedef std::shared_ptr<Tag> TagPtr;
typedef std::shared_ptr<MediaElement> MediaElementPtr;
typedef std::shared_ptr<MetadataMatch> MetadataMatchPtr;
typedef std::shared_ptr<ZarnItem> ZarnItemPtr;
// The query language lies above the item: its handle is named here, the same
// alias as its own header gives, so that this header need not include it.
using QueryEmitterPtr = std::shared_ptr<QueryEmitter>;

class MetadataItem : public MediaObject, public MetadataAnalysisTarget
{
public:
  // The number of an item field. Its names are those of query strings, filters
  // and sort keys; its numbers are stored in the "lockedFields" user field, so
  // they never change. Tag fields without an enumerator (41, 200-207, 300, 305,
  // 307-310) equal their tag type and are named by it (TagType.h).
  enum MetadataField : int32_t
  {
    INVALID = -1,
    TITLE = 1,
    TITLE_SORT = 2,
    ORIGINAL_TITLE = 3,
    STUDIO = 4,
    RATING = 5,
    TAGLINE = 6,
    SUMMARY = 7,
    CONTENT_RATING = 8,
    GRAPHIC_THUMB = 9,
    GRAPHIC_ART = 10,
    GRAPHIC_BANNER = 11,
    MUSIC_THEME = 12,
    ORIGINALLY_AVAILABLE_AT = 13,
    YEAR = 14,
    TAG_GENRES = 15,
    TAG_COLLECTIONS = 16,
    TAG_DIRECTORS = 17,
    TAG_WRITERS = 18,
    TAG_ACTORS = 19,
    TAG_TAGS = 20,
    DURATION = 21,
    TAG_BOOKMARKS = 22,
    TAG_PRODUCERS = 23,
    TAG_COUNTRIES = 24,
    INDEX = 25,
    PARENT = 26,
    ABSOLUTE_INDEX = 27,
    TAG_REVIEWS = 28,
    TAG_CHAPTERS = 28,
    TAG_LABELS = 29,
    AUDIENCE_RATING = 30,
    RATING_COUNT = 31,
    GUID = 32,
    TAG_VERSION_BACKGROUND_PROCESSING_TARGETS = 42,
    USER_FIELDS = 43,
    TYPE = 90,
    ID = 91,
    ADDED_AT = 100,
    CREATED_AT = 101,
    UPDATED_AT = 102,
    SETTING_VIEW_COUNT = 1000,
    SETTING_LAST_VIEWED_AT = 1001,
    SETTING_USER_RATING = 1002,
    SETTING_UNVIEWED_LEAF_COUNT = 1003,
    SETTING_UNWATCHED = 1004,
    SETTING_UNWATCHED_LEAVES = 1005,
    SETTING_VIEWED_LEAF_COUNT = 1006,
    SETTING_VIEW_OFFSET = 1007,
    SETTING_SKIP_COUNT = 1008,
    SETTING_LAST_SKIPPED_AT = 1009,
    SETTING_UPDATED_AT = 1010,
    SETTING_VIEWED_OR_IN_PROGRESS_LEAF_COUNT = 1011,
    UNMATCHED = 1050,
    MEDIA_COUNT = 1051,
    DUPLICATE = 1052,
    RANDOM = 1053,
    PARENT_INDEX = 1054,
    DECADE = 1055,
    MEDIA_COUNT_WITHOUT_PROXIES = 1056,
    MEDIA_WIDTH = 1100,
    MEDIA_HEIGHT = 1101,
    MEDIA_SIZE = 1102,
    MEDIA_CONTAINER = 1103,
    MEDIA_VIDEO_CODEC = 1104,
    MEDIA_AUDIO_CODEC = 1105,
    MEDIA_AUDIO_CHANNELS = 1106,
    MEDIA_BITRATE = 1107,
    MEDIA_RESOLUTION = 1108,
    MEDIA_BEGINS_AT = 1109,
    MEDIA_ENDS_AT = 1110,
    MEDIA_ANALYSIS_VERSION = 1111,
    TAGGING_CREATED_AT = 1120,
    TAGGING_INDEX = 1121,
    TAG_TYPE = 1130,
    MEDIA_PART_FILE = 1150,
    MEDIA_STREAM_SUBTITLE_LANGUAGE = 1200,
    MEDIA_STREAM_AUDIO_LANGUAGE = 1201,
    LIBRARY_SECTION_AGENT = 1300,
    PLAYLIST_ACCOUNT = 1400,
    PLAYLIST_ID = 1401,
    PLAYLIST_ORDER = 1402,
    EXTRA_TYPE = 1500
  };

  // Whether the decoded user fields reflect userFields.
  enum ParameterState : int32_t
  {
    UNINITIALIZED = 0,
    CLEAN = 1,
    DIRTY = 2
  };

  // The two-way map between fields and their names (a Boost.Bimap, defined in
  // Library/MetadataItem/MetadataFieldDictionary.h so that this header stays light).
  class dictionary;

  MetadataItem(int librarySectionID = -1, int metadataType = -1, const MediaItemPtr& mediaItem = MediaItemPtr());
  MetadataItem(const MetadataItem&) = default;
  MetadataItem& operator=(const MetadataItem&) = default;
  ~MetadataItem() override;

  // --- Metadata types -------------------------------------------------------
  static std::string GetType(int metadataType);
  static int ParseType(const std::string& metadataType);
  static std::string GetClassName(int type);
  static bool IsLeafType(int type);
  static int GetLeafType(int theType);
  static int GetChildType(int parentType);
  // A new, unsaved object of the type's class (Movie, Episode, Track, Clip,
  // Photo); an empty pointer for every other type.
  static MetadataItemPtr Create(int metadataType);

  // --- Virtual operations ---------------------------------------------------
  std::string className() const override;
  bool allowSerializerToSetClassName() const override;
  // The item's element; the tags it was loaded with follow as children
  // (MetadataItemTagElements.cpp).
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;
  // Writes the loaded tags of the types a reply names ("Genre", "Role",
  // "Chapter", ...), each with its tagging, one run of siblings per type in
  // ascending type order, except the element names the request excludes.
  // hasTagElements: whether serializeTagElements would write anything.
  bool hasTagElements(const HttpRequest& req) const;
  void serializeTagElements(const SerializationFormatterPtr& formatter);
  // Takes the scanner's hints into the item in memory; saves nothing.
  virtual void syncWithHints(const std::map<std::string, std::string>& hints);
  // Has the running server's agents search for the item, adopts the best
  // candidate's identity from score 80 up and asks them for its metadata; a
  // photo takes its own road instead (the operations' ItemRefresh, reached
  // through LibraryHooks). True when an update request was attempted or a
  // photo went to automatic tagging.
  virtual bool refreshMetadata(const Database& db, const std::string& agent, const std::string& language,
                               bool force, bool synchronous);
  // Inserts (id below 1) or rewrites the row. Throws when no change stamp can
  // be had (nothing written) or the database fails (rolled back; the item's
  // id, guid, hash and stamps are as they were before the call).
  void save(const Database& db) override;
  // Writes only the named metadata_items columns, without a change stamp;
  // names that are no writable column are refused before anything is written.
  virtual void saveFields(const Database& db, int numFields, ...);
  void saveFields(const Database& db, const std::vector<std::string>& columns);
  // Takes in the item's metadata bundle: dir is the bundle folder relative
  // to "Metadata" ("Movies/a/3f....bundle"). The type's reader sets fields,
  // images and tags (movies, shows with their seasons and episodes, episodes,
  // artists, albums with their tracks), the item is saved (albums and
  // episodes by their readers) and announced idle. A reader's failure is
  // logged; the item keeps what was saved before it.
  virtual void load(const Database& db, const std::string& dir);
  // The bundle folder of the item relative to "Metadata", as load takes it.
  std::string getMetadataBundleFolder(const Database& db) const;
  virtual std::string getTitle() const;

  // --- Saving ---------------------------------------------------------------
  void markUpdatedAndSave(const Database& db, bool changed);
  void reload(const Database& db, bool fullData, bool completeData, int accountId);
  static void FlushQueryCache();
  bool notifyCacheOfChange(const Database& db, int oldID, bool copy);
  bool notifyCacheOfChange(const std::string& noun, int oldID, const std::string& oldValue, const tm& oldTime,
                           const std::string& newValue, const tm& newTime, int width, int height, bool copy);
  static std::string MediaUrl(int id, const std::string& verb, const std::string& value, const tm& addedAt,
                              const tm& updatedAt, const std::string& prefix);

  // --- GUID helpers ---------------------------------------------------------
  static bool IsProvisional(const std::string& guid);
  bool isProvisional() const;
  std::string buildProvisionalGuid() const;
  static bool IsPersonalMedia(const std::string& guid);
  bool isPersonalMedia() const override;
  std::string getAgent(const std::string& defaultAgent) const;
  std::string getLanguage(const std::string& defaultLang) const;
  // The language of the GUID's "lang=" argument (up to the next "&").
  std::string getLanguage() const;
  // Lower-case hexadecimal SHA-1 of the GUID: the name of the metadata bundle.
  std::string getMetadataBundleHash() const;

  bool getPrefWithFallback(const HttpRequest& req, const std::string& name, bool defaultValue,
                           bool useGrandparent) const;
  int getPrefWithFallback(const HttpRequest& req, const std::string& name, int defaultValue,
                          bool useGrandparent) const;

  // --- Titles and keys ------------------------------------------------------
  std::string getLocalizedTitle(const HttpRequest& req) const;
  static std::string GetSeasonTitle(const HttpRequest& req, int index);
  std::string getFullTitle(const Database& db) const;
  static std::string GetLocalizedPluralType(HttpRequest& req, int metadataType);
  std::string getKey() const;

  // --- Fields and the field dictionary --------------------------------------
  static void CreateMappings();
  static std::string LookupField(MetadataField field);
  static MetadataField LookupField(const std::string& name);
  // The display title of a filter field for a metadata type, translated for
  // the request's locale ("Show Title", "Album Genre", "Track Skips"); empty
  // for a field the type offers no filter for, and for every field of the
  // other types.
  static std::string LookupFieldTitle(int metadataType, const HttpRequest& req, MetadataField field);
  static std::string LookupDatabaseColumnName(MetadataField field);
  static void SetupColumnTypes(const Database& db);
  static bool ValidateValueForDatabase(const Database& db, MetadataField field, std::string& value);
  static bool IsFieldTag(MetadataField field);
  static int FieldToTagType(MetadataField field);
  static MetadataField TagTypeToField(int tagType);

  // --- User fields and locked fields ----------------------------------------
  void decodeUserFields();
  std::string encodeUserFields();
  void decodeFieldsIfNeeded();
  bool isFieldLocked(MetadataField field);
  bool isFieldLocked(const std::string& strField);
  // The same answer without decoding the user fields into the item.
  bool isFieldLocked(int field) const override;
  void setFieldLocked(MetadataField field, bool locked);
  void reconnectPreferences(const Database& db);
  ParameterState parameterState() const { return m_parameterState; }
  const std::map<std::string, std::string>& userParameters() const { return m_userParameters; }

  // --- Row mapping ----------------------------------------------------------
  // The 44 columns with their aliases, with which every item query begins.
  static const std::string& SelectList();
  static tm ParseDate(const std::string& dateString, bool parseTime);
  // Binds the item under the placeholder names ":metadata_items_<column>":
  // the given columns and the id, or all 44 when columns is null.
  static void BindColumns(const MetadataItem& item, soci::values& v, const std::set<std::string>* columns);
  // The item of the first row of a statement that selects the select list's
  // 44 columns first and nothing after, bound and not yet stepped; empty
  // when there is none. The row is read straight off the statement.
  static MetadataItemPtr LoadFirst(SqliteCachedStatement& statement);

  // --- Loading --------------------------------------------------------------
  // While one lives, the rows that the calling thread reads into items come
  // from one statement: the column positions found on its first row serve
  // every later row, instead of a search by name per column and row.
  class RowScope
  {
  public:
    RowScope();
    ~RowScope();
    RowScope(const RowScope&) = delete;
    RowScope& operator=(const RowScope&) = delete;

  private:
    void* m_previous;
  };

  static MetadataItemPtr Find(const Database& db, int id);
  static MetadataItemPtr FindWithFullData(const Database& db, int id, int accountId);
  static MetadataItemPtr FindWithCompleteData(const Database& db, int id, int accountId);
  static void FindWithCompleteData(const Database& db, const std::vector<int>& ids,
                                   std::vector<MetadataItemPtr>& items, int accountId);
  static void FindIn(const Database& db, const std::string& in, int offset, int limit,
                     std::vector<MetadataItemPtr>& items, int& totalCount);
  static MetadataItemPtr FindByGuid(const Database& db, const std::string& guid, int librarySectionID, int otherID,
                                    int otherIndex);
  static std::vector<MetadataItemPtr> FindAllByGuidInSection(const Database& db, int librarySectionID,
                                                             const std::string& guid);
  static MetadataItemPtr FindFirst(const Database& db, int typeID, const std::string& condition);
  static int GetMetadataType(const Database& db, int id);
  static std::pair<int, int> GetMetadataAndSectionTypePair(const Database& db, int id);
  int getSectionType(const Database& db) const;
  static int GetLibrarySectionID(const Database& db, int metadataItemID);
  static int GetParentID(const Database& db, int metadataItemID);
  static int GetGrandparentID(const Database& db, int metadataItemID);
  static void GetParentAndLibrarySection(const Database& db, int metadataItemID, int& parentID,
                                         int& librarySectionID);
  static std::string GetGrandparentDataFields();
  static std::string GetFullAncestorDataFields();
  static void Sort(std::vector<int>& ids, const std::vector<int>& idOrder, bool isStrictSubset);
  template <class T>
  static void Sort(std::vector<std::shared_ptr<T>>& items, const std::vector<int>& idOrder);

  // --- Tags -----------------------------------------------------------------
  static void ReadTaggings(const Database& db, const MetadataItemPtr& item, bool includeCounts);

  // --- Writing tags ---------------------------------------------------------
  // Replaces the item's links of one tag type by the list (in its order),
  // unless they are equal already: true when they were rewritten. The list's
  // tag and tagging objects receive their ids, indexes and the tag type. An
  // error rolls the rewrite back whole and is rethrown. Sets the cached text
  // of genres, collections, directors, writers, actors and countries; saves
  // nothing and leaves the in-memory tags map alone.
  bool setTags(const Database& db, int tagType, const std::vector<TagTagging>& tagList);
  // Whether setTags would find the list stored already and leave it (a read,
  // outside any transaction of its own). The list's tagging objects receive
  // their indexes as setTags would give them.
  bool hasTags(const Database& db, int tagType, const std::vector<TagTagging>& tagList) const;
  // Append the stored tags of the type, each holding its tagging.
  void getTags(const Database& db, int tagType, std::vector<TagPtr>& result) const;
  void findTagsByType(const Database& db, int tagType, std::vector<TagPtr>& result) const;
  // Deletes the item's links of the type in the caller's transaction, if any.
  void whackTagsOfType(const Database& db, int tagType);
  // Gives this item every tag type the source item has (account 1's view).
  void cloneTags(const Database& db, int sourceId);
  // By name ignoring case, among the in-memory tags of the tag's type.
  bool hasTag(const TagPtr& tag) const;
  // Both save the item; a removal always locks the tag type's field.
  bool addTag(const Database& db, TagTagging& tagTagging, bool lockField);
  bool removeTag(const Database& db, TagTagging& tagTagging);
  // Replaces the tags that a tag field stands for (TAG_GENRES, TAG_ACTORS,
  // ...), unless the field is locked and not forced. Any other field is
  // refused with a logged error: its number would name some tag type (the
  // title's 1 is the genres'). Marks the user fields dirty when it wrote.
  void setField(const Database& db, MetadataField field, std::vector<TagTagging>& tagList, bool forced);

  // --- Bundle tag loaders (MetadataItemTagLoaders.cpp) -------------------------
  // Each replaces the item's tags of tagType by the nodes that path selects in
  // a bundle document (setTags), unless lockField is locked; true when the
  // tags were rewritten. A list longer than kMaxBundleListEntries is loaded
  // up to that many entries, with a warning.
  static constexpr std::size_t kMaxBundleListEntries = 5000;
  // Plain names: each node's text. relative (may be empty) is the context node.
  bool loadTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType, const std::string& path,
                const std::shared_ptr<XmlNode>& relative);
  // Persons: "name" (else "actor", else the node's text), "role", "photo".
  // A person without a photo keeps the photo it has (setTags).
  bool loadPersonTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType, const std::string& path);
  // Concerts: "title", "date", "venue", "city", "country", "url".
  bool loadConcertTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType,
                       const std::string& path);
  // Reviews: "author", "text", "image", "source", "link".
  bool loadReviewTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType,
                      const std::string& path);

  // --- Fields by number --------------------------------------------------------
  // Text, numbers (%.17g) and times ("%Y-%m-%d %H:%M:%S") of the title,
  // sort title, original title, studio, ratings, tagline, summary, content
  // rating, images, theme, air date and year; any other field is logged and
  // gives "".
  std::string getField(MetadataField field) const;
  // Writes one of those fields, or index or absolute index, from text unless
  // the field is locked and not forced; a number that does not convert throws
  // boost::bad_lexical_cast with the item unchanged. Any other field is logged
  // and stores nothing. Every write that no lock refused marks the user fields
  // dirty.
  void setField(MetadataField field, const std::string& value, bool forced);
  // Whether this item orders strictly before other by the field (texts
  // byte-wise, times in seconds with the null time as -1); false for a
  // per-account or media field either item lacks, and for other fields
  // (logged).
  bool compare(const MetadataItemPtr& other, MetadataField field) const;

  // --- Chapters ---------------------------------------------------------------
  // An item's chapters are its taggings of tagType (9): the tag names the
  // title, the tagging's index numbers them from 1, its offsets are the start
  // and end in milliseconds. "ma" "chapterSource" remembers where the stored
  // ones came from ("agent", "media" or "mixed"; absent when none), and "pv"
  // "chapterImagesStale" says that their start times moved since the chapter
  // images were drawn.
  //
  // The agent's chapters from a bundle document: the nodes of xpath, each
  // with "title", "start_time_offset" and "end_time_offset" children. False
  // for a locked field or no nodes (the stored chapters stay). An offset that
  // is not a decimal integer throws boost::bad_lexical_cast; nothing changes.
  bool loadChapters(const Database& db, XmlDocument& doc, MetadataField lockField, int tagType,
                    const std::string& xpath);
  // Merges chapters of a source ("agent" or "media") with the stored ones:
  // written, mixed (titles of the agent, times of the media), or ignored. True
  // when chapters were rewritten or only the source changed.
  bool importChapters(const Database& db, int tagType, const std::vector<TagTagging>& chapters, std::string source);
  // Writes the chapters (setTags) and marks the chapter images stale when
  // their count or start times changed. Chapters whose times stay keep their
  // images. True when the taggings were rewritten.
  bool setChapters(const Database& db, int tagType, const std::vector<TagTagging>& chapters);

  // --- Target of media analysis (MetadataAnalysisTarget) ----------------------
  std::tm getCreatedAt() const override;
  void setCreatedAt(const std::tm& t) override;
  std::tm getOriginallyAvailableAt() const override;
  void setOriginallyAvailableAt(const std::tm& t) override;
  int getYear() const override;
  void setYear(int value) override;
  ExtraDataMap& getExtraData() override;
  bool importFoundChapters(const Database& db, int tagType, const std::vector<FoundTag>& chapters,
                           const std::string& source) override;
  bool setFoundTags(const Database& db, int tagType, const std::vector<FoundTag>& tags) override;
  bool hasFoundTags(const Database& db, int tagType, const std::vector<FoundTag>& tags) const override;

  // --- Metadata bundle --------------------------------------------------------
  // Names and paths only; nothing is created or checked on disk.
  // The bundle folder ("....bundle" with root, else its "Contents/_combined");
  // baseGUID receives the guid that names it (a season's and an episode's
  // agent guid without their own segments). db is not read.
  std::string getMetadataDirectory(const Database& db, std::string& baseGUID, bool root) const;
  // The item's XML file in the combined folder (subdir and file) and the
  // XPath of one element list; false for an episode whose season is missing.
  bool computeBundleParameters(const Database& db, const std::string& element, boost::filesystem::path& subdir,
                               std::string& file, std::string& xpath) const;
  boost::filesystem::path computeBundlePath(const Database& db) const;
  // The index, or without one (-1) the air date as "%Y-%m-%d".
  std::string getIndexString() const;
  // Drops the last path segments of a url, keeping its query part.
  static std::string StripFromPath(const std::string& url, int numPathsToStrip);
  // Adds a path segment before the url's query part.
  static std::string AppendToPath(const std::string& url, const std::string& addedPath);

  // --- Identity (MetadataItemGuid.cpp) -----------------------------------------
  // Moves every account's settings and views to the new guid and recomputes
  // the hash; true when it changed. Saves nothing: callers save the row in the
  // same transaction.
  bool setGuid(const Database& db, const std::string& newGuid);

  // --- Extras, media-bundle images and remote items -----------------------------
  bool loadExtras(const Database& db, const std::string& dir);
  bool loadExtraList(const Database& db, const std::vector<ZarnItemPtr>& extras);
  // The "media://" reference of the first file of that folder ("Thumbnails",
  // "Art") in the media bundles of the item's parts; empty when none.
  std::string getMediaBundleElement(const std::string& directory);
  // The item as the server describes it to the account; throws when the
  // item's element does not parse.
  ZarnItemPtr toZarnItem(int accountID);
  static MetadataItemPtr Create(const Database& db, const ZarnItemPtr& item, int librarySectionID,
                                int sectionLocationID);
  void loadMetadataFromZarnItem(const Database& db, const ZarnItemPtr& item, int librarySectionID,
                                int sectionLocationID);

  // --- Media elements (MetadataItemMediaElements.cpp) ---------------------------
  void scanMetadataElements(const Database& db, std::vector<MediaElementPtr>& elements, const std::string& element,
                            const std::string& selected);
  // The files of a folder relative to the media bundles' root.
  void scanMediaElements(std::vector<MediaElementPtr>& elements, const std::string& path,
                         const std::string& selected);
  void posters(const Database& db, std::vector<MediaElementPtr>& elements);
  void arts(const Database& db, std::vector<MediaElementPtr>& elements);
  void banners(const Database& db, std::vector<MediaElementPtr>& elements);
  void themes(const Database& db, std::vector<MediaElementPtr>& elements);
  void thumbs(const Database& db, std::vector<MediaElementPtr>& elements);
  void subtitles(const Database& db, std::vector<MediaElementPtr>& elements);
  void getMediaElements(const Database& db, std::vector<MediaElementPtr>& elements, MetadataField field);

  // --- Media references and downloads (MetadataItemMediaReferences.cpp) --------
  enum FileSource : int32_t
  {
    FILE_MEDIA = 0,
    FILE_METADATA = 1,
    FILE_UPLOAD = 2
  };
  static std::string computePathOfMedia(FileSource source, const std::string& directory, const std::string& file);
  // The served address of the reference, which theUrl receives.
  std::string createFileUrl(FileSource source, const std::string& directory, const std::string& file,
                            std::string& theUrl);
  boost::filesystem::path getUploadPath(const Database& db, const std::string& element, bool relative);
  std::string resolveIdReference(const Database& db, const std::string& idReference);
  std::string createUrlFromMediaReference(const Database& db, const std::string& mediaReference,
                                          bool& isCallToAgent);
  std::string createFilePathFromMediaReference(const Database& db, const std::string& mediaReference);
  std::string getExistingFileFromMediaReference(const Database& db, const std::string& mediaReference);
  std::string buildMediaDownloadUrl(const std::string& url) const;
  // Has the server's agents bring a "metadata://" candidate onto the disk;
  // waits on g_mediaDownloadPool with the session given back.
  bool fetchFullMedia(const Database& db, const MediaElementPtr& mediaElement);
  static void downloadMediaTask(const std::string& url, bool* success, double* time,
                                std::condition_variable* condition, std::mutex* mutex, bool* done);
  // Chooses the field's value among the candidates; a locked field keeps its
  // value (a web address may become the local copy of the same image). True
  // when the field changed.
  bool setGraphic(const Database& db, const std::vector<MediaElementPtr>& mediaList, MetadataField fieldName,
                  std::string& field);

  // --- Generated files on disk and analysis needs (MetadataItemDiskState.cpp) --
  // The latest modification time of the folders that hold the item's media
  // (and of the resources' "Subtitles" folder); -1 when none was read.
  // location receives the folder of that latest time.
  time_t getDiskUpdateTime();
  time_t getDiskUpdateTimeAndLocation(boost::filesystem::path& location);
  // Whether a media item is below the type's analysis version with a file on
  // disk to analyse, or (checkStreams) a part has no streams, or
  // (checkThumbs) the chapter images are marked stale. Movies, episodes,
  // tracks, photos and clips only.
  bool isMediaAnalysisRequired(bool checkStreams, bool checkThumbs);
  static std::vector<int> ValidTypesForIndexFiles();
  static std::vector<int> ValidTypesForChapterImages();
  static std::vector<int> ValidTypesForDeepAnalysis();
  bool couldHaveIndexFile() const;
  bool couldHaveChapterImages() const;
  bool couldHaveDeepAnalysisAuxiliaryFiles() const;
  // Marks every part "exists" and "accessible" (attributes of its element)
  // from the disk; web addresses and empty paths count as both.
  void annotateMediaPartsFromDisk();
  MediaItemPtr getMediaItem(int mediaItemID);
  // Same index, media items and parts (files and "at" "key"), and unless
  // item's guid is a file address the same media attributes.
  bool isMediaEqual(const MetadataItemPtr& item);
  bool hasPremiumPrimaryExtra();
  bool hasPremiumLyrics() const;
  bool hasLocalLyrics() const;

  // --- Id queries, joins and default order -----------------------------------
  // Conditions and orders are trusted SQL texts naming the aliases that the
  // joins define (parents, children, media_items, taggings, ...). AddJoins
  // assigns finalSelect and some joins and appends to the others; callers
  // pass all four empty.
  static void AddJoins(int accountId, int type, const std::string& cond, const std::string& order,
                       const std::string& leafTable, bool mixedTypes, std::string& joins,
                       std::string& selectionJoins, std::string& finalJoins, std::string& finalSelect);
  static std::string ComputeDefaultOrder(int type, bool includesMediaParts);
  // The columns of one row per media part (media item, item, part and the
  // account's setting), and the joins that give them with the parent and
  // grandparent ("from metadata_items ..."; one placeholder: the account).
  static std::string MediaRowColumns();
  static std::string MediaRowJoins();
  // The caller's order (empty, or beginning with " order by ") with the
  // type's default order breaking its ties; type -1 leaves it as it is.
  static std::string ComputeDefaultOrder(const std::string& order, int type, bool includesMediaParts);
  // Appends the distinct values of col over the matching rows; limit and
  // group carry their own leading blank. The condition must not be empty.
  static void FindAllIDsWhere(const Database& db, std::vector<int>& ids, int type, const std::string& condition,
                              const std::string& order, const std::string& limit, int accountId,
                              const std::string& col, const std::string& group);
  // Appends the ids of parentId's descendants of the type (13 takes clips
  // too); limit bounds the ids the walk collects, parentId among them.
  static void FindAllIDsRecursive(const Database& db, std::vector<int>& ids, int type, int parentId,
                                  const std::string& cond, int limit);
  static void FindAllWhere(const Database& db, std::vector<MetadataItemPtr>& items, const std::string& condition,
                           int accountId);
  // type -1 means any type; a non-empty sortOrder carries its own " order by ".
  static void FindAllInSectionWhere(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                    int type, const std::string& condition, const std::string& sortOrder,
                                    int accountId);
  // sectionID -1 means any section.
  static void FindAllWithTag(const Database& db, std::vector<MetadataItemPtr>& items, int tagID, int sectionID,
                             int accountId, const std::string& condition, const std::string& order);
  // Runs a prepared statement whose into-target is item, appends the items
  // and fills their tags from the cached tag columns.
  static void GetListWithTags(const Database& db, soci::statement& st, std::vector<MetadataItemPtr>& items,
                              MetadataItem& item);
  // A sort text of the query language for listing this item's descendants
  // in a section of the given section type (2 TV shows, 8 music).
  std::string getSortForItemDescendents(int sectionType, const HttpRequest& req) const;
  // Similar items are not offered: the container is left as it is.
  void findSimilar(const Database& db, HttpRequest& req, size_t limit, MediaContainer& container);

  // --- Common item of a selection ---------------------------------------------
  // A synthetic item (type 50, never saved) of what every matching item
  // shares: common field values, "mixedFields", shared locked fields and tags.
  static MetadataItemPtr FindCommon(const Database& db, const std::string& condition, int type, int accountId);

  // --- Children, parents and section listings --------------------------------
  // One statement each, however many children; the list operations that take
  // a vector append to it.
  std::vector<MetadataItemPtr> findChildren(const Database& db) const;
  std::vector<MetadataItemPtr> findChildrenWithFullData(const Database& db) const;
  // condition empty: none; limit 0 or less: no limit.
  std::vector<MetadataItemPtr> findGrandchildren(const Database& db, const std::string& condition, int limit) const;
  // order and limit are complete SQL texts or empty.
  void findGrandchildrenWithFullData(const Database& db, std::vector<MetadataItemPtr>& items, int accountID,
                                     const std::string& condition, const std::string& order,
                                     const std::string& limit) const;
  MetadataItemPtr findNewestGrandchild(const Database& db, int accountID) const;
  static MetadataItemPtr FindChildWithIndex(const Database& db, int parentID, int index);
  static MetadataItemPtr FindChildWithDate(const Database& db, int parentID, const tm& originallyAvailableAt);
  static MetadataItemPtr FindChildWithTitleAndIndex(const Database& db, int parentID, const std::string& title,
                                                    int index);
  // The stored child of seasonID that stands for otherChild: by index, or
  // for an episode without index by air date.
  static MetadataItemPtr FindMatchingChild(const Database& db, int seasonID, const MetadataItemPtr& otherChild);
  MetadataItemPtr findGrandparent(const Database& db) const;
  // The grandparent, else the parent; empty for an item without parent.
  MetadataItemPtr findTopParent(const Database& db) const;
  static MetadataItemPtr FindRootedInDirectory(const Database& db, int directoryID);
  static void FindAllByDirectory(const Database& db, int accountID, int librarySectionID,
                                 std::vector<MetadataItemPtr>& items, int directoryID);
  static void FindAllEmptyParents(const Database& db, std::vector<MetadataItemPtr>& items,
                                  const std::string& condition);
  static void FindAllWithTimestamp(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                   const tm& availableAt);
  static MetadataItemPtr FindByFilename(const Database& db, const std::string& url, int librarySectionID);
  static void FindAllItemsInSection(const Database& db, std::vector<MetadataItemPtr>& items, int librarySectionID);
  // One level of a section: the children of parentID, or its top level for -1.
  static void FindAllInSection(const Database& db, std::vector<MetadataItemPtr>& items, int librarySectionID,
                               int parentID, int accountId);
  static void FindAllInSectionByType(const Database& db, std::vector<int>& ids, int librarySectionID,
                                     int sectionType, const std::string& condition);
  // extraCond begins with "and" and names the aliases grandchildren and
  // children; order must not be empty.
  static void GetGrandchildIDs(const Database& db, int grandparent, std::vector<int>& ids, const std::string& order,
                               const std::string& extraCond);

  // --- Destroying and deletion state ----------------------------------------
  // Removes the item's row and the rows that hang from it by its id (its
  // media rows excepted: the media model removes those and calls this), the
  // items related to it with their media, and an emptied parent in turn. The
  // notices go out once the deletion is committed.
  static void Destroy(const Database& db, int itemID);
  // Keeps deleted_at of a container in step with its members (query names
  // them: "metadata_items where parent_id" or "media_items where
  // metadata_item_id"), then climbs to the root.
  static void UpdateDeletionState(const Database& db, int id, const std::string& query);
  // Deletes the media files of a leaf item (of its media item mediaItemID
  // only, unless -1) or of every leaf below a show, season, artist or album;
  // the media model removes the rows and the items left without media. With
  // disableProxies only generated versions go, and the leaf's direct-play
  // version records are disabled. True when every leaf gave up the files of
  // at least one media item (or had none); a container stops at its first
  // failing leaf. Files deleted before a failure stay deleted.
  static bool DestroyFiles(const Database& db, const MetadataItemPtr& item, int mediaItemID, bool disableProxies);

  // --- Merging and bulk field updates ---------------------------------------
  // Merges src into this item; the id of the surviving item, or -1 when
  // nothing was merged. All or nothing: one transaction.
  int merge(const Database& db, const MetadataItemPtr& src);
  // Splits a movie (one movie per media item found on disk) or a show or an
  // artist (one per top-level folder of its files); the number the type's
  // split gives, 0 for types that cannot be split. Counts only, unless
  // perform; paths receives the folders of a show or artist.
  int split(const Database& db, std::vector<std::string>& paths, bool perform, bool fullPaths);
  // Saves the item (first, unless onlyNew and it has an id), its tags of
  // every type, then its media items, parts and streams, all pointed at it:
  // with onlyNew only those without an id. Children are not saved. All or
  // nothing.
  void saveTree(const Database& db, bool onlyNew);
  // Sets the fields of all the items, or, when a value fails validation or a
  // write fails, of none of them.
  static void UpdateFields(const Database& db,
                           const std::vector<std::pair<MetadataField, std::string>>& fieldValues,
                           const std::vector<int>& ids, int accountId);

  // --- Members (columns of metadata_items unless noted) ---------------------
  MediaItemPtr currentMediaItem; // the scanned media item being synced; no column
  int id = -1;
  int parentId = -1;
  int librarySectionId = -1;
  int metadataType = -1;
  std::string guid;
  std::string hash;
  int mediaItemCount = 0;
  bool provisional = false; // no column
  bool local = false;       // no column
  std::string title;
  std::string titleSort;
  std::string originalTitle;
  std::string studio;
  double rating = -1.0;
  double audienceRating = -1.0;
  int ratingCount = 0;
  std::string summary;
  std::string tagline;
  int year = -1;
  int index = 1;
  int absoluteIndex = -1;
  int duration = -1;
  std::string contentRating;
  int contentRatingAge = -1;
  std::string userThumbUrl;
  std::string userArtUrl;
  std::string userBannerUrl;
  std::string userMusicUrl;
  std::string userFields;
  ExtraDataMap extraDataMap;
  tm availableAt{};
  tm originallyAvailableAt{};
  tm expiresAt{};
  tm createdAt{};
  tm updatedAt{};
  tm addedAt{};
  tm refreshedAt{};
  tm deletedAt{};
  int64_t changedAt = -1;
  int64_t resourcesChangedAt = -1;
  std::vector<MediaItemPtr> mediaItems;
  MetadataItemSettingPtr metadataItemSetting;
  std::map<int, std::vector<TagPtr>> tags;
  std::string tagsGenre;
  std::string tagsCollection;
  std::string tagsDirector;
  std::string tagsWriter;
  std::string tagsStar;
  std::string tagsCountry;
  // Columns of the grandparent and parent rows, filled only by the finders
  // that join them; never saved.
  int grandparentId = -1;
  std::string grandparentGuid;
  std::string grandparentTitle;
  std::string grandparentStudio;
  std::string grandparentContentRating;
  std::string grandparentUserThumbUrl;
  std::string grandparentUserArtUrl;
  std::string grandparentUserMusicUrl;
  tm grandparentUpdatedAt{};
  ExtraDataMap grandparentExtraDataMap;
  std::string parentTitle;
  std::string parentSummary;
  std::string parentUserThumbUrl;
  std::string parentUserArtUrl;
  std::string parentUserMusicUrl;
  int parentYear = -1;
  int parentIndex = -1;
  tm parentAddedAt{};
  tm parentUpdatedAt{};
  int leafCount = -1;
  int playlistItemId = -1;
  std::string keyArgs;
  bool leafCounts = true;
  std::vector<MetadataItemPtr> children;

  static dictionary g_paramDict;
  static std::map<MetadataField, DbType::Enum> g_fieldToType;

protected:
  // A show merge merges duplicate episodes through Merge.
  friend class Show;
  // Moves src's media items to dst, saves dst and destroys src; dst's id.
  static int Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src);
  static void ParseCachedTags(const std::string& cachedTag, std::vector<TagPtr>& tags);
  static void RenormalizeTags(std::vector<MetadataItemPtr>& items);
  // The tags of many items read by one statement (no counts).
  static void ReadTaggingsForItems(const Database& db, const std::vector<MetadataItemPtr>& items);

  std::map<std::string, std::string> m_userParameters;
  std::map<MetadataField, bool> m_lockedFieldMap;
  ParameterState m_parameterState = UNINITIALIZED;

private:
  // Every part's media-bundle folder of that name, in order.
  void scanPartBundles(std::vector<MediaElementPtr>& elements, const std::string& folder, const std::string& selected);

  // The members that a failed save must give back, so that a retry inserts
  // again instead of updating a row that was rolled back.
  struct SaveState;
  SaveState captureSaveState() const;
  void restoreSaveState(const SaveState& state);

  // ===========================================================================
  // The members that the operations define, one section per defining folder:
  // declared here, where the callers of the item look for them, and defined
  // outside the model, which never calls them.
  // ===========================================================================
  // ===== Library/ItemOperations/ =============================================
public:
  // --- Agent search and refresh ----------------------------------------------
  // The search URL of the item ("/system/agents/search?..."); hints gains the
  // file hints, "lang" and the parent's. False without an item whose media
  // describe this one (warned) or without an agent.
  bool buildMatchRequest(const Database& db, std::map<std::string, std::string>& hints, std::string& url,
                         const std::string& agent, const std::string& language, bool manual);
  // The agents' candidates, best first; empty when there is no request, no
  // reply, a reply that is not XML (logged) or no candidate. The session goes
  // back to the pool while the request is out.
  std::vector<MetadataMatchPtr> matchMetadata(const Database& db, std::map<std::string, std::string>& hints,
                                              const std::string& agent, const std::string& language, bool manual);
  // Sends the update request; true only when the server accepted it (code
  // "0" with a success status). A photo is never updated.
  bool refreshMetadataWithoutMatch(const Database& db, const std::string& singleAgent, bool force, bool synchronous,
                                   bool periodic);
  // An artist's albums that were never matched (all with force), with the
  // artist's agent and language; opens its own Database.
  void refreshChildItems(bool force);
  bool requiresChildRefresh() const;

  // --- Identity changes (MetadataItemIdentity.cpp) -----------------------------
  // Adopts a search candidate's identity: resets the item to the guid and,
  // when another item of the section holds it, merges into that one (true;
  // the object then stands for the survivor). Otherwise takes the title and
  // thumb unless locked, and saves. One transaction: a failure leaves the old
  // identity whole, in the database and in the object.
  bool setGuidAndTitle(const Database& db, const std::string& newGuid, const std::string& newTitle,
                       const std::map<int, std::string>& childGuids, const std::string& thumbUrl);
  // Changes the guid and, when it changed, clears what the agents provided
  // (fields and taggings that are not locked) and saves; with recurse the
  // children get the guid the map gives them, else their provisional one.
  void reset(const Database& db, const std::string& newGuid, const std::map<int, std::string>& childGuids,
             bool recurse);
  // Back to a provisional identity, then a refresh with the personal media agent.
  void unmatch(const Database& db);

  // --- Composite images (MetadataItemComposite.cpp) ----------------------------
  static constexpr int DefaultRows = 2;
  static constexpr int DefaultCols = 2;
  static constexpr int DefaultWidth = 512;
  // Bounds of a composite: larger grids or images are refused by clamping,
  // so that one request cannot make the drawing allocate without limit.
  static constexpr int MaxCompositeCells = 512;
  static constexpr int MaxCompositeSide = 4096;
  // A grid of the posters ("media" "thumb") or art of items chosen at random
  // among those that cond (trusted SQL over the library tables) selects,
  // cached under a digest of everything that determines it in the cache
  // folder "PhotoTranscoder"; the path of the image file.
  static std::string BuildComposite(const Database& db, const HttpRequest& req, const std::string& cond,
                                    int64_t updatedAt);
  // Up to count ids (shuffled) of items with an image that cond selects;
  // media ("thumb" or "art") is bound, never spliced into the SQL.
  static void FindItemsToComposite(const Database& db, int accountId, std::vector<int>& ids, int count,
                                   const std::string& cond, int type, const std::string& media);

  // --- Paged queries -----------------------------------------------------------
  // Appends the matching items (cond and order are trusted SQL; limit and
  // group carry their own leading blank) to the container: with a range only
  // that page, and the container's total is set. The ordered ids and total of
  // a listing are kept in the configuration's query cache under type, cond,
  // order, group and account; a first page (start 0) always selects them
  // afresh, later pages reuse them. Seasons and albums come without leaf
  // counts unless includeLeafCounts.
  static void FindAllPagedWhere(const Database& db, MediaContainer& container, int type, const std::string& cond,
                                std::string order, int accountId, bool mixedTypes, const std::string& limit,
                                const std::string& group, bool includeLeafCounts);
  // The clips related (metadata_relations) to the items the emitter selects,
  // paged like FindAllPagedWhere; clips of an artist carry its title as
  // "grandparentTitle".
  static void FindAllRelatedContent(const Database& db, MediaContainer& container,
                                    const QueryEmitterPtr& contentEmitter, const std::string& relatedCond,
                                    std::string order, int accountId, const std::string& limit, bool ignoreOrder);
  // The items whose field begins, or has a word that begins, with query;
  // each carries "<field name>.queryRange" = "begin,end" (bytes) of the first
  // case-insensitive occurrence. Always true.
  static bool FindAllByLikeFieldName(const Database& db, std::vector<MetadataItemPtr>& items, MetadataField field,
                                     const std::string& query, const std::string& cond, const std::string& limit,
                                     int type, int accountId);

  // --- Viewing state and counters ---------------------------------------------
  // Per account and GUID (metadata_item_settings and the view history). Each
  // setting save takes a change stamp; without the running server it throws
  // and what was saved before stays. notify marks the outermost call: it
  // raises the section event, and for setViewed also counts the view on the
  // parent and grandparent.
  // Movies, episodes, tracks, clips and playlists get a view record and one
  // more view (offset back to 0), in one transaction; every type passes the
  // mark on to its children. An item without GUID is logged and not marked.
  void setViewed(const Database& db, int accountID, bool notify);
  // Views and offset to 0, last viewed cleared, view history of the GUID
  // deleted; the same for every child. Parents keep their counts.
  void setUnviewed(const Database& db, int accountID, bool notify);
  // One more skip, on the item, its parent and grandparent.
  void setSkipped(const Database& db, int accountID, bool notify);
  // True in a section; outside one, false for the related item of a
  // relation of type 1 or 4.
  bool shouldSaveViewOffset(const Database& db);
  int getNumViewedLeaves(const Database& db, int accountId);
  int getNumLeaves(const Database& db);
  int getNumChildren(const Database& db);
  ExtraDataMap& getSectionExtraData(const std::shared_ptr<LibrarySection>& section);
  // Load the item and mark it (notify on); empty when there is no such item.
  static MetadataItemPtr SetItemViewed(const Database& db, int id, int accountId);
  static MetadataItemPtr SetItemUnviewed(const Database& db, int id, int accountId);
  static MetadataItemPtr SetItemSkipped(const Database& db, int id, int accountId);
  // Stores a play position (ms) taken at updatedAt (seconds, -1 for now),
  // unless an existing setting was saved later; the parent and grandparent
  // get the last viewed time. An item without GUID is left alone.
  static MetadataItemPtr SetItemViewOffset(const Database& db, int id, int viewOffset, int accountId,
                                           time_t updatedAt);
  // Each sets countMap[id] for every row it reads and leaves other entries.
  static void GetNumGrandchildrenViewed(const Database& db, std::map<int, int>& countMap, int accountId);
  static void GetNumGrandchildren(const Database& db, std::map<int, int>& countMap);
  static void GetNumChildren(const Database& db, std::map<int, int>& countMap);
  static void GetChildCounts(const Database& db, std::map<int, int>& childMap, int sectionID, int parentType);

  // --- On deck, recently viewed and recently added ------------------------------
  // The on-deck episode of this show: the one in progress (past 5 s), else
  // the next one after the last watched, else the first when it is unwatched.
  // Empty for an item that is no show.
  MetadataItemPtr findOnDeckEpisode(const Database& db, int accountID);
  // TV: episodes in progress (at most maxResults, one per show) and the next
  // episode of every other show watched within "OnDeckWindow" weeks, latest
  // first; movies: up to 10 movies in progress. Other sections add nothing.
  static void FindOnDeckInSection(const Database& db, std::vector<MetadataItemPtr>& items, int librarySectionID,
                                  int maxResults, bool includeInProgress, int accountId,
                                  const std::string& condition);
  // Items the account viewed or started, latest first; with inProgressOnly
  // only started ones, at most one per show.
  static void FindRecentlyViewedInSection(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                          int maxResults, bool inProgressOnly, const std::string& condition,
                                          int accountId);
  // The newest items of a section by a metadata_items column (a name from
  // the library, never from outside), see the .cpp.
  static void FindRecentInSection(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                  const std::string& column, int maxResults, bool grandparents, bool unwatchedOnly,
                                  bool forceStack, bool includeParentData, int accountId,
                                  const std::string& condition);

private:
  // Clears the fields the agents provided, each unless it is locked.
  void clearAgentFields();

  // ===== Library/AnalysisPipeline/ ===========================================
public:
  // --- Analysis and index requests ------------------------------------------
  // Analyses the media items the object holds (a leaf) or, for shows,
  // seasons, artists, albums and photo albums, each child reloaded with its
  // media; progress lines go to standard error.
  void analyze(double thumbPercent, double artPercent, bool generateThumbs, bool force);
  // Asks the running server to build the item's index files; the reply is
  // not read. A server that does not answer changes nothing here, and the
  // run notes it (RunProblems) so that it ends saying so.
  void indexInServer(bool force);
  void analyzeThenIndexInServer(double thumbPercent, double artPercent, bool generateThumbs, bool force);
  void buildIndex(const Database& db, int maxWidth, int maxHeight, int secondsBetweenFrames, bool force);

  // --- Chapter images and generated files on disk ---------------------------
  // Draws the chapter images of every media item that lacks them, of all of
  // them when force is set or the stale mark is, and then clears the mark.
  // Reads the item and its media afresh: analysis writes chapters through
  // other objects. Only movies, episodes and clips have chapter images.
  void updateChapterImages(const Database& db, bool force);
  // Bring the recorded presence of index files, chapter images and
  // deep-analysis files in line with the disk (saved where it changed).
  void updateIndexFilePresenceFromDisk(const Database& db);
  void updateChapterImagePresenceFromDisk(const Database& db);
  void updateDeepAnalysisPresenceFromDisk(const Database& db);

  // ===== Library/Scanner/ ====================================================
public:
  // --- Filing scanned media under items --------------------------------------
  // Appends the hints that identify an item of a section of that type.
  static void GetCriticalHints(int metadataType, std::vector<std::string>& hints);
  // Finds or creates the item of a scanned media item from its hints; the new
  // item (or the movie the media joined as another version of it), or empty
  // when the media item was already linked to one. folderMovies is where a
  // scan's filing finds the movies beside a new one, or none outside a scan
  // (the folder is read for this media item alone).
  static MetadataItemPtr SyncWithMediaItem(const Database& db, int metadataType, const MediaItemPtr& mediaItem,
                                           const std::map<std::string, std::string>& hints, MetadataItemPtr& muse,
                                           const tm& addedAt, FolderMovieIndex* folderMovies);
};

// One cell of a generic row as text, whatever its type (NULL numbers as -1).
std::string sociRowToString(const soci::row& sociRow, size_t index);
// One cell of a generic row as an int: -1 for NULL or a text that is no number.
int sociRowToInt(const soci::row& sociRow, size_t index);

// Every metadata item of the container by id (a later one of an id wins) and
// those ids, ascending, appended to keys.
void buildItemMapFromContainer(MediaContainer& container, std::map<int, MetadataItemPtr>& map,
                               std::vector<int>& keys);

// Whether m1's setting was saved later than m2's: the order of on-deck lists.
bool SortByViewedAt(const MetadataItemPtr& m1, const MetadataItemPtr& m2);

// Collects the tags of a prepared (not yet executed) statement over taggings
// joined with tags, whose only output is tagging: one tag per row, holding
// its tagging.
void getTagsFromTaggings(soci::statement& stTaggings, std::vector<TagPtr>& tags, Tagging& tagging);
// The same from a bound, not yet stepped statement of the session's cache.
void getTagsFromTaggings(SqliteCachedStatement& stTaggings, std::vector<TagPtr>& tags, Tagging& tagging);

// The locked-field numbers of a user_fields text, without an item; parts that
// are no integer are skipped.
std::set<int> ParseLockedFields(const std::string& userFieldValue);

// Every column a save writes (and the id), under ":metadata_items_<column>":
// DatabaseRowWriter::Bind binds an item to the placeholders a cached statement has.
template <>
struct DatabaseRowConversion<MetadataItem>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, MetadataItem& item);
  static void Write(DatabaseRowWriter& row, const MetadataItem& item);
  static void WriteValues(soci::values& v, const MetadataItem& item);
};

template <class T>
void MetadataItem::Sort(std::vector<std::shared_ptr<T>>& items, const std::vector<int>& idOrder)
{
  std::map<int, std::shared_ptr<T>> byId;
  for (const auto& item : items)
    if (item)
      byId[item->id] = item;

  std::vector<std::shared_ptr<T>> sorted;
  sorted.reserve(idOrder.size());
  std::set<int> placed;
  for (int id : idOrder)
  {
    auto found = byId.find(id);
    if (found == byId.end() || !found->second)
      continue;
    // Every further occurrence of an id is an object of its own.
    if (placed.insert(id).second)
      sorted.push_back(found->second);
    else
      sorted.push_back(std::make_shared<T>(*found->second));
  }
  items.swap(sorted);
}
