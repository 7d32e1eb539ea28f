/*
 * Loads, saves, deletes and serialises the rows of library_sections. The finders run one shared
 * select into a scratch section, which ReadValues at the end fills by column alias and then gives
 * its image addresses; LoadOne and LoadSorted turn that scratch into shared sections for the
 * caller. save goes the other way: it writes a stamped copy whose named parameters come from
 * WriteValues, and takes the new values into the object once the statement has run. Observers in
 * g_observers are told after the row has changed, so the order stamp, statement, fields,
 * notification has to hold. The static address and default functions need no loaded section, and
 * the serialisers read the fields as they stand.
 */
#include "Library/Records/LibrarySection.h"

#include <algorithm>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Records/SectionType.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Log.h"
#include "SerializationFormatter.h"
#include "ServerEventManager.h"

using namespace RowValues;

// One list for the whole process; save and Destroy reach it through the Notify functions below.
ListObservable<LibrarySection> LibrarySection::g_observers;

namespace
{
// The aliases are the names ReadValues asks for, so a column renamed or added here needs the same
// change there. The text stops before any condition because the finders append their own " where
// ..." to it.
const std::string kSelect =
  "select library_sections.id as 'library_sections_id', library_sections.library_id as 'library_sections_library_id', "
  "library_sections.name as 'library_sections_name', library_sections.name_sort as 'library_sections_name_sort', "
  "library_sections.section_type as 'library_sections_section_type', "
  "library_sections.language as 'library_sections_language', library_sections.agent as 'library_sections_agent', "
  "library_sections.scanner as 'library_sections_scanner', "
  "library_sections.user_thumb_url as 'library_sections_user_thumb_url', "
  "library_sections.user_art_url as 'library_sections_user_art_url', "
  "library_sections.user_theme_music_url as 'library_sections_user_theme_music_url', "
  "library_sections.created_at as 'library_sections_created_at', "
  "library_sections.updated_at as 'library_sections_updated_at', "
  "library_sections.scanned_at as 'library_sections_scanned_at', "
  "library_sections.user_fields as 'library_sections_user_fields', "
  "library_sections.query_xml as 'library_sections_query_xml', "
  "library_sections.query_type as 'library_sections_query_type', library_sections.uuid as 'library_sections_uuid', "
  "library_sections.changed_at as 'library_sections_changed_at' from library_sections";

// The fallback of GetSectionAgent for types without a case of their own. Thumb also compares
// against it to pick the picture of a movie section.
const char* const kPersonalMediaAgent = "vud.udozadi.dorevu.reve";
// Compared as exact text in GetSectionScanner, where it decides between the two music scanners.
const char* const kPremiumMusicAgent = "zir.odudiru.dododa.rodezodud";
// Not the default of any section type, so IsOwnAgent has to test for it by name.
const char* const kLocalMediaAgent = "zav.ivezavo.vivido.localmedia";

// Deletes of Destroy, in the order that keeps no row pointing at a deleted
// parent while the transaction runs. The related items come between the
// media and the metadata items (see Destroy).
const char* const kDeleteMedia[] = {
  "delete from media_streams where id in (select media_streams.id from media_streams join media_items on "
  "media_items.id=media_streams.media_item_id where library_section_id=?)",
  "delete from media_part_settings where id in (select media_part_settings.id from media_part_settings join "
  "media_parts on media_parts.id=media_part_settings.media_part_id join media_items on "
  "media_items.id=media_parts.media_item_id where library_section_id=?)",
  "delete from media_parts where id in (select media_parts.id from media_parts join media_items on "
  "media_items.id=media_parts.media_item_id where library_section_id=?)",
  "delete from media_items where library_section_id=?",
};
// The taggings are found by a join on metadata_items, so their delete has to run while those rows
// are still there. Each statement has exactly one placeholder, which Destroy binds to the section
// id; a statement with another number of them would not fit its loop.
const char* const kDeleteSection[] = {
  "delete from taggings where id in (select taggings.id from taggings join metadata_items on "
  "metadata_items.id=taggings.metadata_item_id where metadata_items.library_section_id=?)",
  "delete from metadata_items where library_section_id=?",
  "delete from library_timeline_entries where library_section_id=?",
  "delete from section_locations where library_section_id=?",
  "delete from library_sections where id=?",
  "delete from directories where library_section_id=?",
};

// Ends the image addresses below as a decimal number. Since save renews updatedAt, a saved section
// gets a new address and a client does not keep showing a cached picture.
std::string TimeText(const tm& t)
{
  return std::to_string(static_cast<long long>(Database::ToTime(t, false)));
}

// row must be the very object the statement was prepared with, since soci stores each fetched row
// there before it is copied into the list. Sorting happens here and not in the SQL, so FindAll and
// FindWhere share one order; names that differ only in case come out in no fixed order among
// themselves.
std::vector<LibrarySectionPtr> LoadSorted(soci::statement& st, LibrarySection& row)
{
  std::vector<LibrarySectionPtr> sections;
  Database::GetList(st, sections, row);
  std::sort(sections.begin(), sections.end(), compareLibrarySectionsByName);
  return sections;
}

// Takes the first row at most. The caller hands in a section whose id is -1, and without a
// matching row it stays so: that id is the only sign of "not found", which becomes a null pointer.
LibrarySectionPtr LoadOne(soci::statement& st, LibrarySection& row)
{
  st.execute(true);
  // A copy, because row is a local of the finder. Being owned by a shared pointer, the copy can
  // later hand itself to observers through sharedSelf.
  return row.id != -1 ? std::make_shared<LibrarySection>(row) : LibrarySectionPtr();
}
} // namespace

// The three times have no initialiser in the class and would hold garbage if they were not set
// here; the other fields keep their defaults, -1 or empty.
LibrarySection::LibrarySection(int type)
  : sectionType(type), createdAt(Database::NullTm()), updatedAt(Database::NullTm()), scannedAt(Database::NullTm())
{
}

// Delegates first, so the times and the unset type come from the constructor above.
LibrarySection::LibrarySection(const std::string& sectionName) : LibrarySection(-1)
{
  name = sectionName;
  nameSort = sectionName;
}

// Member by member: the pointers in sectionTypes and m_scanner are copied, so both sections then
// share the objects behind them.
LibrarySection::LibrarySection(const LibrarySection& other) = default;
LibrarySection& LibrarySection::operator=(const LibrarySection& other) = default;
LibrarySection::~LibrarySection() = default;

std::string LibrarySection::className() const
{
  return "Directory";
}

// ---------------------------------------------------------------------------
// Finders

LibrarySectionPtr LibrarySection::Find(const Database& db, int id)
{
  // Built with id -1, which LoadOne relies on to recognise an empty result.
  LibrarySection row(-1);
  // soci binds id and row by reference and uses them when LoadOne executes the statement, so both
  // have to outlive st.
  soci::statement st = (db.get()->prepare << kSelect + " where id=?", soci::use(id), soci::into(row));
  return LoadOne(st, row);
}

LibrarySectionPtr LibrarySection::Find(const Database& db, const std::string& uuid)
{
  LibrarySection row(-1);
  soci::statement st = (db.get()->prepare << kSelect + " where uuid=?", soci::use(uuid), soci::into(row));
  return LoadOne(st, row);
}

std::vector<LibrarySectionPtr> LibrarySection::FindAll(const Database& db)
{
  LibrarySection row(-1);
  soci::statement st = (db.get()->prepare << kSelect, soci::into(row));
  return LoadSorted(st, row);
}

// The clause is joined to the select as text: "section_type=1" gives "... from library_sections
// where section_type=1". An empty clause would leave a bare "where" and an SQL error; FindAll is
// the call for the whole table.
std::vector<LibrarySectionPtr> LibrarySection::FindWhere(const Database& db, const std::string& whereClause)
{
  LibrarySection row(-1);
  soci::statement st = (db.get()->prepare << kSelect + " where " + whereClause, soci::into(row));
  return LoadSorted(st, row);
}

// Compares name and not nameSort, and needs two non-null pointers. "Films" and "films" count as
// equal, neither coming before the other, which is what std::sort requires of equal elements.
bool compareLibrarySectionsByName(const LibrarySectionPtr& lhs, const LibrarySectionPtr& rhs)
{
  return boost::algorithm::ilexicographical_compare(lhs->name, rhs->name);
}

// A second call with the same outputs overwrites the map entries of known ids but appends to the
// vector again, so its ids would appear twice. The vector follows the name order of FindAll.
void LibrarySection::GetSectionMap(const Database& db, std::map<int, std::pair<std::string, std::string>>& ids,
                                   std::vector<int>& includeInGlobal)
{
  for (const LibrarySectionPtr& section : FindAll(db))
  {
    ids[section->id] = std::make_pair(section->uuid, section->name);
    // Only the exact text "0" keeps a section out; any other stored text counts as included.
    if (section->extraDataMap.get("pr", "includeInGlobal") != "0")
      includeInGlobal.push_back(section->id);
  }
}

// ---------------------------------------------------------------------------
// Saving and removal

LibrarySectionPtr LibrarySection::sharedSelf()
{
  // lock() gives null for a section on the stack, where shared_from_this would throw. The copy
  // made then is a snapshot, so save calls this after id, stamp and times are set; observers would
  // otherwise see the old values.
  LibrarySectionPtr self = weak_from_this().lock();
  return self ? self : std::make_shared<LibrarySection>(*this);
}

// An id of zero or less means the section has no row yet and is inserted; a positive id updates
// its row. Observers are told of an addition in the first case and of an update in the second.
void LibrarySection::save(const Database& db)
{
  // First, so that a missing server leaves the record and the row untouched.
  int64_t stamp = ChangestampAllocator::Get().allocate();

  if (id <= 0)
  {
    // The new values go into a copy first. If the insert throws, this object still has its old id,
    // uuid and times, and save can be called again.
    LibrarySection stored(*this);
    stored.changedAt = stamp;
    stored.uuid = CreateUuid();
    stored.createdAt = Database::Now();
    // Copied instead of asking for the time twice, so a new section starts with both times equal.
    stored.updatedAt = stored.createdAt;
    *db.get() << "insert into library_sections (library_id,name,name_sort,section_type,language,agent,scanner,"
                 "user_thumb_url,user_art_url,user_theme_music_url,public,created_at,updated_at,scanned_at,"
                 "display_secondary_level,user_fields,query_xml,query_type,uuid,changed_at) values "
                 "(:library_sections_library_id,:library_sections_name,:library_sections_name_sort,"
                 ":library_sections_section_type,:library_sections_language,:library_sections_agent,"
                 ":library_sections_scanner,:library_sections_user_thumb_url,:library_sections_user_art_url,"
                 ":library_sections_user_theme_music_url,:library_sections_public,:library_sections_created_at,"
                 ":library_sections_updated_at,:library_sections_scanned_at,"
                 ":library_sections_display_secondary_level,:library_sections_user_fields,"
                 ":library_sections_query_xml,:library_sections_query_type,:library_sections_uuid,"
                 ":library_sections_changed_at)",
      soci::use(std::as_const(stored));
    // Reached only when the insert succeeded; from here the object is brought level with its row.
    changedAt = stamp;
    uuid = stored.uuid;
    createdAt = stored.createdAt;
    updatedAt = stored.updatedAt;
    // Has to be read before anything else inserts through this handle, and observers may do so. It
    // must also be set before NotifyAdd, or they would get a section without a usable id.
    id = static_cast<int>(db.getLastRowID());
    NotifyAdd(db, sharedSelf());
    return;
  }

  // The update writes the whole record, uuid, creation time and settings included. A section that
  // was built by hand with just an id and a few fields would blank the rest of its row, so load it
  // with Find, change it, then save.
  LibrarySection stored(*this);
  stored.changedAt = stamp;
  stored.updatedAt = Database::Now();
  // public and display_secondary_level belong to the server: they keep the
  // values it gave them.
  *db.get() << "update library_sections set library_id=:library_sections_library_id,name=:library_sections_name,"
               "name_sort=:library_sections_name_sort,section_type=:library_sections_section_type,"
               "language=:library_sections_language,agent=:library_sections_agent,"
               "scanner=:library_sections_scanner,user_thumb_url=:library_sections_user_thumb_url,"
               "user_art_url=:library_sections_user_art_url,"
               "user_theme_music_url=:library_sections_user_theme_music_url,public=public,"
               "created_at=:library_sections_created_at,updated_at=:library_sections_updated_at,"
               "scanned_at=:library_sections_scanned_at,display_secondary_level=display_secondary_level,"
               "user_fields=:library_sections_user_fields,query_xml=:library_sections_query_xml,"
               "query_type=:library_sections_query_type,uuid=:library_sections_uuid,"
               "changed_at=:library_sections_changed_at where id=:library_sections_id",
    soci::use(std::as_const(stored));
  // As with the insert, the object changes only after the statement has gone through.
  changedAt = stamp;
  updatedAt = stored.updatedAt;
  NotifyUpdate(db, sharedSelf());
}

// Works by id alone. For an id without a section row the deletes still run and clear whatever rows
// carry that id, but nobody is notified.
void LibrarySection::Destroy(const Database& db, int id)
{
  // Loaded before the deletes, because the notifications need the id and uuid of a row that will
  // be gone by then.
  LibrarySectionPtr section = Find(db, id);

  db.runTransaction(__FILE__, __LINE__, [&] {
    // Streams, part settings and parts are found through a join on media_items, so that table is
    // emptied last; deleting it earlier would leave their rows behind.
    for (const char* sql : kDeleteMedia)
      *db.get() << sql, soci::use(id);
    // Runs while the section's metadata items are still in the table; the next loop removes them.
    MetadataRelation::DeleteAllByLibrarySection(db, id);
    for (const char* sql : kDeleteSection)
      *db.get() << sql, soci::use(id);
  });

  // Outside the transaction, so a throw from it skips the notifications and nobody hears of a
  // removal that did not happen.
  if (section)
  {
    NotifyRemove(db, section);
    ServerEventManager::Get().notifyLibrarySectionDeleted(section->id, section->uuid);
  }
}

// Uses nothing of the section but its id. The deleted rows are listed first and then destroyed one
// by one, with no transaction opened here: if one of them throws, the rest stay marked and the
// next call picks them up.
void LibrarySection::emptyTrash(const Database& db)
{
  std::vector<MediaItemPtr> items;
  MediaItem::FindAllDeletedBySection(db, items, id);
  Log::Out(LOG_LEVEL_DEBUG, "About to destroy %zu deleted items.", items.size());
  for (const MediaItemPtr& item : items)
    MediaItem::Destroy(db, item->id);

  // Queried after the media items are gone. A folder without a deletion time is not selected and
  // stays.
  std::vector<DirPtr> dirs = Dir::FindAllInSection(db, id, "deleted_at is not null");
  Log::Out(LOG_LEVEL_DEBUG, "About to destroy %zu deleted directories.", dirs.size());
  for (const DirPtr& dir : dirs)
    Dir::Destroy(db, dir->id);
}

// The three notifiers pass the pointer straight on to g_observers. save gives them sharedSelf(),
// Destroy the section it loaded before deleting.
void LibrarySection::NotifyAdd(const Database& db, const LibrarySectionPtr& section)
{
  g_observers.notifyAdd(db, section);
}

void LibrarySection::NotifyUpdate(const Database& db, const LibrarySectionPtr& section)
{
  g_observers.notifyUpdate(db, section);
}

void LibrarySection::NotifyRemove(const Database& db, const LibrarySectionPtr& section)
{
  g_observers.notifyRemove(db, section);
}

// ---------------------------------------------------------------------------
// Addresses and defaults

std::string LibrarySection::art() const
{
  // The member forms hand their fields to the static ones, which also serve callers that hold just
  // the column values.
  return Art(id, sectionType, userArtUrl, updatedAt);
}

std::string LibrarySection::thumb() const
{
  return Thumb(id, sectionType, agent, userThumbUrl, updatedAt);
}

std::string LibrarySection::theme() const
{
  return Theme(id, userThemeMusicUrl, updatedAt);
}

// A user's picture is addressed through the section and not by userArtUrl itself: id 5 with an
// updatedAt of 1700000000 gives "/library/sections/5/art/1700000000". Without one, the stock
// picture named after the section type is used.
std::string LibrarySection::Art(int id, int sectionType, const std::string& userArtUrl, const tm& updatedAt)
{
  if (!userArtUrl.empty())
    return "/library/sections/" + std::to_string(id) + "/art/" + TimeText(updatedAt);
  return "/:/resources/" + MetadataItem::GetType(sectionType) + "-fanart.jpg";
}

std::string LibrarySection::Thumb(int id, int sectionType, const std::string& agent, const std::string& userThumbUrl,
                                  const tm& updatedAt)
{
  if (!userThumbUrl.empty())
    return "/library/sections/" + std::to_string(id) + "/thumb/" + TimeText(updatedAt);
  // Both conditions count: a movie section with the personal media agent shows "video.png", while
  // another type with that same agent keeps the picture of its type.
  std::string resource = (sectionType == METADATA_MOVIE && agent == kPersonalMediaAgent) ? "video" : MetadataItem::GetType(sectionType);
  return "/:/resources/" + resource + ".png";
}

// Has no stock fallback as Art and Thumb do. The empty result means there is no theme, and
// ReadValues then leaves the attribute unset.
std::string LibrarySection::Theme(int id, const std::string& userThemeMusicUrl, const tm& updatedAt)
{
  if (userThemeMusicUrl.empty())
    return std::string();
  return "/library/sections/" + std::to_string(id) + "/theme/" + TimeText(updatedAt);
}

// hasPremiumMusic matters for music sections alone; the other types ignore it.
std::string LibrarySection::GetSectionAgent(int sectionType, bool hasPremiumMusic)
{
  switch (sectionType)
  {
  case METADATA_MOVIE: return "zav.ivezavo.vivido.imdb";
  case METADATA_SHOW: return "zav.ivezavo.vivido.thetvdb";
  case METADATA_ARTIST: return hasPremiumMusic ? kPremiumMusicAgent : "zav.ivezavo.vivido.lastfm";
  default: return kPersonalMediaAgent;
  }
}

// The agent matters for music alone, so choose it first: GetSectionAgent(METADATA_ARTIST, true)
// gives the premium music agent, and passing that here gives "Zarn Premium Music Scanner". A type
// without a case gets an empty string.
std::string LibrarySection::GetSectionScanner(int sectionType, const std::string& agent)
{
  switch (sectionType)
  {
  case METADATA_MOVIE: return "Zarn Movie Scanner";
  case METADATA_SHOW: return "Zarn Series Scanner";
  case METADATA_ARTIST: return agent == kPremiumMusicAgent ? "Zarn Premium Music Scanner" : "Zarn Music Scanner";
  case METADATA_PHOTO_ALBUM: return "Zarn Photo Scanner";
  default: return std::string();
  }
}

bool LibrarySection::IsOwnAgent(const std::string& agent)
{
  // Neither would be found by the loop: it asks for the defaults without premium music, and the
  // local-media agent is no type's default.
  if (agent == kPremiumMusicAgent || agent == kLocalMediaAgent)
    return true;
  // METADATA_PHOTO has no case in GetSectionAgent, so it is the entry that brings the personal
  // media agent into the comparison.
  for (int type : {METADATA_MOVIE, METADATA_SHOW, METADATA_ARTIST, METADATA_PHOTO})
    if (agent == GetSectionAgent(type, false))
      return true;
  return false;
}

// The prefix comes from the database configuration, unlike the image addresses above, which spell
// out "/library/sections/".
std::string LibrarySection::GetEndpoint(int sectionID)
{
  return Database::GetConfig()->handlerPrefix() + "/sections/" + std::to_string(sectionID);
}

// ---------------------------------------------------------------------------
// Serialisation

void LibrarySection::serialize(const SerializationFormatterPtr& formatter)
{
  serialize(formatter, true);
}

// The order is that of the output: attributes from doSerialize, the end of the opening tag, the
// child elements, the closing tag. An attribute written after emitTagEnd would come too late.
void LibrarySection::serialize(const SerializationFormatterPtr& formatter, bool full)
{
  // doSerialize has a fixed signature, so the flag reaches it through this member. It keeps the
  // value after the call, and a later direct doSerialize goes by the last one set.
  m_fullSerialize = full;
  serializeClassStart(formatter, className());
  doSerialize(formatter);
  formatter->emitTagEnd();
  if (full)
  {
    // The signature brings no handle, so one is made here, and only when the locations are wanted.
    Database db;
    SerializeList(formatter, SectionLocation::FindAllBySection(db, id));
  }
  // Written in both forms. A section fresh from a finder has none, since ReadValues does not fill
  // sectionTypes.
  SerializeList(formatter, sectionTypes);
  formatter->emitFullClassEnd(className());
}

void LibrarySection::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "key", std::to_string(id));
  serializeAttribute(formatter, "type", MetadataItem::GetType(sectionType));
  serializeAttribute(formatter, "title", name);
  // A section with a stored query shows neither agent, scanner nor language. Its query appears in
  // the full form only, so the short form of such a section has neither group of attributes.
  if (queryXml.empty())
  {
    serializeAttribute(formatter, "agent", agent);
    serializeAttribute(formatter, "scanner", scanner);
    serializeAttribute(formatter, "language", language);
  }
  else if (m_fullSerialize)
  {
    serializeAttribute(formatter, "query", queryXml);
    serializeAttribute(formatter, "queryType", queryType);
  }
  serializeAttribute(formatter, "uuid", uuid);
  // Only a positive time is written; for an unset time that converts to zero or less the attribute
  // is left out, not shown as a meaningless date. The creation time follows the same rule.
  long updated = static_cast<long>(Database::ToTime(updatedAt, false));
  if (updated > 0)
    serializeAttribute(formatter, "updatedAt", updated);
  long created = static_cast<long>(Database::ToTime(createdAt, false));
  if (created > 0)
    serializeAttribute(formatter, "createdAt", created);
  if (sectionType == METADATA_PHOTO)
    serializeAttribute(formatter, "enableAutoPhotoTags", arePhotoAutoTagsEnabled());
}

// ---------------------------------------------------------------------------
// Row conversion

void DatabaseRowConversion<LibrarySection>::ReadValues(const soci::values& v, soci::indicator, LibrarySection& s)
{
  // The loaders reuse one scratch section for every row: nothing of the
  // previous row (a theme attribute, settings) may stay.
  s = LibrarySection(-1);
  // The fallback -1 matches the field initialisers, so a null column reads as "unset".
  s.id = ReadInt(v, "library_sections_id", -1);
  s.libraryId = ReadInt(v, "library_sections_library_id", -1);
  s.name = ReadText(v, "library_sections_name");
  s.nameSort = ReadText(v, "library_sections_name_sort");
  s.sectionType = ReadInt(v, "library_sections_section_type", -1);
  s.language = ReadText(v, "library_sections_language");
  s.agent = ReadText(v, "library_sections_agent");
  s.scanner = ReadText(v, "library_sections_scanner");
  s.userThumbUrl = ReadText(v, "library_sections_user_thumb_url");
  s.userArtUrl = ReadText(v, "library_sections_user_art_url");
  s.userThemeMusicUrl = ReadText(v, "library_sections_user_theme_music_url");
  s.extraDataMap.load(ReadText(v, "library_sections_user_fields"));
  s.queryXml = ReadText(v, "library_sections_query_xml");
  s.queryType = ReadInt(v, "library_sections_query_type", -1);
  s.createdAt = ReadTime(v, "library_sections_created_at");
  s.updatedAt = ReadTime(v, "library_sections_updated_at");
  s.scannedAt = ReadTime(v, "library_sections_scanned_at");
  s.uuid = ReadText(v, "library_sections_uuid");
  s.changedAt = ReadInt64(v, "library_sections_changed_at", -1);

  // Has to follow the column reads: the addresses are built from id, type, agent, user pictures
  // and updatedAt, and would describe the blank section if built earlier.
  s.setArt(s.art());
  s.setThumb(s.thumb());
  std::string theme = s.theme();
  if (!theme.empty())
    s.setTheme(theme);
  s.setComposite(MetadataItem::MediaUrl(s.id, "composite", "composite", s.createdAt, s.updatedAt,
                                        "/library/sections/"));
}

void DatabaseRowConversion<LibrarySection>::WriteValues(soci::values& v, const LibrarySection& s)
{
  // Serves both statements of save, each of which names its own subset: the insert has no
  // parameter for the id, and the update none for public and display_secondary_level. The last
  // argument tells when the value is written as null.
  WriteInt(v, "library_sections_id", s.id, s.id <= 0);
  WriteInt(v, "library_sections_library_id", s.libraryId, s.libraryId <= 0);
  WriteText(v, "library_sections_name", s.name);
  WriteText(v, "library_sections_name_sort", s.nameSort);
  // Zero counts as unset too: a type of 0 is stored as null and reads back as -1. The library id
  // and the query type behave alike.
  WriteInt(v, "library_sections_section_type", s.sectionType, s.sectionType <= 0);
  WriteText(v, "library_sections_language", s.language);
  WriteText(v, "library_sections_agent", s.agent);
  WriteText(v, "library_sections_scanner", s.scanner);
  WriteText(v, "library_sections_user_thumb_url", s.userThumbUrl);
  WriteText(v, "library_sections_user_art_url", s.userArtUrl);
  WriteText(v, "library_sections_user_theme_music_url", s.userThemeMusicUrl);
  // Null in a new row; the update keeps the column's value with "public=public" and does not use
  // this one.
  WriteInt(v, "library_sections_public", 0, true);
  WriteTime(v, "library_sections_created_at", s.createdAt);
  WriteTime(v, "library_sections_updated_at", s.updatedAt);
  WriteTime(v, "library_sections_scanned_at", s.scannedAt);
  WriteInt(v, "library_sections_display_secondary_level", 0, true);
  WriteText(v, "library_sections_user_fields", s.extraDataMap.save());
  WriteText(v, "library_sections_query_xml", s.queryXml);
  WriteInt(v, "library_sections_query_type", s.queryType, s.queryType <= 0);
  WriteText(v, "library_sections_uuid", s.uuid);
  // Here zero is a real value and only a negative stamp becomes null, unlike the ids and types
  // above.
  WriteInt64(v, "library_sections_changed_at", s.changedAt, s.changedAt < 0);
}
