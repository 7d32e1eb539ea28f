// The agent search request of an item (no server needed to build it) and
// the candidates of a search reply.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/MetadataMatch.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "XmlUtils.h"

namespace
{
// Builds agent search requests from rows that each test inserts and compares the query of the URL,
// whole or in parts; the last test needs no database and reads a search reply's candidate, then
// writes it out again. SetUp makes the sections, item and media add rows under them, and request
// looks the item up and lets it build the URL. Because the lookup is repeated on each call, an
// update between two calls shows in the second. Values are spliced into the SQL text, so they must
// not contain a single quote.
class MetadataItemMatchTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    // Agents and languages differ between the sections, so a value in a request shows which
    // section it came from.
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values "
        "(1, 'Films', 'Films', 1, 'com.films', 'fr'), (2, 'Music', 'Music', 8, 'com.music', 'de'), "
        "(3, 'Photos', 'Photos', 13, 'vud.udozadi.dorevu.reve', 'it')");
  }

  void item(int id, int section, int type, int parent, const std::string& guid, const std::string& title, int index = 1)
  {
    // A parent of 0 is stored as null, which makes the item a top-level one.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, `index`) values (" +
        std::to_string(id) + ", " + std::to_string(section) + ", " + std::to_string(type) + ", " +
        (parent > 0 ? std::to_string(parent) : std::string("null")) + ", '" + guid + "', '" + title + "', " +
        std::to_string(index) + ")");
  }

  void media(int itemID, int section, const std::string& hints, const std::string& file)
  {
    // The media id, the part id and both hashes derive from the item: item 1 gives 10, "h10" and
    // "o10". A second call for the same item would use the same ids again.
    const std::string id = std::to_string(itemID * 10);
    run("insert into media_items (id, metadata_item_id, library_section_id, hints, duration) values (" + id + ", " +
        std::to_string(itemID) + ", " + std::to_string(section) + ", '" + hints + "', 5000)");
    run("insert into media_parts (id, media_item_id, file, hash, open_subtitle_hash) values (" + id + ", " + id +
        ", '" + file + "', 'h" + id + "', 'o" + id + "')");
  }

  // The query of the search URL, or "none" when no request was built.
  std::string request(int id, const std::string& agent, const std::string& language,
                      std::map<std::string, std::string> hints = {})
  {
    MetadataItemPtr found = MetadataItem::Find(db, id);
    std::string url;
    // A missing item and a refused request both end as "none", so a test that expects "none" does
    // not tell them apart.
    if (!found || !found->buildMatchRequest(db, hints, url, agent, language, false))
      return "none";
    const std::string prefix = "http://127.0.0.1:31900/system/agents/search?";
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The prefix is cut off below.
    EXPECT_EQ(0u, url.rfind(prefix, 0)) << url;
    return url.substr(prefix.size());
  }
};
} // namespace

TEST_F(MetadataItemMatchTest, AMoviesRequestCarriesItsFileHintsEncodedAndItsScannerHints)
{
  item(1, 1, 1, 0, "local://1", "Heat");
  media(1, 1, "name=Heat&year=1995", "/films/Heat (1995).mkv");
  // The file name is encoded twice: "/" becomes "%2F" and then "%252F", a space ends as "%2520"
  // and the dot as "%252E". Agent and language were passed empty, so section 1 supplies
  // "com.films" and "fr".
  EXPECT_EQ("mediaType=1&id=1&identifier=com.films&duration=5000&filename=%252Ffilms%252FHeat%2520(1995)%252Emkv"
            "&lang=fr&openSubtitlesHash=o10&zarnHash=h10&name=Heat&year=1995",
            request(1, "", ""));
}

TEST_F(MetadataItemMatchTest, RequestsByTypeAndHintRewrites)
{
  // Artist > album > two tracks; the album artist is who the agents search under.
  item(10, 2, 8, 0, "local://10", "Various");
  item(11, 2, 9, 10, "local://11", "Paper Lanterns");
  item(12, 2, 10, 11, "local://12", "Morning Tide", 1);
  item(13, 2, 10, 11, "local://13", "Harbor Lights", 2);
  media(12, 2, "album=Paper%20Lanterns&album_artist=Anna%20Berg&artist=Guest", "/m/1.mp3");
  media(13, 2, "album=Paper%20Lanterns&album_artist=&artist=Guest", "/m/2.mp3");
  const std::string album = request(11, "com.music", "de");
  // The album takes its hints from track 12. Its album artist replaces "Guest" as the artist, and
  // the album_artist key itself is dropped.
  EXPECT_NE(std::string::npos, album.find("&album=Paper%20Lanterns&artist=Anna%20Berg")) << album;
  EXPECT_EQ(std::string::npos, album.find("album_artist")) << album;
  // The parent is artist 10; its guid is encoded once, unlike the file name of a movie.
  EXPECT_NE(std::string::npos, album.find("&parentGUID=local%3A%2F%2F10&parentID=10")) << album;
  // The artist is searched with its newest track: an empty album artist stays as it is.
  const std::string artist = request(10, "com.music", "de");
  // These are the hints of track 13: with nothing in album_artist to take over, "Guest" remains
  // the artist.
  EXPECT_NE(std::string::npos, artist.find("&album=Paper%20Lanterns&album_artist=&artist=Guest")) << artist;

  // Episodes, tracks and seasons are never searched for; a show without episodes has nothing to send.
  item(20, 1, 2, 0, "local://20", "Empty show");
  // Item 12 is a track, refused for its type; item 20 is a show, refused because it has no
  // episodes.
  EXPECT_EQ("none", request(12, "com.music", "de"));
  EXPECT_EQ("none", request(20, "com.tv", "en"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_WARNING,
                                    "Match metadata: No item found for ID 20, perhaps was merged with another item."));
}

TEST_F(MetadataItemMatchTest, LanguageAndAgentDefaults)
{
  item(1, 1, 1, 0, "local://1", "Heat");
  media(1, 1, "", "/films/heat.mkv");
  item(2, 3, 13, 0, "local://2", "IMG");
  media(2, 3, "", "/photos/img.jpg");
  // The personal media agent searches movies in no language, photos in the section's.
  EXPECT_NE(std::string::npos, request(1, "vud.udozadi.dorevu.reve", "").find("&lang=xn"));
  EXPECT_NE(std::string::npos, request(2, "vud.udozadi.dorevu.reve", "").find("&lang=it"));
  // An "identifier" hint names the agent and is not repeated.
  const std::string byHint = request(1, "", "en", {{"identifier", "com.hinted"}, {"year", "1995"}});
  // Hints from the caller take the place of those from the file: item 1 has a media part, yet no
  // duration, file name or hash is sent.
  EXPECT_EQ("mediaType=1&id=1&identifier=com.hinted&lang=en&year=1995", byHint);
  // A matched item's own agent.
  run("update metadata_items set guid='com.own://7' where id=1");
  // The agent is the part of the guid before "://", and it goes ahead of the section's
  // "com.films".
  EXPECT_EQ(0u, request(1, "", "en", {{"x", "1"}}).find("mediaType=1&id=1&identifier=com.own&"));
  // No agent at all: nothing is sent.
  run("update library_sections set agent='' where id=1");
  // Both sources have to go: "local" in a guid does not count as an agent, and the section's agent
  // is now empty.
  run("update metadata_items set guid='local://1' where id=1");
  EXPECT_EQ("none", request(1, "", "en", {{"x", "1"}}));
}

TEST(MetadataMatchTest, CandidatesWithNestedChildrenAndMissingNumbers)
{
  XmlDocument doc("<MediaContainer><SearchResult id=\"4\" guid=\"g://1\" name=\"A &amp; B\" score=\"97\" "
                  "year=\"x\" type=\"album\" parentName=\"Art\"><Track index=\"2\" name=\"T\">"
                  "<Deeper name=\"D\"/></Track></SearchResult></MediaContainer>",
                  false);
  std::vector<XmlNodePtr> nodes;
  doc.getRoot()->getChildNodes(nodes);
  ASSERT_EQ(1u, nodes.size());
  MetadataMatchPtr match = MetadataMatch::CreateFromXml(nodes[0]);
  EXPECT_EQ(4, match->id);
  EXPECT_EQ("A & B", match->name);
  EXPECT_EQ(97, match->score);
  // A year that is no number and an attribute that is absent, like matched, both read as -1.
  EXPECT_EQ(-1, match->year);
  EXPECT_EQ(-1, match->matched);
  EXPECT_EQ("Art", match->parentName);
  ASSERT_EQ(1u, match->children.size());
  EXPECT_EQ(2, match->children[0]->index);
  ASSERT_EQ(1u, match->children[0]->children.size());
  // Children are read at every depth here, whatever their element is called.
  EXPECT_EQ("D", match->children[0]->children[0]->name);

  const std::string xml = match->toString(SERIALIZATION_XML);
  EXPECT_EQ(0u, xml.find("<SearchResult id=\"4\" type=\"album\" guid=\"g://1\" name=\"A &amp; B\" "
                         "parentName=\"Art\" score=\"97\" year=\"-1\">"))
    << xml;
  // The Track child is written as a SearchResult. Its missing guid appears as an empty attribute
  // and its missing year as -1, while a missing id, type or score is left out.
  EXPECT_NE(std::string::npos, xml.find("<SearchResult index=\"2\" guid=\"\" name=\"T\" year=\"-1\">")) << xml;
}
