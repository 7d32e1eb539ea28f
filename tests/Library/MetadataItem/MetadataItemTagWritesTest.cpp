// Writing an item's tags of one type: compare first, rewrite only on a
// change, the whole rewrite in one transaction.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "Preferences.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// These tests write lists of tags for an item one type at a time and read the links back with SQL,
// next to the cached names, the log and the number of statements run. The type decides the rules:
// whether nameless entries stay, where positions start, and which entries count as repeats.
// Further tests cover rollback after a failed write, the readers against a plain SOCI load,
// copying and removing links, and the ordering helpers. Links and cached names carry over from one
// call to the next within a test, so later results depend on earlier steps.
const int kGenre = 1;
const int kActor = 6;
const int kChapter = 9;
const int kAutoTag = 207;
const int kConcert = 306;

class MetadataItemTagWritesTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    // Item 2 gives the tests a second owner of links, as the target of a clone and as rows that a
    // read of item 1 must leave out.
    run("insert into metadata_items (id, library_section_id, metadata_type, title) values (1, 1, 1, 'Heat'), "
        "(2, 1, 1, 'Ronin')");
    // The item is not loaded from its row: the id ties its links to row 1, and the title is what
    // the log lines quote.
    item.id = 1;
    item.title = "Heat";
  }

  // No type is given here, since setTags and hasTags take it as an argument.
  static std::vector<TagTagging> Named(const std::vector<std::string>& names)
  {
    std::vector<TagTagging> list;
    for (const std::string& name : names)
      list.emplace_back(name);
    return list;
  }

  // The role is kept on the link, not on the tag, so one actor's tag can serve many roles.
  static TagTagging Role(const std::string& actor, const std::string& role)
  {
    TagTagging link(actor);
    link.tagging->text = role;
    return link;
  }

  // "name:index:text" of the item's stored links of a type, by index.
  std::string stored(int itemId, int tagType)
  {
    std::string all;
    // SOCI binds the two parameters by reference, so they have to outlive the reading of the rows.
    // Ordering by id after the index keeps the text stable if two links share a position.
    soci::rowset<soci::row> rows =
      (db.get()->prepare << "select tags.tag, taggings.\"index\", taggings.text from taggings join tags on "
                            "tags.id=taggings.tag_id where taggings.metadata_item_id=? and tags.tag_type=? order by "
                            "taggings.\"index\", taggings.id",
       soci::use(itemId), soci::use(tagType));
    for (const soci::row& row : rows)
    {
      if (!all.empty())
        all += ",";
      // A null text is printed like an empty one. A null index is not handled: SOCI throws when an
      // int is read from it.
      all += row.get<std::string>(0) + ":" + std::to_string(row.get<int>(1)) + ":" +
             (row.get_indicator(2) == soci::i_null ? std::string() : row.get<std::string>(2));
    }
    return all;
  }

  // Serves as the object under test for the fixture; its cached names change with each write that
  // succeeds.
  MetadataItem item;
};
} // namespace

TEST_F(MetadataItemTagWritesTest, WritesInTheListsOrderAndCachesTheFirstThreeNames)
{
  // All five names are linked, but the cached text stops after the third.
  EXPECT_TRUE(item.setTags(db, kGenre, Named({"Crime", "Drama", "Thriller", "Action", "Heist"})));
  EXPECT_EQ("Crime:0:,Drama:1:,Thriller:2:,Action:3:,Heist:4:", stored(1, kGenre));
  EXPECT_EQ("Crime|Drama|Thriller", item.tagsGenre);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Doing expensive tags write for 'Heat' because something changed."));

  // The same names in another order are a change: positions follow the list.
  EXPECT_TRUE(item.setTags(db, kGenre, Named({"Heist", "Action", "Thriller", "Drama", "Crime"})));
  EXPECT_EQ("Heist:0:,Action:1:,Thriller:2:,Drama:3:,Crime:4:", stored(1, kGenre));
  EXPECT_EQ("Heist|Action|Thriller", item.tagsGenre);
  // Tags are shared rows: rewriting links makes no second tag.
  EXPECT_EQ(5, count("tags"));
}

TEST_F(MetadataItemTagWritesTest, SameTagsInAnotherCaseAreUnchanged)
{
  // The line that says so is a VERBOSE one.
  Preferences::Get().setBoolValue("LogVerbose", true);
  ASSERT_TRUE(item.setTags(db, kGenre, Named({"Crime", "Drama"})));
  // Created after the first write, so that the count covers just the two calls below.
  zarn_test::StatementCounter statements(db);
  EXPECT_FALSE(item.setTags(db, kGenre, Named({"CRIME", "drama"})));
  EXPECT_FALSE(item.setTags(db, kGenre, Named({"Crime", "Drama"})));
  // Each call has to read the stored links to compare them, and ends there when they match.
  EXPECT_EQ(2, statements.count()); // one read per call, nothing written
  EXPECT_EQ("Crime:0:,Drama:1:", stored(1, kGenre));
  EXPECT_TRUE(
    HasLogLine(LOG_LEVEL_VERBOSE, "Skipping expensive tags write for 'Heat' (type: 1) since nothing changed."));
}

// hasTags tells, with one read and nothing written, whether setTags would
// leave the stored links as they are: the list taken as setTags stores it.
TEST_F(MetadataItemTagWritesTest, HasTagsTellsWhetherSetTagsWouldLeaveTheLinks)
{
  ASSERT_TRUE(item.setTags(db, kGenre, Named({"Crime", "Drama"})));
  TagTagging pacino = Role("Al Pacino", "Vincent Hanna");
  // The photo is stored on the tag. The cases below leave it out, which must not count as a
  // change.
  pacino.tag->userThumbUrl = "http://photos.example/pacino.jpg";
  ASSERT_TRUE(item.setTags(db, kActor, {pacino}));

  // The list of each case is judged as setTags would store it. The repeated role shrinks to one
  // link and so equals what is stored, while an untitled chapter is kept and so differs from
  // having none.
  const struct
  {
    const char* what;
    int tagType;
    std::vector<TagTagging> list;
    bool stored;
  } cases[] = {
      {"same names in another case", kGenre, Named({"CRIME", "drama"}), true},
      {"same names in another order", kGenre, Named({"Drama", "Crime"}), false},
      {"one name fewer", kGenre, Named({"Crime"}), false},
      {"one name more", kGenre, Named({"Crime", "Drama", "Heist"}), false},
      {"a repeated role, the person's photo not given", kActor,
       {Role("Al Pacino", "Vincent Hanna"), Role("Al Pacino", "Vincent Hanna")}, true},
      {"another role", kActor, {Role("Al Pacino", "Neil McCauley")}, false},
      {"none stored, none given", kChapter, {}, true},
      {"none stored, an untitled chapter given", kChapter, Named({""}), false},
  };
  for (const auto& c : cases)
  {
    // A new counter for each case keeps the expected count at 1.
    zarn_test::StatementCounter statements(db);
    EXPECT_EQ(c.stored, item.hasTags(db, c.tagType, c.list)) << c.what;
    EXPECT_EQ(1, statements.count()) << c.what;
  }
  EXPECT_EQ("Crime:0:,Drama:1:", stored(1, kGenre));
  EXPECT_EQ("Al Pacino:0:Vincent Hanna", stored(1, kActor));
  // setTags has to agree with the hasTags case above: a missing photo alone causes no rewrite.
  EXPECT_FALSE(item.setTags(db, kActor, {Role("Al Pacino", "Vincent Hanna")}));
}

TEST_F(MetadataItemTagWritesTest, EmptyListsWriteOnlyWhenThereIsSomethingToRemove)
{
  // Nothing is stored and nothing is given, so the two sides are equal and no write follows.
  EXPECT_FALSE(item.setTags(db, kGenre, {}));
  ASSERT_TRUE(item.setTags(db, kGenre, Named({"Crime"})));
  ASSERT_TRUE(item.setTags(db, kActor, {Role("Al Pacino", "Vincent Hanna")}));
  // The same empty list now differs from the stored Crime, so it removes the link and clears the
  // cached text.
  EXPECT_TRUE(item.setTags(db, kGenre, {}));
  EXPECT_EQ("", stored(1, kGenre));
  EXPECT_EQ("", item.tagsGenre);
  EXPECT_EQ("Al Pacino:0:Vincent Hanna", stored(1, kActor)); // other types stay
}

// A role names a part, not a person: two actors playing "Guard" are two links.
TEST_F(MetadataItemTagWritesTest, RegressionTwoActorsSharingARoleAreBothKept)
{
  // Actor and role together identify a link. Of the four entries the last repeats the second and
  // is dropped, which leaves positions 0, 1 and 2.
  EXPECT_TRUE(item.setTags(db, kActor,
                           {Role("Al Pacino", "Vincent Hanna"), Role("Ann Bell", "Guard"), Role("Bob Cole", "Guard"),
                            Role("Ann Bell", "Guard")}));
  // The same actor in the same role twice is one link.
  EXPECT_EQ("Al Pacino:0:Vincent Hanna,Ann Bell:1:Guard,Bob Cole:2:Guard", stored(1, kActor));
  EXPECT_EQ("Al Pacino|Ann Bell|Bob Cole", item.tagsStar);
}

TEST_F(MetadataItemTagWritesTest, SpecialTypesKeepTheirRules)
{
  // Chapters keep empty titles and count from 1.
  std::vector<TagTagging> chapters = Named({"", "Intro", ""});
  // The two empty titles are not taken for repeats of each other: three entries give positions 1,
  // 2 and 3.
  EXPECT_TRUE(item.setTags(db, kChapter, chapters));
  EXPECT_EQ(":1:,Intro:2:,:3:", stored(1, kChapter));
  EXPECT_EQ(3, chapters[2].tagging->index); // the caller's objects are numbered too
  // An unchanged chapter list of equal (empty) names is recognised as such.
  EXPECT_FALSE(item.setTags(db, kChapter, Named({"", "Intro", ""})));

  // Other types drop nameless entries.
  EXPECT_TRUE(item.setTags(db, kGenre, Named({"", "Drama"})));
  // Drama gets position 0, not 1, so nameless entries are dropped before positions are given out.
  EXPECT_EQ("Drama:0:", stored(1, kGenre));

  // Auto tags keep the index the caller gave.
  TagTagging autoTag("beach");
  // A position counted from the list would be 0 here, so 1500 can only have come from the caller.
  autoTag.tagging->index = 1500;
  EXPECT_TRUE(item.setTags(db, kAutoTag, {autoTag}));
  EXPECT_EQ("beach:1500:", stored(1, kAutoTag));

  // Two concerts at one venue are both kept; a change of date alone (kept in
  // the creation time) is no change.
  TagTagging first("Band"), second("Band");
  first.tagging->text = second.tagging->text = "Royal Albert Hall";
  // Both entries have the same name and text. For actors the second would be dropped as a repeat.
  ASSERT_TRUE(item.setTags(db, kConcert, {first, second}));
  EXPECT_EQ("Band:0:Royal Albert Hall,Band:1:Royal Albert Hall", stored(1, kConcert));
  TagTagging moved1("Band"), moved2("Band");
  moved1.tagging->text = moved2.tagging->text = "Royal Albert Hall";
  // Gives one of the two a creation time a year after the epoch and leaves the other as it was
  // built.
  moved1.tagging->createdAt = Database::ToTm(86400 * 365);
  EXPECT_FALSE(item.setTags(db, kConcert, {moved1, moved2}));
}

// The old links are deleted in the transaction that writes the new ones.
TEST_F(MetadataItemTagWritesTest, RegressionFailedRewriteKeepsThePreviousTags)
{
  ASSERT_TRUE(item.setTags(db, kGenre, Named({"Crime", "Drama"})));
  // The trigger looks the name up through the new link's tag_id, so it fires only if the tag's row
  // exists before its link is inserted. Links to other tags pass.
  run("create trigger refuse before insert on taggings when (select tag from tags where id=new.tag_id)='Boom' "
      "begin select raise(abort, 'refused'); end");
  // The exception has to reach the caller as well as undo the work; a swallowed error would look
  // like a finished write.
  EXPECT_THROW(item.setTags(db, kGenre, Named({"Western", "Boom"})), std::exception);
  EXPECT_EQ("Crime:0:,Drama:1:", stored(1, kGenre));
  // The cached text must still match the stored links, so a failed write may not leave the new
  // names in it.
  EXPECT_EQ("Crime|Drama", item.tagsGenre);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Exception inside transaction (inside=1) ("));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "MetadataItemTagWrites.cpp:"));
  // A transaction left open would swallow the writes that follow, so the failure has to end it
  // too.
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(MetadataItemTagWritesTest, ReadersWhackAndClone)
{
  ASSERT_TRUE(item.setTags(db, kGenre, Named({"Crime", "Drama"})));
  ASSERT_TRUE(item.setTags(db, kActor, {Role("Al Pacino", "Vincent Hanna")}));

  std::vector<TagPtr> viaGet, viaFind;
  item.getTags(db, kActor, viaGet);
  item.findTagsByType(db, kActor, viaFind);
  ASSERT_EQ(1u, viaGet.size());
  ASSERT_EQ(1u, viaFind.size());
  EXPECT_EQ("Al Pacino", viaGet[0]->tag);
  ASSERT_TRUE(viaGet[0]->tagging);
  EXPECT_EQ("Vincent Hanna", viaGet[0]->tagging->text);
  // The tag holds its tagging, so a pointer back would make the two keep each other alive.
  EXPECT_FALSE(viaGet[0]->tagging->tag); // no cycle between tag and tagging

  MetadataItem other;
  other.id = 2;
  ASSERT_TRUE(other.setTags(db, 4, Named({"Michael Mann"})));
  // The argument is the source: item 1's links are copied to item 2, and item 1 keeps its own.
  other.cloneTags(db, 1);
  EXPECT_EQ("Crime:0:,Drama:1:", stored(2, kGenre));
  EXPECT_EQ("Al Pacino:0:Vincent Hanna", stored(2, kActor));
  EXPECT_EQ("Michael Mann:0:", stored(2, 4)); // a type the source lacks stays
  EXPECT_EQ("Crime:0:,Drama:1:", stored(1, kGenre));

  // Removes the links of one type from this item; the actor link shows that the type is respected.
  item.whackTagsOfType(db, kGenre);
  EXPECT_EQ("", stored(1, kGenre));
  EXPECT_EQ("Al Pacino:0:Vincent Hanna", stored(1, kActor));
}

TEST_F(MetadataItemTagWritesTest, StoredTagsReadDirectlyAreTheTagsASociLoadGives)
{
  // The readers step their rows themselves; a load through SOCI of the same
  // rows must give the same tags and taggings, field for field. Two links to
  // one tag each get a tag of their own.
  run("insert into tags (id, metadata_item_id, tag, tag_type, tag_value, user_thumb_url, user_art_url, "
      "user_music_url, created_at, updated_at, extra_data, \"key\") values "
      "(10, NULL, 'Al Pacino', 6, NULL, 'http://t/al.jpg', '', NULL, '2021-03-14 02:30:00', NULL, 'a%3Ab=1', 'k1'), "
      "(11, 2, 'Zoë “Q”', 6, 42, NULL, NULL, NULL, '0000-00-00 00:00:00', '2024-02-29 23:59:58.250', NULL, NULL), "
      "(12, NULL, 'Crime', 1, NULL, NULL, NULL, NULL, NULL, NULL, '', NULL)");
  // The rows mix nulls, empty strings, a -1 offset, a zero date, fractional seconds and a date
  // without a time. In US time zones 02:30 on 2021-03-14 does not exist and 01:30 on 2021-11-07
  // occurs twice, which tests the time conversion. Links 100 and 102 share tag 10, 103 has another
  // type, and 104 belongs to another item.
  run("insert into taggings (id, metadata_item_id, tag_id, \"index\", text, time_offset, end_time_offset, thumb_url, "
      "created_at, extra_data) values "
      "(100, 1, 10, 0, 'Vincent Hanna', NULL, NULL, NULL, '2021-11-07 01:30:00', 'x%3Ay=2'), "
      "(101, 1, 11, NULL, NULL, 1500, 90000, 'http://t/z.jpg', NULL, NULL), "
      "(102, 1, 10, 2, '', -1, 0, '', '1999-12-31', ''), "
      "(103, 1, 12, 0, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(104, 2, 10, 0, 'Other item', NULL, NULL, NULL, NULL, NULL)");

  auto time = [](const tm& t) { return zarn_test::DescribeLoadedTime(t) + ","; };
  // Turns a list into text so that two loads can be compared at once and a mismatch shows the
  // differing field. A tag gives one line, its tagging an indented second one ending in "cycle" if
  // it still points back to a tag.
  auto describe = [&](const std::vector<TagPtr>& tags) {
    std::ostringstream out;
    for (const TagPtr& t : tags)
    {
      out << t->id << ',' << t->metadataItemId << ',' << t->tag << ',' << t->tagType << ',' << t->tagValue << ','
          << t->userThumbUrl << ',' << t->userArtUrl << ',' << t->userMusicUrl << ',' << time(t->createdAt)
          << time(t->updatedAt) << t->extraDataMap.save() << ',' << t->count << '\n';
      const TaggingPtr& g = t->tagging;
      if (!g)
        continue;
      out << "  " << g->id << ',' << g->metadataItemId << ',' << g->tagId << ',' << g->index << ','
          << g->timeOffset << ',' << g->endTimeOffset << ',' << g->text << ',' << g->thumbUrl << ','
          << time(g->createdAt) << g->extraDataMap.save() << ',' << g->count << ',' << (g->tag ? "cycle" : "-")
          << '\n';
    }
    return out.str();
  };
  // The two numbers fill the question marks from left to right, so a caller has to pass them in
  // the order its conditions name them.
  auto viaSoci = [&](const std::string& conditions, int first, int second) {
    Tagging row;
    soci::statement st = (db.get()->prepare << std::string("select ") + Tag::ColumnList() + "," +
                                                 Tagging::ColumnList() +
                                                 " from tags join taggings on taggings.tag_id=tags.id join "
                                                 "metadata_items on taggings.metadata_item_id=metadata_items.id " +
                                                 conditions,
                          soci::into(row), soci::use(first), soci::use(second));
    std::vector<TagPtr> tags;
    for (const TaggingPtr& link : Database::GetList(st, row))
    {
      TagPtr tag = link->tag;
      tags.push_back(tag);
      // SOCI's load gives taggings that hold their tags, while the readers give tags that hold
      // their taggings. The link is turned round here, and the local pointer keeps the tag alive
      // while the old one is dropped.
      tag->tagging = link;
      link->tag.reset();
    }
    return tags;
  };

  std::vector<TagPtr> direct;
  // The conditions compared below have no order by, so the match also needs both loads to return
  // the rows in the same sequence.
  item.getTags(db, kActor, direct);
  EXPECT_EQ(describe(viaSoci("where metadata_items.id=? and tag_type=?", 1, kActor)), describe(direct));
  ASSERT_EQ(3u, direct.size());
  // Links 100 and 102 both lead to tag 10: equal ids, but separate objects, since each has to hold
  // its own tagging.
  EXPECT_EQ(direct[0]->id, direct[2]->id);
  EXPECT_NE(direct[0], direct[2]);

  std::vector<TagPtr> byType;
  item.findTagsByType(db, kActor, byType);
  EXPECT_EQ(describe(viaSoci("where tags.tag_type=? and metadata_items.id=?", kActor, 1)), describe(byType));

  // The item's full read, by type and position (there are no auto tags for
  // its filter to drop).
  auto full = std::make_shared<MetadataItem>();
  // The id is all the read needs; the tags land in the item's own map.
  full->id = 1;
  MetadataItem::ReadTaggings(db, full, false);
  std::vector<TagPtr> read;
  // The tags are grouped by type. Joining the groups in map order puts Crime (type 1) before the
  // actors (type 6), as the query's order by does.
  for (const auto& entry : full->tags)
    read.insert(read.end(), entry.second.begin(), entry.second.end());
  EXPECT_EQ(describe(viaSoci("where metadata_items.id=? and tags.tag_type>=? order by tags.tag_type, "
                             "taggings.\"index\"",
                             1, 0)),
            describe(read));
  // Links 100 to 103 belong to item 1; 104 is left out.
  EXPECT_EQ(4u, read.size());
}

TEST_F(MetadataItemTagWritesTest, HasTagLooksAtTheInMemoryTagsIgnoringCase)
{
  auto crime = std::make_shared<Tag>("Crime");
  crime->tagType = kGenre;
  // Put straight into the map under its type, with nothing written to the database.
  item.tags[kGenre].push_back(crime);
  auto probe = std::make_shared<Tag>("CRIME");
  probe->tagType = kGenre;
  EXPECT_TRUE(item.hasTag(probe));
  // The name still matches, but the type now points to a list without it.
  probe->tagType = kActor;
  EXPECT_FALSE(item.hasTag(probe));
  probe->tagType = kGenre;
  probe->tag = "Drama";
  EXPECT_FALSE(item.hasTag(probe));
}

TEST(TagTaggingTest, ConstructorsAndOrder)
{
  TagTagging blank;
  // A blank pair still has both objects, so its fields can be set without a null check.
  ASSERT_TRUE(blank.tag && blank.tagging);
  EXPECT_EQ("", blank.getTag());
  // -1 stands for a position not yet given; 0 would be a real one.
  EXPECT_EQ(-1, blank.tagging->index);

  TagTagging typed("Jazz", 1, 7);
  EXPECT_EQ(1, typed.tag->tagType);
  EXPECT_EQ(7, typed.tag->tagValue);

  // Copies share one tag and one tagging.
  TagTagging role(typed.tag, "lead");
  // This constructor takes over an existing tag and adds a tagging of its own for the text.
  EXPECT_EQ(typed.tag, role.tag);
  EXPECT_EQ("lead", role.tagging->text);
  TagTagging copy = role;
  EXPECT_EQ(role.tagging, copy.tagging);

  TagTagging none;
  none.tag.reset();
  // getTag has to cope with a missing tag and gives an empty name for it.
  EXPECT_EQ("", none.getTag());

  // By byte value 'B' (66) comes before 'a' (97), so a comparison that minds case would fail both
  // this check and the next.
  EXPECT_TRUE(SortTagTaggingByTag(TagTagging("alpha"), TagTagging("Beta")));
  EXPECT_FALSE(SortTagTaggingByTag(TagTagging("Beta"), TagTagging("alpha")));
  // Names that differ in case alone are equal, so neither sorts first, as std::sort requires of
  // its comparison.
  EXPECT_FALSE(SortTagTaggingByTag(TagTagging("ALPHA"), TagTagging("alpha")));
  // The shorter name comes first when it begins the longer one, again ignoring case.
  EXPECT_TRUE(SortTagByTag(std::make_shared<Tag>("a"), std::make_shared<Tag>("AB")));
}
