// Identity, addresses, timeline and copies of remote items, and the free
// conversions of item kinds and chroma subsampling.
#include <gtest/gtest.h>

#include <string>

#include "ChromaSubsampling.h"
#include "MetadataType.h"
#include "XmlUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"

namespace
{
// Checks how a remote item answers questions about itself: its address and server, its kind, its
// timeline query and its copies. The fixture's item helper wraps an XML fragment, parses it and
// creates the item against a shared client and a container path chosen by the caller, so no
// request is needed. That path then shows up in joined addresses and in the timeline's
// containerKey. A separate table test covers the free functions that convert kinds and chroma
// subsampling to and from other forms.
class ZarnItemIdentityTest : public ::testing::Test
{
protected:
  ZarnItemPtr item(const std::string& xml, const std::string& containerPath = "/library/sections/1/all")
  {
    auto container = std::make_shared<ZarnContainer>(client, containerPath);
    XmlDocument doc("<MediaContainer>" + xml + "</MediaContainer>", false);
    return ZarnItem::Create(client, container, XmlNode(doc.getRoot()->getChildNodes().at(0)));
  }

  // Preferences come first so that they are in place when the client below is created.
  zarn_test::ClientPreferences prefs;
  ZarnClientPtr client =
    ZarnClient::Create(ZarnServerInfo("srv", "http://h:1/", "tok", "", false, false), nullptr, 5, ZarnClientFlags_None);
};
} // namespace

TEST_F(ZarnItemIdentityTest, AddressesJoinTheContainerPath)
{
  // A key with a leading slash is used as it stands, and a relative one is appended to the
  // container path. Where both are given, path wins over key, so p is joined and k is ignored.
  EXPECT_EQ("/library/metadata/7", item(R"(<Video type="movie" key="/library/metadata/7"/>)")->getAddress());
  EXPECT_EQ("/library/sections/1/all/children", item(R"(<Video type="movie" key="children"/>)")->getAddress());
  EXPECT_EQ("/library/sections/1/all/p", item(R"(<Video type="movie" key="k" path="p"/>)")->getAddress());
  EXPECT_EQ("", item(R"(<Video type="movie"/>)")->getAddress());
  EXPECT_EQ("/library/sections/1/all/x", item(R"(<Video type="movie"/>)")->makeAbsolutePath("x"));

  // Not a server entry: the item's own server.
  ZarnItemPtr movie = item(R"(<Video type="movie" key="/library/metadata/7"/>)");
  EXPECT_EQ("http://h:1/library/metadata/7?X-Zarn-Token=tok", movie->makeAbsoluteUrl("/library/metadata/7", true));

  // A server entry names a server of its own.
  ZarnItemPtr entry = item(R"(<Video type="movie" host="10.0.0.5" port="32400" machineIdentifier="m1"/>)");
  // Filled with old values to show which fields getServerInfo overwrites: id and url change, while
  // name, owned and local keep what the caller passed in.
  ZarnServerInfo server("old", "old", "old", "name", true, true);
  ASSERT_TRUE(entry->getServerInfo(server));
  EXPECT_EQ("m1", server.id);
  EXPECT_EQ("http://10.0.0.5:32400/", server.url);
  EXPECT_EQ("", server.accessToken);
  EXPECT_EQ("name", server.name);
  EXPECT_TRUE(server.owned && server.local);
  EXPECT_EQ("http://10.0.0.5:32400/library/x", entry->makeAbsoluteUrl("/library/x", false));

  // Without a port the item does not count as a server entry, so the absolute address falls back
  // to the client's own server at h:1.
  ZarnItemPtr noPort = item(R"(<Video type="movie" host="10.0.0.5" machineIdentifier="m1"/>)");
  EXPECT_FALSE(noPort->getServerInfo(server));
  EXPECT_EQ("m1", server.id);
  EXPECT_EQ("http://h:1/library/x", noPort->makeAbsoluteUrl("/library/x", false));
}

TEST_F(ZarnItemIdentityTest, IdentityKindAndTimeline)
{
  // A ratingKey that is not a number gives -1, not an exception or 0.
  EXPECT_EQ(-1, item(R"(<Video type="movie" ratingKey="abc"/>)")->getMetadataId());
  EXPECT_EQ(12, item(R"(<Video type="movie" ratingKey="12"/>)")->getMetadataId());
  // The type attribute is matched without regard to case.
  EXPECT_EQ(METADATA_EPISODE, item(R"(<Video type="Episode"/>)")->getMetadataType());
  EXPECT_EQ(-1, item(R"(<Video type="nonsense"/>)")->getMetadataType());
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Unknown metadata type: nonsense"));

  // Media types are 1 for video, 2 for a track, 3 for a photo and 0 for a directory; of these
  // four, the movie is the one reported to the timeline.
  struct Case
  {
    const char* xml;
    int mediaType;
    bool directory, video, timeline;
  } cases[] = {
    {R"(<Video type="movie"/>)", 1, false, true, true},
    {R"(<Track/>)", 2, false, false, false},
    {R"(<Photo/>)", 3, false, false, false},
    {R"(<Directory type="show"/>)", 0, true, false, false},
  };
  for (const Case& c : cases)
  {
    ZarnItemPtr i = item(c.xml);
    EXPECT_EQ(c.mediaType, i->getMediaType()) << c.xml;
    EXPECT_EQ(c.directory, i->isDirectory()) << c.xml;
    EXPECT_EQ(c.video, i->isVideoItem()) << c.xml;
    EXPECT_EQ(c.timeline, i->reportTimeline()) << c.xml;
  }
  // A trailer is no video item and is not reported.
  ZarnItem trailer(client, "Video", ZarnItemTrailer);
  EXPECT_FALSE(trailer.isVideoItem());
  EXPECT_FALSE(trailer.reportTimeline());
  EXPECT_EQ("", trailer.getTimelineQueryString());

  EXPECT_TRUE(item(R"(<Directory type="show" paging="1"/>)")->isPagingDirectory());
  // The paging attribute is not enough by itself: the item must also be a directory.
  EXPECT_FALSE(item(R"(<Video type="movie" paging="1"/>)")->isPagingDirectory());
  // The reverse holds here: the key decides, not the kind. A video with /allLeaves qualifies,
  // whereas a show with the lower-case /allleaves does not.
  EXPECT_TRUE(item(R"(<Video type="movie" key="/library/metadata/2/allLeaves"/>)")->isAllLeavesDirectory());
  EXPECT_FALSE(item(R"(<Directory type="show" key="/allleaves"/>)")->isAllLeavesDirectory());

  // Parameters come out in name order, not in the order of the XML, and their values are
  // percent-encoded, so each slash becomes %2F. Attributes the item lacks are left out.
  EXPECT_EQ("?duration=1000&key=%2Flibrary%2Fmetadata%2F12&ratingKey=12",
            item(R"(<Video type="episode" ratingKey="12" key="/library/metadata/12" duration="1000"/>)", "")
              ->getTimelineQueryString());
  EXPECT_EQ("?containerKey=%2Fc&guid=g%3A%2F%2Fx&url=u",
            item(R"(<Video type="clip" guid="g://x" url="u"/>)", "/c")->getTimelineQueryString());

  ZarnItemPtr twoMedia = item(R"(<Video type="movie"><Media id="1"/><Media id="2"/></Video>)");
  EXPECT_EQ(1, twoMedia->getMediaIndex(twoMedia->media[1]));
  // The copy has the same properties as the first media but is a different object, and the index
  // is looked up by identity, so it is not found.
  auto copyOfFirst = std::make_shared<ZarnMedia>();
  copyOfFirst->copyNewProperties(*twoMedia->media[0]);
  EXPECT_EQ(-1, twoMedia->getMediaIndex(copyOfFirst));
}

TEST_F(ZarnItemIdentityTest, ACopyIsIndependentOfItsSource)
{
  ZarnItemPtr source = item(R"(<Video type="movie" title="M" key="k">
      <Media id="1"><Part id="2"><Stream streamType="2" codec="aac"/><Stream codec="x"/></Part></Media>
      <Location path="/l"/><Thumb key="/t"/><Package id="p"/><Director tag="D"/>
      <Extras><Video type="clip" title="E"/></Extras></Video>)");
  // Set away from the default so that the check on the copy can tell a fresh value from a carried
  // one.
  source->serializeChildren = false;
  ASSERT_EQ(1u, source->extras.size());
  // Copying is selective: client, element name, kind, properties, media, locations, thumbs,
  // packages and tags come along, while extras, the container path and serializeChildren do not.
  ZarnItemPtr copy = source->clone();

  EXPECT_EQ(source->client, copy->client);
  EXPECT_EQ("Video", copy->elementName);
  EXPECT_EQ(ZarnItemMovie, copy->type);
  EXPECT_EQ("M", copy->get("title"));
  EXPECT_TRUE(copy->extras.empty());
  EXPECT_EQ("", copy->containerPath);
  EXPECT_EQ("k", copy->getAddress()); // no longer joined to the container's path
  EXPECT_TRUE(copy->serializeChildren);
  ASSERT_EQ(1u, copy->media.size());
  ASSERT_EQ(2u, copy->media[0]->parts[0]->streams.size());
  EXPECT_EQ("2", copy->media[0]->parts[0]->streams[0]->get("streamType"));
  // The second stream has no streamType in the source, and copying must not give it one, not even
  // an empty value.
  EXPECT_FALSE(copy->media[0]->parts[0]->streams[1]->has("streamType"));
  EXPECT_EQ("/l", copy->locations.at(0)->get("path"));
  EXPECT_EQ("/t", copy->thumbs.at(0)->get("key"));
  EXPECT_EQ("p", copy->packages.at(0)->get("id"));
  ASSERT_EQ(1u, copy->tags.size());
  EXPECT_EQ("Director", copy->tags[0]->name);

  // Writes go to the deepest level and to the top level of the copy; the source is read
  // afterwards, so a shared stream or property map would show up here.
  copy->media[0]->parts[0]->streams[0]->set("codec", "mp3");
  copy->set("title", "Changed");
  EXPECT_EQ("aac", source->media[0]->parts[0]->streams[0]->get("codec"));
  EXPECT_EQ("M", source->get("title"));
  EXPECT_NE(source->media[0], copy->media[0]);
  EXPECT_NE(source->tags[0], copy->tags[0]);

  ZarnObject named("Stream");
  EXPECT_EQ("Stream", named.elementName);
  EXPECT_EQ(0u, named.size());
  named.setElementName("Other");
  // The class name follows the element name, even when it is changed after construction.
  EXPECT_EQ("Other", named.className());
}

TEST(ZarnItemTypesTest, KindsAndChromaConvert)
{
  // The round trip loses detail where several kinds share one number. A generic video becomes 12
  // and returns as a clip, a podcast becomes 10 and returns as a track, and plain and genre
  // directories become 14 and return as photos. The third column therefore states the kind
  // expected back.
  struct Case
  {
    ZarnItemType kind;
    int metadataType;
    ZarnItemType back;
  } cases[] = {
    {ZarnItemMovie, 1, ZarnItemMovie},           {ZarnItemEpisode, 4, ZarnItemEpisode},
    {ZarnItemClip, 12, ZarnItemClip},            {ZarnItemGenericVideo, 12, ZarnItemClip},
    {ZarnItemTrailer, 5, ZarnItemTrailer},       {ZarnItemTrack, 10, ZarnItemTrack},
    {ZarnDirectoryPodcast, 10, ZarnItemTrack},   {ZarnItemPhoto, 13, ZarnItemPhoto},
    {ZarnDirectoryShow, 2, ZarnDirectoryShow},   {ZarnDirectorySeason, 3, ZarnDirectorySeason},
    {ZarnDirectoryArtist, 8, ZarnDirectoryArtist}, {ZarnDirectoryAlbum, 9, ZarnDirectoryAlbum},
    {ZarnDirectory, 14, ZarnDirectoryPhotos},    {ZarnDirectoryGenre, 14, ZarnDirectoryPhotos},
    {ZarnDirectoryPhotos, 14, ZarnDirectoryPhotos},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.metadataType, ToMetadataType(c.kind)) << c.kind;
    EXPECT_EQ(c.back, ToItemType(c.metadataType)) << c.kind;
  }
  // Values outside the mapping are reported by a result, not an error: a setting has no metadata
  // type and gives -1, and the number 42 gives the unknown kind.
  EXPECT_EQ(-1, ToMetadataType(ZarnItemSetting));
  EXPECT_EQ(ZarnItemUnknown, ToItemType(42));

  EXPECT_EQ("4:1:1", ToString(ChromaSubsampling_411));
  EXPECT_EQ("4:2:0", ToString(ChromaSubsampling_420));
  EXPECT_EQ("4:2:2", ToString(ChromaSubsampling_422));
  EXPECT_EQ("4:4:4", ToString(ChromaSubsampling_444));
  EXPECT_EQ("", ToString(static_cast<ChromaSubsampling>(9)));
  EXPECT_EQ(ChromaSubsampling_420, ToChromaSubsampling("4:2:0"));
  EXPECT_EQ(ChromaSubsampling_411, ToChromaSubsampling("4:1:1"));
  // The text must match exactly: one trailing space stops 4:2:0 from being recognised, and
  // unrecognised text falls back to 4:4:4.
  EXPECT_EQ(ChromaSubsampling_444, ToChromaSubsampling("4:2:0 "));
  EXPECT_EQ(ChromaSubsampling_444, ToChromaSubsampling(""));
}
