// Library sections without the server: finders and their order, image
// addresses, defaults, removal, emptying the trash and serialisation.
#include "Library/Records/LibrarySection.h"

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "HTTP/HttpRequest.h"
#include "Library/Records/SectionLocation.h"
#include "SerializationFormatter.h"
#include "ServerEventManager.h"
#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
// Turns section notifications into short lines such as "remove 3", kept in the order they arrive.
// A test can then compare the whole list at once, so an extra, missing or misplaced notification
// fails it as much as a wrong id does.
class SectionRecorder : public ListObserver<LibrarySection>
{
public:
  void onAdd(const LibrarySectionPtr& s) override { events.push_back("add " + std::to_string(s->id)); }
  void onRemove(const LibrarySectionPtr& s) override { events.push_back("remove " + std::to_string(s->id)); }
  void onUpdate(const LibrarySectionPtr& s) override { events.push_back("update " + std::to_string(s->id)); }
  std::vector<std::string> events;
};

// Gives each test a recorder that is registered for as long as the test runs, helpers that write
// section rows by plain SQL, and a way to serialise a section into a string. Rows written by SQL
// put the finders to the test on known column values, without relying on the record class to save
// them.
class LibrarySectionTest : public MediaLibraryTest
{
protected:
  // The observer list is static and outlives the test, so the destructor has to take the recorder
  // out again. The recorder already exists here although it is declared last, because default
  // member initialisers run before the constructor's body.
  LibrarySectionTest() { LibrarySection::g_observers.registerObserver(observer); }
  ~LibrarySectionTest() override { LibrarySection::g_observers.deregisterObserver(observer); }

  // Name and extra go into the SQL text as they are, so neither may hold a single quote. The uuid
  // follows from the name: "Films" gets "uuid-Films". The extra text lands in user_fields and must
  // be URL-encoded, as in "pr%3AincludeInGlobal=0".
  int insertSection(const std::string& name, int type, const std::string& extra = "")
  {
    run("insert into library_sections (name, section_type, agent, scanner, language, uuid, created_at, "
        "updated_at, user_fields) values ('" +
        name + "', " + std::to_string(type) + ", 'agent.x', 'Scanner X', 'en', 'uuid-" + name +
        "', '2020-01-01 10:00:00', '2020-02-01 10:00:00', '" + extra + "')");
    // The highest id is the row just written, as long as no test adds a section after deleting
    // one.
    return std::stoi(value("select max(id) from library_sections"));
  }

  // The stream and the request are declared before the formatter and so outlive it. The text is
  // read while the formatter still exists, which means serialize must have written the closing tag
  // by the time it returns.
  std::string xml(LibrarySection& section, bool full)
  {
    HttpRequest request{UserPtr()};
    std::stringstream out;
    SerializationFormatterPtr formatter = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
    section.serialize(formatter, full);
    return out.str();
  }

  std::shared_ptr<SectionRecorder> observer = std::make_shared<SectionRecorder>();
};

// Keeps the order of the sections, so comparing the names also checks the sorting.
std::vector<std::string> Names(const std::vector<LibrarySectionPtr>& sections)
{
  std::vector<std::string> names;
  for (const auto& s : sections)
    names.push_back(s->name);
  return names;
}
} // namespace

// The agent that comes back for a type is handed on to the scanner lookup, so a row of the table
// checks the two functions as a pair.
TEST_F(LibrarySectionTest, DefaultAgentsAndScanners)
{
  struct Case
  {
    int type;
    bool premium;
    const char* agent;
    const char* scanner;
  };
  // Type 8 is the one whose answer changes with the premium flag here, and its scanner then
  // follows from the agent. Type 3 with the flag set still falls back to the general agent and an
  // empty scanner, as the unset type -1 does.
  const Case cases[] = {
    {1, false, "zav.ivezavo.vivido.imdb", "Zarn Movie Scanner"},
    {2, false, "zav.ivezavo.vivido.thetvdb", "Zarn Series Scanner"},
    {8, false, "zav.ivezavo.vivido.lastfm", "Zarn Music Scanner"},
    {8, true, "zir.odudiru.dododa.rodezodud", "Zarn Premium Music Scanner"},
    {13, false, "vud.udozadi.dorevu.reve", ""},
    {14, false, "vud.udozadi.dorevu.reve", "Zarn Photo Scanner"},
    {-1, false, "vud.udozadi.dorevu.reve", ""},
    {3, true, "vud.udozadi.dorevu.reve", ""},
  };
  for (const Case& c : cases)
  {
    std::string agent = LibrarySection::GetSectionAgent(c.type, c.premium);
    EXPECT_EQ(c.agent, agent) << c.type << " " << c.premium;
    EXPECT_EQ(c.scanner, LibrarySection::GetSectionScanner(c.type, agent)) << c.type << " " << c.premium;
  }
  // For type 8 an agent that is not its default still leads to the plain music scanner.
  EXPECT_EQ("Zarn Music Scanner", LibrarySection::GetSectionScanner(8, "vud.udozadi.dorevu.reve"));
  EXPECT_EQ("", LibrarySection::GetSectionScanner(13, "vud.udozadi.dorevu.reve"));
  EXPECT_EQ("/library/sections/12", LibrarySection::GetEndpoint(12));
}

// An id of -1 marks a section that has no row yet. The constructor taking a name also uses it as
// the sort name and leaves the type at -1, while the one taking a type sets just that.
TEST_F(LibrarySectionTest, NewSectionsStartUnstored)
{
  LibrarySection byType(8);
  EXPECT_EQ(-1, byType.id);
  EXPECT_EQ(8, byType.sectionType);
  EXPECT_EQ(-1, byType.queryType);
  EXPECT_TRUE(byType.attributes.empty());
  EXPECT_TRUE(Database::TmIsNull(byType.scannedAt));
  LibrarySection byName("Films");
  EXPECT_EQ("Films", byName.name);
  EXPECT_EQ("Films", byName.nameSort);
  EXPECT_EQ(-1, byName.sectionType);
  EXPECT_TRUE(byName.m_fullSerialize);
}

// The rows go in unsorted, so returning them by id would fail. A bytewise sort would fail too,
// since it puts "Anime 2", "Music" and "Zebra" ahead of "anime".
TEST_F(LibrarySectionTest, FindAllOrdersNamesIgnoringCase)
{
  insertSection("Music", 8);
  insertSection("movies", 1);
  insertSection("anime", 2);
  insertSection("Zebra", 13);
  insertSection("Anime 2", 2);
  EXPECT_EQ((std::vector<std::string>{"anime", "Anime 2", "movies", "Music", "Zebra"}),
            Names(LibrarySection::FindAll(db)));
  // The condition is SQL text for the where clause, and the result is sorted by name like that of
  // FindAll.
  EXPECT_EQ((std::vector<std::string>{"anime", "Anime 2"}), Names(LibrarySection::FindWhere(db, "section_type=2")));
  EXPECT_TRUE(LibrarySection::FindWhere(db, "section_type=99").empty());

  // Names that differ in case alone must count as equal, so neither comes before the other. Were
  // both answers true, a sort using this comparison, such as std::sort, would have undefined
  // behaviour.
  LibrarySectionPtr a = std::make_shared<LibrarySection>("movies");
  LibrarySectionPtr b = std::make_shared<LibrarySection>("Movies");
  EXPECT_FALSE(compareLibrarySectionsByName(a, b));
  EXPECT_FALSE(compareLibrarySectionsByName(b, a));
}

// The type of the second argument picks the finder: an int searches by id, a std::string by uuid.
TEST_F(LibrarySectionTest, FindByIdAndUuid)
{
  int id = insertSection("Films", 1, "pr%3AincludeInGlobal=0");
  LibrarySectionPtr byId = LibrarySection::Find(db, id);
  ASSERT_TRUE(byId);
  EXPECT_EQ("Films", byId->name);
  EXPECT_EQ(1, byId->sectionType);
  EXPECT_EQ("uuid-Films", byId->uuid);
  // insertSection sets neither of these two values, and the loaded record shows -1 for both.
  EXPECT_EQ(-1, byId->libraryId);
  EXPECT_EQ(-1, byId->changedAt);
  // In the stored text %3A is an encoded colon, so "pr:includeInGlobal" splits into the group "pr"
  // and the key "includeInGlobal".
  EXPECT_EQ("0", byId->extraDataMap.get("pr", "includeInGlobal"));
  LibrarySectionPtr byUuid = LibrarySection::Find(db, std::string("uuid-Films"));
  ASSERT_TRUE(byUuid);
  EXPECT_EQ(id, byUuid->id);
  // A miss gives an empty pointer, not an exception, so callers have to test the result.
  EXPECT_FALSE(LibrarySection::Find(db, id + 1));
  EXPECT_FALSE(LibrarySection::Find(db, std::string("nope")));
}

TEST_F(LibrarySectionTest, LoadedSectionsCarryTheirImageAddresses)
{
  int movies = insertSection("Home videos", 1);
  // The agent matters for the picture: with this one a section of type 1 gets video.png, while
  // agent "x" further down gets movie.png.
  run("update library_sections set agent='vud.udozadi.dorevu.reve' where id=" + std::to_string(movies));
  LibrarySectionPtr s = LibrarySection::Find(db, movies);
  EXPECT_EQ("/:/resources/video.png", s->getThumb());
  EXPECT_EQ("/:/resources/movie-fanart.jpg", s->getArt());
  // A theme has no default, unlike thumb and art: the attribute is missing and theme() gives an
  // empty string.
  EXPECT_FALSE(s->hasAttribute("theme"));
  EXPECT_EQ("", s->theme());
  // The address ends in the update time in seconds, so it changes whenever that time does.
  time_t updated = Database::ToTime(s->updatedAt);
  EXPECT_EQ("/library/sections/" + std::to_string(movies) + "/composite/" + std::to_string(updated),
            s->getComposite());

  int music = insertSection("Music", 8);
  // With its own art, thumb and theme set, the section gets addresses under its endpoint instead
  // of the stock resources. Clearing updated_at shows what becomes of the stamp at their end.
  run("update library_sections set user_art_url='a', user_thumb_url='t', user_theme_music_url='m', "
      "updated_at=null where id=" + std::to_string(music));
  s = LibrarySection::Find(db, music);
  std::string base = "/library/sections/" + std::to_string(music);
  EXPECT_EQ(base + "/art/-1", s->getArt());
  EXPECT_EQ(base + "/thumb/-1", s->getThumb());
  EXPECT_EQ(base + "/theme/-1", s->getTheme());
  // Without an update time the composite falls back to the creation time, whereas the three
  // addresses above end in -1.
  time_t created = Database::ToTime(s->createdAt);
  EXPECT_EQ(base + "/composite/" + std::to_string(created), s->getComposite());

  // Called directly, without a row, the functions choose the stock picture by type, and type -1
  // gives the "unknown" one.
  EXPECT_EQ("/:/resources/artist.png", LibrarySection::Thumb(3, 8, "x", "", Database::NullTm()));
  EXPECT_EQ("/:/resources/movie.png", LibrarySection::Thumb(3, 1, "x", "", Database::NullTm()));
  EXPECT_EQ("/:/resources/unknown-fanart.jpg", LibrarySection::Art(3, -1, "", Database::NullTm()));

  // A later row never inherits an attribute of an earlier one.
  auto all = LibrarySection::FindAll(db);
  // Sorted by name, "Home videos" comes first and "Music" second, so index 1 is the section with a
  // theme. The size is asserted because the lines below index into the vector.
  ASSERT_EQ(2u, all.size());
  EXPECT_FALSE(all[0]->hasAttribute("theme")) << all[0]->name;
  EXPECT_TRUE(all[1]->hasAttribute("theme")) << all[1]->name;
}

// GetSectionMap fills two results: the map takes uuid and name of all sections, the vector just
// the ids of those not switched off.
TEST_F(LibrarySectionTest, SectionMapLeavesOutOnlyWhatIsSwitchedOff)
{
  // Of the four sections only A, with the value 0, is left out of the vector. The values 1 and
  // "true" keep a section in, and so does having no value at all, as D shows.
  int a = insertSection("A", 1, "pr%3AincludeInGlobal=0");
  int b = insertSection("B", 1, "pr%3AincludeInGlobal=1");
  int c = insertSection("C", 1, "pr%3AincludeInGlobal=true");
  int d = insertSection("D", 1);
  // Both containers start with an entry of their own to show that the call adds to them and does
  // not clear them.
  std::map<int, std::pair<std::string, std::string>> ids{{99, {"keep", "me"}}};
  std::vector<int> global{42};
  LibrarySection::GetSectionMap(db, ids, global);
  EXPECT_EQ((std::vector<int>{42, b, c, d}), global);
  // One entry from before plus four sections make 5: A is missing from the vector but still
  // present in the map.
  EXPECT_EQ(5u, ids.size());
  EXPECT_EQ(std::make_pair(std::string("uuid-A"), std::string("A")), ids[a]);
}

// Two sections get the same set of rows, one per table, and one of them is destroyed. Triggers log
// the deletes, which shows their order, and the counts at the end show that the other section kept
// its rows.
TEST_F(LibrarySectionTest, DestroyDeletesInOrderInOneTransactionAndTellsOnlyOfExistingSections)
{
  int id = insertSection("Doomed", 1);
  int other = insertSection("Other", 1);
  // Every delete of Destroy writes a line here, so their order shows.
  run("create table delete_log (seq integer primary key autoincrement, tbl text)");
  // SQLite triggers fire once per deleted row, so with one row per table and section a log line
  // stands for one row. A delete that matches nothing leaves no line.
  for (const char* table : {"media_streams", "media_part_settings", "media_parts", "media_items", "taggings",
                            "metadata_items", "metadata_relations", "library_timeline_entries", "section_locations",
                            "library_sections", "directories"})
    run(std::string("create trigger log_") + table + " after delete on " + table +
        " begin insert into delete_log (tbl) values ('" + table + "'); end");
  // An item of no section, related to the doomed section's first item: the
  // items related to the section's go with it.
  run("insert into metadata_items (metadata_type) values (1)");
  const std::string related = value("select max(id) from metadata_items");
  // The inserts find their parent through max(id), so their order matters: item, media, part, then
  // stream. An insert into one of these tables in between would tie the later rows to the wrong
  // parent.
  for (int section : {id, other})
  {
    std::string s = std::to_string(section);
    run("insert into metadata_items (library_section_id, metadata_type) values (" + s + ", 1)");
    run("insert into media_items (library_section_id, metadata_item_id) values (" + s +
        ", (select max(id) from metadata_items))");
    run("insert into media_parts (media_item_id) values ((select max(id) from media_items))");
    run("insert into media_streams (media_item_id, media_part_id) values ((select max(id) from media_items), "
        "(select max(id) from media_parts))");
    run("insert into media_part_settings (media_part_id) values ((select max(id) from media_parts))");
    run("insert into taggings (metadata_item_id) values ((select max(id) from metadata_items))");
    run("insert into library_timeline_entries (library_section_id) values (" + s + ")");
    run("insert into section_locations (library_section_id, root_path) values (" + s + ", '/x')");
    run("insert into directories (library_section_id, path, created_at) values (" + s + ", '', '2020-01-01')");
  }
  run("insert into metadata_relations (metadata_item_id, related_metadata_item_id, relation_type) values ((select "
      "min(id) from metadata_items where library_section_id=" +
      std::to_string(id) + "), " + related + ", 1)");
  time_t before = ServerEventManager::Get().getLastEventTime("zarn.event.library.section.deleted");
  // The event manager is shared by the whole process. If the event had been recorded before, the
  // check for a time other than 0 after Destroy would prove nothing.
  ASSERT_EQ(0, before);

  LibrarySection::Destroy(db, id);
  std::vector<std::string> order;
  soci::rowset<std::string> rows = db.get()->prepare << "select tbl from delete_log order by seq";
  for (const std::string& t : rows)
    order.push_back(t);
  // metadata_items appears twice because the related item and the section's own item go in
  // separate deletes. The related item belongs to no section, so its relation row is all that ties
  // it to the doomed one.
  EXPECT_EQ((std::vector<std::string>{"media_streams", "media_part_settings", "media_parts", "media_items",
                                      "metadata_items", "metadata_relations", "taggings", "metadata_items",
                                      "library_timeline_entries", "section_locations", "library_sections",
                                      "directories"}),
            order);
  EXPECT_EQ("0", value("select count(*) from metadata_items where id=" + related));
  EXPECT_EQ((std::vector<std::string>{"remove " + std::to_string(id)}), observer->events);
  EXPECT_NE(0, ServerEventManager::Get().getLastEventTime("zarn.event.library.section.deleted"));
  // The other section is whole.
  for (const char* table : {"metadata_items", "media_items", "media_parts", "media_streams", "media_part_settings",
                            "taggings", "library_timeline_entries", "section_locations", "directories"})
    EXPECT_EQ(1, count(table)) << table;

  // Both records are emptied first, so whatever they hold afterwards comes from the second call.
  // An id without a section deletes no rows and notifies no one.
  observer->events.clear();
  run("delete from delete_log");
  LibrarySection::Destroy(db, 4242);
  EXPECT_EQ(0, count("delete_log"));
  EXPECT_TRUE(observer->events.empty());
}

// Destroy runs in one transaction, so a failure at its last step must bring back what the earlier
// steps deleted.
TEST_F(LibrarySectionTest, FailedDestroyRemovesNothingAndTellsNoOne)
{
  int id = insertSection("Kept", 1);
  run("insert into media_items (library_section_id) values (" + std::to_string(id) + ")");
  // The last delete fails, after the media's.
  run("create trigger fail_destroy before delete on directories begin select raise(abort, 'locked'); end");
  // The trigger fires per row, so without this row the delete would match nothing, the abort would
  // not happen and Destroy would succeed.
  run("insert into directories (library_section_id, path, created_at) values (" + std::to_string(id) +
      ", '', '2020-01-01')");
  EXPECT_THROW(LibrarySection::Destroy(db, id), std::exception);
  EXPECT_EQ(1, count("media_items"));
  EXPECT_EQ(1, count("library_sections"));
  // Observers may hear of the removal only once it is final; here they would drop a section that
  // still exists.
  EXPECT_TRUE(observer->events.empty());
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception inside transaction"));
}

TEST_F(LibrarySectionTest, DestroyLeavesBundleFilesAlone)
{
  int id = insertSection("Films", 1);
  std::string bundle = sandbox.supportDir() + "/Zarn Media Server/Metadata/Movies/a/bc.bundle/Contents/Info.xml";
  // An ofstream does not create missing folders, so the bundle's folder has to exist before the
  // file is written.
  boost::filesystem::create_directories(boost::filesystem::path(bundle).parent_path());
  { std::ofstream(bundle) << "<x/>"; }
  LibrarySection::Destroy(db, id);
  // Destroy works on the database rows; the bundle on disk outlasts the section.
  EXPECT_TRUE(boost::filesystem::exists(bundle));
}

TEST_F(LibrarySectionTest, EmptyTrashDestroysWhatIsMarkedDeleted)
{
  int id = insertSection("Films", 1);
  std::string s = std::to_string(id);
  // In the new table these rows get ids 1 to 4. Rows 1 and 3 are marked and belong to the section,
  // row 2 is not marked, and row 4 is marked but has another section's id. Emptying the trash must
  // therefore leave "2,4".
  run("insert into media_items (library_section_id, deleted_at) values (" + s + ", '2020-01-01 00:00:00'), (" + s +
      ", null), (" + s + ", '2020-01-01 00:00:00'), (" + std::to_string(id + 1) + ", '2020-01-01 00:00:00')");
  run("insert into directories (library_section_id, path, created_at, deleted_at) values (" + s +
      ", 'gone', '2020-01-01', '2020-01-02'), (" + s + ", 'here', '2020-01-01', null)");
  // The section is built by hand and not loaded: emptyTrash finds its rows by the id alone.
  LibrarySection section(1);
  section.id = id;
  section.emptyTrash(db);
  // The inner select sorts the ids first, because group_concat on its own promises no order.
  EXPECT_EQ("2,4", value("select group_concat(id) from (select id from media_items order by id)"));
  EXPECT_EQ("here", value("select path from directories"));
}

TEST_F(LibrarySectionTest, SerialisedElement)
{
  int id = insertSection("Films", 1);
  run("insert into section_locations (library_section_id, root_path, created_at) values (" + std::to_string(id) +
      ", '/media/films', '2020-01-01 00:00:00')");
  LibrarySectionPtr s = LibrarySection::Find(db, id);
  std::string full = xml(*s, true);
  // Looking for fragments leaves the order of the attributes open and allows further ones; a
  // failure prints the whole text.
  for (const std::string& expected :
       {std::string("<Directory"), std::string("key=\"" + std::to_string(id) + "\""), std::string("type=\"movie\""),
        std::string("title=\"Films\""), std::string("agent=\"agent.x\""), std::string("scanner=\"Scanner X\""),
        std::string("language=\"en\""), std::string("uuid=\"uuid-Films\""), std::string("art=\""),
        std::string("<Location"), std::string("path=\"/media/films\""), std::string("</Directory>")})
    EXPECT_NE(std::string::npos, full.find(expected)) << expected << "\n" << full;
  // Neither belongs to a plain movie section: the photo flag goes with type 13, and no query has
  // been set yet.
  EXPECT_EQ(std::string::npos, full.find("enableAutoPhotoTags")) << full;
  EXPECT_EQ(std::string::npos, full.find("query")) << full;

  // Setting a query changes what the full form holds: query and queryType appear and the agent
  // disappears. The query is itself XML, so it has to be escaped to fit into an attribute: <q/>
  // becomes &lt;q/&gt;.
  s->queryXml = "<q/>";
  s->queryType = 4;
  full = xml(*s, true);
  EXPECT_NE(std::string::npos, full.find("query=\"&lt;q/&gt;\"")) << full;
  EXPECT_NE(std::string::npos, full.find("queryType=\"4\"")) << full;
  EXPECT_EQ(std::string::npos, full.find("agent=")) << full;
  // The query is still set on the section, so its absence here comes from the brief form.
  std::string brief = xml(*s, false);
  for (const char* absent : {"query", "agent=", "scanner=", "language=", "<Location"})
    EXPECT_EQ(std::string::npos, brief.find(absent)) << absent << "\n" << brief;

  // The photo flag is written even in the brief form, and for a section without a row. It comes
  // out as 1 or 0 and not as the stored text: "1" gives 1, while "yes" does not count as on and
  // gives 0.
  LibrarySection photos(13);
  photos.extraDataMap.set("pr", "enableAutoPhotoTags", std::string("1"));
  EXPECT_NE(std::string::npos, xml(photos, false).find("enableAutoPhotoTags=\"1\""));
  photos.extraDataMap.set("pr", "enableAutoPhotoTags", std::string("yes"));
  EXPECT_NE(std::string::npos, xml(photos, false).find("enableAutoPhotoTags=\"0\""));
}
