// Titles, creators and thumbnails of remote items, from fixture XML the way
// a reply's children are built.
#include <gtest/gtest.h>

#include <string>

#include "XmlUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"

namespace
{
// A container of the root's attributes and the item of its first child.
struct Listed
{
  ZarnContainerPtr container;
  ZarnItemPtr item;
};

// Each call makes its own client and container, so no attributes carry over between cases. The
// document is local and gone on return, while callers go on reading titles, creators and thumbs
// from the result.
Listed Parse(const std::string& xml)
{
  ZarnClientPtr client =
    ZarnClient::Create(ZarnServerInfo("srv", "http://h:1/", "", "", false, false), nullptr, 5, ZarnClientFlags_None);
  XmlDocument doc(xml, false);
  Listed listed;
  listed.container = std::make_shared<ZarnContainer>(client, "/library/sections/1/all");
  // The constructor is given just the client and the path, so the root's attributes, such as
  // parentIndex or mixedParents, are copied by hand. This comes before the item is made because
  // the kind of a directory can depend on the container's attributes.
  listed.container->copyAttributes(*doc.getRoot());
  listed.item = ZarnItem::Create(client, listed.container, XmlNode(doc.getRoot()->getChildNodes().at(0)));
  return listed;
}

// One fragment and the title expected from it. The name is printed on failure, as the rows share
// the same expectations.
struct TitleCase
{
  const char* name;
  const char* xml;
  // False passes a null container to the title call, although the XML still has one. With
  // parentIndex="2" on the root this turns "Show - S2 E5 - Pilot" into "E5 - Pilot".
  bool withContainer;
  const char* title; // nullptr: no title found
};

// Many rows differ from a neighbour in one attribute, so a changed rule shows up under one name. A
// year is added in brackets unless it is empty. A season title gets "Season " in front, but
// "SEASON 2" and even "Seasonal" are left alone. An episode's season number can come from the
// container or the item; season 0 and index -1 are left out. In a mixed container that has a
// parent title the show's name is dropped, giving "S1 E3 - T".
const TitleCase kTitleCases[] = {
  {"movie with year", R"(<MediaContainer><Video type="movie" title="Alien" year="1979"/></MediaContainer>)", true,
   "Alien (1979)"},
  {"movie with empty year", R"(<MediaContainer><Video type="movie" title="Alien" year=""/></MediaContainer>)", true,
   "Alien"},
  {"season named otherwise", R"(<MediaContainer><Directory type="season" title="Specials"/></MediaContainer>)",
   false, "Season Specials"},
  {"season in capitals", R"(<MediaContainer><Directory type="season" title="SEASON 2"/></MediaContainer>)", false,
   "SEASON 2"},
  {"seasonal", R"(<MediaContainer><Directory type="season" title="Seasonal"/></MediaContainer>)", false, "Seasonal"},
  {"episode in a show's season",
   R"(<MediaContainer parentIndex="2"><Video type="episode" index="5" grandparentTitle="Show" title="Pilot"/></MediaContainer>)",
   true, "Show - S2 E5 - Pilot"},
  {"episode of season 0",
   R"(<MediaContainer parentIndex="0"><Video type="episode" index="5" grandparentTitle="Show" title="Pilot"/></MediaContainer>)",
   true, "Show - E5 - Pilot"},
  {"episode without container",
   R"(<MediaContainer parentIndex="2"><Video type="episode" index="5" grandparentTitle="Show" title="Pilot"/></MediaContainer>)",
   false, "E5 - Pilot"},
  {"episode season from the item",
   R"(<MediaContainer><Video type="episode" index="5" parentIndex="3" grandparentTitle="Show" title="Pilot"/></MediaContainer>)",
   true, "Show - S3 E5 - Pilot"},
  {"episode in a mixed container with a parent title",
   R"(<MediaContainer mixedParents="1" parentTitle="P"><Video type="episode" parentIndex="1" index="3" grandparentTitle="Show" title="T"/></MediaContainer>)",
   true, "S1 E3 - T"},
  {"episode in a mixed container without a parent title",
   R"(<MediaContainer mixedParents="1"><Video type="episode" parentIndex="1" index="3" grandparentTitle="Show" title="T"/></MediaContainer>)",
   true, "Show - S1 E3 - T"},
  {"episode index -1",
   R"(<MediaContainer><Video type="episode" index="-1" grandparentTitle="Show" title="T"/></MediaContainer>)", true,
   "Show - T"},
  {"episode with only a show", R"(<MediaContainer><Video type="episode" grandparentTitle="Show"/></MediaContainer>)",
   true, "Show - "},
  {"artist", R"(<MediaContainer><Directory type="artist" title="T" artist="A"/></MediaContainer>)", true, "A"},
  {"album in a mixed container",
   R"(<MediaContainer mixedParents="1"><Directory type="album" album="Al" year="1999" parentTitle="Ar"/></MediaContainer>)",
   true, "Ar - Al (1999)"},
  {"track in a mixed container with a parent title",
   R"(<MediaContainer mixedParents="1" parentTitle="X"><Track title="Song" index="3" parentTitle="Album" grandparentTitle="Artist"/></MediaContainer>)",
   true, "Album - 03 - Song"},
  {"track in a mixed container without a parent title",
   R"(<MediaContainer mixedParents="1"><Track title="Song" index="3" parentTitle="Album" grandparentTitle="Artist"/></MediaContainer>)",
   true, "Artist - 03 - Song"},
  {"track from its file",
   R"(<MediaContainer><Track><Media><Part file="/music/My%20Song.mp3"/></Media></Track></MediaContainer>)", true,
   "My Song"},
  {"track from its last part with a file",
   R"(<MediaContainer><Track><Media><Part file="/a/One.mp3"/><Part/></Media><Media><Part file="/a/Two.flac"/></Media></Track></MediaContainer>)",
   true, "Two"},
  {"shared from another server",
   R"(<MediaContainer><Video type="movie" title="M" local="0" serverName="Den" sourceTitle="S"/></MediaContainer>)",
   true, "M (Den)"},
  {"local item ignores the server name",
   R"(<MediaContainer><Video type="movie" title="M" local="1" serverName="Den"/></MediaContainer>)", true, "M"},
  {"recommended",
   R"(<MediaContainer><Video type="movie" title="M" sourceTitle="S" recommender="R"/></MediaContainer>)", true,
   "M (from S, recommended by R)"},
  {"from a source", R"(<MediaContainer><Video type="movie" title="M" sourceTitle="S"/></MediaContainer>)", true,
   "M (from S)"},
  {"recommended only", R"(<MediaContainer><Video type="movie" title="M" recommender="R"/></MediaContainer>)", true,
   "M (recommended by R)"},
  {"clip by name", R"(<MediaContainer><Video type="clip" name="N"/></MediaContainer>)", true, "N"},
  {"show by title", R"(<MediaContainer><Directory type="show" title="T" name="N"/></MediaContainer>)", true, "T"},
  {"genre", R"(<MediaContainer><Directory type="genre" genre="Jazz"/></MediaContainer>)", true, "Jazz"},
  {"setting", R"(<MediaContainer><Setting id="FriendlyName"/></MediaContainer>)", true, "FriendlyName"},
  {"movie without title", R"(<MediaContainer><Video type="movie" year="1979"/></MediaContainer>)", true, nullptr},
  {"track without anything", R"(<MediaContainer><Track><Media><Part/></Media></Track></MediaContainer>)", true,
   nullptr},
};
} // namespace

// Track titles pad the index to two digits, 3 to "03". In a mixed container the name in front is
// the album if the container has a parent title, else the artist. An untitled track is named after
// its file, without folder, extension or percent codes, and the last part that has a file wins. A
// sharing note follows the title: the server name if local is 0, ahead of any sourceTitle;
// otherwise source and recommender, whichever are present.
TEST(ZarnItemTitlesTest, TitlesFollowTheRuleOfTheirKind)
{
  zarn_test::ClientPreferences prefs;
  for (const TitleCase& c : kTitleCases)
  {
    Listed listed = Parse(c.xml);
    // Stops the whole test on a null item, because the next lines use it without a check.
    ASSERT_TRUE(listed.item) << c.name;
    // The starting value must not survive: a failed lookup has to return false and also clear the
    // string, which is why rows without a title compare against an empty one.
    std::string title = "stale";
    const bool found = listed.item->getTitle(&title, c.withContainer ? listed.container : ZarnContainerPtr());
    EXPECT_EQ(c.title != nullptr, found) << c.name;
    EXPECT_EQ(c.title ? c.title : "", title) << c.name;
  }
  // The rows that expect no title are a movie and a track, and each leaves an error line. The
  // numbers in them are not metadata types, where a movie is 1 and a track 10.
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unable to find title for item of type 3"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unable to find title for item of type 8"));
}

// Each kind takes its creator from a different place: a show from its studio, an artist from its
// own title, an album from the container's title2, a track from grandparentTitle, and a movie from
// its director tag, then its writer. A photo has none.
TEST(ZarnItemTitlesTest, CreatorsThumbsAndTags)
{
  zarn_test::ClientPreferences prefs;
  struct Case
  {
    const char* name;
    const char* xml;
    // An album relies on the container for its creator, so the row that withholds it expects a
    // failure even though the XML has a title2.
    bool withContainer;
    const char* creator;
  } cases[] = {
    {"show", R"(<MediaContainer><Directory type="show" studio="HBO"/></MediaContainer>)", true, "HBO"},
    {"artist", R"(<MediaContainer><Directory type="artist" title="Band" local="1"/></MediaContainer>)", true,
     "Band"},
    {"album", R"(<MediaContainer title2="Artist"><Directory type="album" title="A"/></MediaContainer>)", true,
     "Artist"},
    {"album without container", R"(<MediaContainer title2="Artist"><Directory type="album"/></MediaContainer>)",
     false, nullptr},
    {"movie director",
     R"(<MediaContainer><Video type="movie"><Writer tag="W"/><Director tag="D"/></Video></MediaContainer>)", true,
     "D"},
    {"empty first director falls back to the writer",
     R"(<MediaContainer><Video type="movie"><Director tag=""/><Director tag="D2"/><Writer tag="W"/></Video></MediaContainer>)",
     true, "W"},
    {"track", R"(<MediaContainer><Track grandparentTitle="G" title1="T1"/></MediaContainer>)", true, "G"},
    {"photo", R"(<MediaContainer><Photo title="P"/></MediaContainer>)", true, nullptr},
  };
  // Both the result and the string are compared, since a failed lookup must also empty the string
  // that starts as "stale". In the row with an empty first director, the second one, D2, is passed
  // over in favour of the writer.
  for (const Case& c : cases)
  {
    Listed listed = Parse(c.xml);
    std::string creator = "stale";
    EXPECT_EQ(c.creator != nullptr, listed.item->getCreator(&creator, c.withContainer ? listed.container : nullptr))
      << c.name;
    EXPECT_EQ(c.creator ? c.creator : "", creator) << c.name;
  }

  // Just the first tag of a name is looked at. Its value is empty here, so the lookup fails
  // instead of moving on to D2, which is the reason the writer is used in the table above.
  Listed twoDirectors =
    Parse(R"(<MediaContainer><Video type="movie"><Director tag=""/><Director tag="D2"/></Video></MediaContainer>)");
  std::string tag = "kept";
  EXPECT_FALSE(twoDirectors.item->getFirstTag("Director", &tag));
  // Set again because the call before may have changed it. For a name that does not occur at all
  // the string must be left as it was, unlike the title and creator lookups, which clear theirs.
  tag = "kept";
  EXPECT_FALSE(twoDirectors.item->getFirstTag("Producer", &tag));
  EXPECT_EQ("kept", tag);

  std::string thumb;
  // The item has both a thumb attribute and a Thumb child, and the attribute wins.
  EXPECT_TRUE(Parse(R"(<MediaContainer><Video type="movie" thumb="/t/1"><Thumb key="/t/2"/></Video></MediaContainer>)")
                .item->getThumb(&thumb));
  EXPECT_EQ("/t/1", thumb);
  // Without the attribute, the key of the Thumb child is used.
  EXPECT_TRUE(Parse(R"(<MediaContainer><Video type="movie"><Thumb key="/t/2"/></Video></MediaContainer>)")
                .item->getThumb(&thumb));
  EXPECT_EQ("/t/2", thumb);
  // The string still holds "/t/2" from the call before, so the empty result shows that a failed
  // lookup clears it.
  EXPECT_FALSE(Parse(R"(<MediaContainer><Video type="movie"/></MediaContainer>)").item->getThumb(&thumb));
  EXPECT_EQ("", thumb);
}
