#pragma once
// The section record. Its root folders are SectionLocation and its folder
// rows Dir, beside it; change stamps come from Library/Server/. Its scan and
// refresh are defined with the walk (Library/Scanner/), its browsing and
// queries with the item operations (Library/ItemOperations/): the sections at
// the end of the class say which.
//
// A LibrarySection is one row of `library_sections`: a named collection of
// movies, shows, music or photos with its agent, scanner, language, root
// folders and per-section settings. Settings live in the extra data
// (`user_fields`) under namespace "pr", one entry per setting ("pr:<key>");
// a bool setting converts only from "1" and "0".
//
// Threads: sections take no lock. The folder walk runs on the scanning
// thread; a section shared between threads is guarded by its users. Observers
// hear of saves and removals at once, or after the commit of the transaction
// the saving handle holds.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ExtraDataMap.h"
#include "HTTP/HttpHeader.h"
#include "Library/Database/ListObservable.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"
#include "PreferenceProvider.h"

class Database;
class LibrarySection;
class MediaContainer;
class Tag;
class Scanner;
class WalkFiling;
class SectionLocation;
class SectionType;
class Query;
class QueryEmitter;
class QueryGroup;
class QueryOrder;

// The query language lies above the section record: its handles are named
// here, the same aliases as its own header gives, so that this header need
// not include it.
using QueryPtr = std::shared_ptr<Query>;
using QueryEmitterPtr = std::shared_ptr<QueryEmitter>;
using QueryGroupPtr = std::shared_ptr<QueryGroup>;
using QueryOrderPtr = std::shared_ptr<QueryOrder>;
typedef std::shared_ptr<LibrarySection> LibrarySectionPtr;

class LibrarySection : public MediaObject,
                       public std::enable_shared_from_this<LibrarySection>,
                       public PreferenceProvider<int>
{
public:
  explicit LibrarySection(int sectionType);
  // A section for add-section: name and sort name set, no type yet.
  explicit LibrarySection(const std::string& name);
  // The copy is owned by nobody yet, whoever owns the source.
  LibrarySection(const LibrarySection& other);
  LibrarySection& operator=(const LibrarySection& other);
  ~LibrarySection() override;

  std::string className() const override;
  void serialize(const SerializationFormatterPtr& formatter) override;
  // With full, the query attributes and the "Location" children are written.
  void serialize(const SerializationFormatterPtr& formatter, bool full);
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Settings (namespace "pr" of the extra data).
  void getPreferenceStrings(HttpRequest& req, std::map<std::string, std::string>& titles,
                            std::map<std::string, std::string>& descrs,
                            std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values)
    const override;
  // Stores the text as it is; the caller saves the section.
  void setPreference(const std::string& name, const std::string& value, const int& ctx) override;
  void getPreferenceList(HttpRequest& req, std::vector<PreferencePtr>& prefs, const int& ctx) override;
  bool arePhotoAutoTagsEnabled() const;

  static LibrarySectionPtr Find(const Database& db, int id);
  static LibrarySectionPtr Find(const Database& db, const std::string& uuid);
  // By name, ignoring case.
  static std::vector<LibrarySectionPtr> FindAll(const Database& db);
  // whereClause is trusted SQL: the caller quotes it.
  static std::vector<LibrarySectionPtr> FindWhere(const Database& db, const std::string& whereClause);
  // Adds (uuid, name) per section id, and the ids of the sections shown in
  // the global views; neither output is cleared.
  static void GetSectionMap(const Database& db, std::map<int, std::pair<std::string, std::string>>& ids,
                            std::vector<int>& includeInGlobal);

  // Takes a change stamp from the running server first: without one it
  // throws "Unable to allocate a changestamp from the server" and nothing is
  // written or changed. A new section gets a fresh uuid. No transaction of
  // its own.
  void save(const Database& db);
  // Deletes the section and everything in it in one transaction; bundle files
  // stay. Observers hear of it only when the section existed.
  static void Destroy(const Database& db, int id);
  // Destroys the section's media items and folder rows marked deleted.
  void emptyTrash(const Database& db);

  std::string art() const;
  std::string thumb() const;
  std::string theme() const;
  static std::string Art(int id, int sectionType, const std::string& userArtUrl, const tm& updatedAt);
  static std::string Thumb(int id, int sectionType, const std::string& agent, const std::string& userThumbUrl,
                           const tm& updatedAt);
  static std::string Theme(int id, const std::string& userThemeMusicUrl, const tm& updatedAt);

  // Defaults for a new section.
  static std::string GetSectionAgent(int sectionType, bool hasPremiumMusic);
  static std::string GetSectionScanner(int sectionType, const std::string& agent);
  // Whether the agent is one this program names itself: the default agent of
  // a section type, the premium music agent, or the local-media agent. The
  // server may host others; they are known by the sections that use them.
  static bool IsOwnAgent(const std::string& agent);
  // "/library/sections/<id>" for the library database.
  static std::string GetEndpoint(int sectionID);

  static void NotifyAdd(const Database& db, const LibrarySectionPtr& section);
  static void NotifyUpdate(const Database& db, const LibrarySectionPtr& section);
  static void NotifyRemove(const Database& db, const LibrarySectionPtr& section);

  static ListObservable<LibrarySection> g_observers;

  int id = -1;
  int libraryId = -1;
  std::string uuid;
  std::string name;
  std::string nameSort;
  int sectionType = -1;
  std::string language;
  std::string agent;
  std::string scanner;
  std::string queryXml;
  int queryType = -1;
  ExtraDataMap extraDataMap;
  std::string userThumbUrl;
  std::string userArtUrl;
  std::string userThemeMusicUrl;
  tm createdAt;
  tm updatedAt;
  tm scannedAt;
  int64_t changedAt = -1;
  std::vector<std::shared_ptr<SectionType>> sectionTypes;
  // The scanner of the section's latest scan.
  std::shared_ptr<Scanner> m_scanner;
  bool m_fullSerialize = true;
  // Metadata items already handed to the refresh pool during this run.
  std::set<int> m_refreshedItems;

private:
  // The section itself when a shared pointer owns it, else a shared copy.
  LibrarySectionPtr sharedSelf();

  // ===========================================================================
  // The members that the operations define, one section per defining folder:
  // declared here, where the callers of the section look for them, and defined
  // outside the model, which never calls them.
  // ===========================================================================
  // ===== Library/ItemOperations/ =============================================
public:
  // --- Browsing (conditions: trusted SQL without a leading "and") ------------
  // The choices of the filter menus, in the order the views show them; the
  // account's settings may be named in the condition.
  void getYears(const Database& db, int accountID, std::vector<int>& years, const std::string& condition);
  // The first year of each decade (1990 for 1994).
  void getDecades(const Database& db, int accountID, std::vector<int>& decades, const std::string& condition);
  void getStudios(const Database& db, int accountID, std::vector<std::string>& studios,
                  const std::string& condition);
  // Unrated items are listed as "None" at the end, unless "None" is a rating.
  void getContentRatings(const Database& db, int accountID, std::vector<std::string>& contentRatings,
                         const std::string& condition);
  // Size classes of the media, widest first, each once.
  void getResolutions(const Database& db, int accountID, std::vector<std::string>& resolutions,
                      const std::string& conditions);
  void getTags(const Database& db, int accountID, int tagType, std::vector<std::shared_ptr<Tag>>& tags,
               int indexLimit, const std::string& condition);
  std::set<int> getTagClasses(const Database& db);
  // (first character of the sort title, items) with digits, blanks and
  // symbols counted together under "#", which comes first.
  void getFirstChars(const Database& db, int accountID, int type, std::vector<std::pair<std::string, int>>& firstChars,
                     const std::string& condition);
  // The items under one jump-bar entry ("%23" for "#"), filtered and sorted
  // by the request.
  void getFirstCharItems(const Database& db, HttpRequest& req, MediaContainer& container,
                         const std::string& firstChar);
  // Background art: up to 100 random pictures of a photo section, else the
  // art of every movie, show and artist the condition selects (it names the
  // section); order is SQL with its own " order by".
  void getFanart(const Database& db, MediaContainer& container, const std::string& condition,
                 const std::string& order);
  // The request's own query over this section (all sections with
  // allSections) for the requesting account; resultType -1: the section's type.
  QueryEmitterPtr buildQuery(const Database& db, HttpRequest& req, bool allSections, int resultType,
                             bool includeAlbums);
  // Removes the tag from every item of the section (each item saved, the
  // tag's field locked there). Renaming changes nothing stored here.
  static void DeleteTag(const Database& db, int librarySectionID, const std::shared_ptr<Tag>& tag);
  static void RenameTag(const Database& db, int librarySectionID, const std::shared_ptr<Tag>& tag);
  // Folds items added within 20 hours of a cluster's first member into
  // their season, show or album, dated by that first member.
  static void StackSmartly(const Database& db, HttpRequest& req, MediaContainer& container);
  static void FindAllPagedItemsInSections(const Database& db, HttpRequest& req, MediaContainer& container,
                                          const std::vector<int>& sectionIDs, int sectionType, int type);

  // --- Queries of a browsing request ------------------------------------------
  // "a,show.year:desc" as sort keys; throws std::runtime_error "Invalid field
  // for sort: <name>" for a name without a sortable field.
  static void ParseSort(const std::string& val, std::vector<QueryOrderPtr>& orders);
  static void ParseGroup(const std::string& value, std::vector<QueryGroupPtr>& groups);
  // The query of a section's request: reserved arguments ("sort", "limit",
  // "group", "type", "sourceType", "resolveTags", include*, exclude*,
  // X-Zarn*, ...) read here, the others parsed as conditions, the filter
  // joined by and (or with orFilter). A bad number throws
  // boost::bad_lexical_cast; a bad sort or group key std::runtime_error.
  static QueryPtr BuildQueryNew(const Database& db, int sectionID, int accountID,
                                const std::vector<HttpHeader>& argList, const std::string& filter, bool orFilter,
                                int mediaType);
  static QueryPtr BuildQuery(const Database& db, int sectionID, int accountID,
                             const std::map<std::string, std::string>& args, const std::string& filter, bool orFilter,
                             int mediaType);
  // The query emitted as SQL for the account.
  static QueryEmitterPtr BuildQueryEmitter(const Database& db, int sectionID, int accountID,
                                           const std::vector<HttpHeader>& argList, const std::string& filter,
                                           bool orFilter, int mediaType);
  static QueryEmitterPtr BuildQueryEmitter(const Database& db, int sectionID, int accountID,
                                           const std::map<std::string, std::string>& args, const std::string& filter,
                                           bool orFilter, int mediaType);
  // An account's restriction of a section; none exist, so always empty.
  static QueryEmitterPtr BuildFilterQueryEmitter(const Database& db, int sectionType, int accountID, int type);

  // ===== Library/Scanner/ ====================================================
public:
  // --- Scanning, and the refresh of what a scan files ---------------------------
  // Brings the database in step with every location of the section; only a
  // scan that met no folder error removes what it did not see, and only one
  // that finished marks the section scanned. What the scanner finds is filed
  // through filing.
  void scan(const Database& db, bool refreshing, WalkFiling& filing);
  // Scans thePath and everything below it, within the locations holding it.
  void scanSubdirectory(const Database& db, const std::string& thePath, bool refreshing, WalkFiling& filing);
  // The part both scans share: walks the locations from rootPath (empty: from
  // each root) and, when complete, removes what is left in the maps. True
  // when the scan finished: every location walked whole, the server
  // answering throughout; only then are the locations marked scanned.
  bool scan(const Database& db, const std::vector<std::shared_ptr<SectionLocation>>& locations,
            std::map<int, bool>& mediaItems, std::map<int, bool>& directories, const std::string& rootPath,
            bool refreshing, WalkFiling& filing);
  // Deletes movies, episodes and tracks without any media item left.
  void whackPhantoms(const Database& db);
  // Asks the running scan, if any, to stop before its next folder.
  void cancelScan();
  // Movie and music sections refresh new items while they scan.
  bool refreshesAsItScans() const;

  // Refreshes the items that need it (every item of the section's type with
  // force) in one task on the refresh pool and waits for it without holding
  // a database session. Items that fail are logged and skipped; a failed
  // selection throws before anything is scheduled.
  void refreshMetadata(const Database& db, bool force);
  // Hands the refresh of a folder's new movies, and of the first album (or
  // never refreshed artist) of new tracks, to the refresh pool. Runs on the
  // scanning thread, which alone touches m_refreshedItems.
  void scheduleRefreshForNewItems(const std::vector<int>& newIDs);
  // Returns once every refresh scheduled so far has run; the pool takes new
  // tasks afterwards.
  static void waitForRefreshToFinish();
};

bool compareLibrarySectionsByName(const LibrarySectionPtr& lhs, const LibrarySectionPtr& rhs);

// The loaders' empty section.
template <>
struct DatabaseRecord<LibrarySection>
{
  static std::shared_ptr<LibrarySection> MakeEmpty() { return std::make_shared<LibrarySection>(-1); }
};

template <>
struct DatabaseRowConversion<LibrarySection>
{
  // Also sets the stored image attributes ("art", "thumb", "composite", and
  // "theme" when there is theme music).
  static void ReadValues(const soci::values& v, soci::indicator ind, LibrarySection& record);
  static void WriteValues(soci::values& v, const LibrarySection& record);
};
