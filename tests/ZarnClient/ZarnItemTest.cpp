/*
 * Turns children of a MediaContainer reply into items and checks the kind each gets, the child
 * elements it gathers, the client it belongs to and the XML it is written back as. A fixture wraps
 * a fragment in a root element, parses it and hands the first child either to the item builder or
 * just to the kind lookup. Both work against one container, so an attribute a test sets on it
 * stays in force for the rest of that test. Output goes through a real XML formatter into a
 * string, so the expected texts fix line breaks and attribute order too.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "HTTP/HttpRequest.h"
#include "SerializationFormatter.h"
#include "XmlUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"

using zarn_test::HasLogLine;

namespace
{
// Items built from XML text the way a reply's children are.
class ZarnItemTest : public ::testing::Test
{
protected:
  // The container is made with the client, and items without server details of their own are later
  // expected to carry this same client pointer.
  ZarnItemTest()
      : client(ZarnClient::Create(ZarnServerInfo("srv", "http://h:1/", "", "", false, false), nullptr, 5,
                                  ZarnClientFlags_None)),
        container(std::make_shared<ZarnContainer>(client, "/library/sections/1/all"))
  {
  }

  // The item of the first child of <MediaContainer>xml</MediaContainer>.
  ZarnItemPtr item(const std::string& xml)
  {
    // The member keeps the parsed document beyond this call; the next call to item or typeOf
    // replaces it. The fragment must hold at least one element, since the first child is taken
    // without a check.
    m_doc = std::make_shared<XmlDocument>("<MediaContainer>" + xml + "</MediaContainer>", false);
    XmlNode child(m_doc->getRoot()->getChildNodes().at(0));
    return ZarnItem::Create(client, container, child);
  }

  // Asks for the kind without building an item. The two can differ: a bare Device has a kind here,
  // while item gives null for a Device that has no Connection.
  ZarnItemType typeOf(const std::string& xml)
  {
    m_doc = std::make_shared<XmlDocument>("<MediaContainer>" + xml + "</MediaContainer>", false);
    return ZarnClient::GetItemType(container, XmlNode(m_doc->getRoot()->getChildNodes().at(0)));
  }

  static std::string xmlOf(Serializable& object)
  {
    std::stringstream out;
    // Braces are needed: with round brackets this line would declare a function instead of
    // creating a request. The request carries a null user.
    HttpRequest request{UserPtr()};
    SerializationFormatterPtr formatter = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
    object.serialize(formatter);
    return out.str();
  }

  // Members are constructed in the order declared, so the preferences are in place before the
  // client, and the client before the container that is built with it.
  zarn_test::ClientPreferences prefs;
  ZarnClientPtr client;
  ZarnContainerPtr container;
  XmlDocumentPtr m_doc;
};
} // namespace

TEST_F(ZarnItemTest, ItemKindsFromElementAndType)
{
  // The element name is matched first, with case, so "directory" is unknown. Video and Directory
  // then look at the type: a video with a missing or unlisted type is a generic video. A Directory
  // without a type is judged by its flags, settings before search, and a flag of 0 does not count.
  // An unlisted type such as "odd" keeps the flags from being used, so it stays a plain directory
  // even with settings="1".
  const struct
  {
    const char* xml;
    ZarnItemType type;
  } cases[] = {
      {"<Video type=\"movie\"/>", ZarnItemMovie},
      {"<Video type=\"episode\"/>", ZarnItemEpisode},
      {"<Video type=\"clip\"/>", ZarnItemClip},
      {"<Video/>", ZarnItemGenericVideo},
      {"<Video type=\"trailer\"/>", ZarnItemGenericVideo},
      {"<Podcast/>", ZarnDirectoryPodcast},
      {"<Directory type=\"show\"/>", ZarnDirectoryShow},
      {"<Directory type=\"season\"/>", ZarnDirectorySeason},
      {"<Directory type=\"movie\"/>", ZarnDirectoryMovie},
      {"<Directory type=\"artist\"/>", ZarnDirectoryArtist},
      {"<Directory type=\"album\"/>", ZarnDirectoryAlbum},
      {"<Directory type=\"photo\"/>", ZarnDirectoryPhotos},
      {"<Directory type=\"photoalbum\"/>", ZarnDirectoryPhotos},
      {"<Directory type=\"genre\"/>", ZarnDirectoryGenre},
      {"<Directory type=\"plugin\"/>", ZarnDirectoryPlugin},
      {"<Directory settings=\"1\" search=\"1\"/>", ZarnDirectorySettings},
      {"<Directory settings=\"0\" search=\"1\"/>", ZarnDirectorySearch},
      {"<Directory type=\"odd\" settings=\"1\"/>", ZarnDirectory},
      {"<Directory/>", ZarnDirectory},
      {"<Artist/>", ZarnDirectoryArtist},
      {"<Album/>", ZarnDirectoryAlbum},
      {"<Track/>", ZarnItemTrack},
      {"<Playlist/>", ZarnDirectoryPlaylist},
      {"<Genre/>", ZarnDirectoryGenre},
      {"<Photo/>", ZarnItemPhoto},
      {"<Setting/>", ZarnItemSetting},
      {"<Release/>", ZarnItemRelease},
      {"<Package/>", ZarnItemPackage},
      {"<Timeline/>", ZarnItemTimeline},
      {"<Device/>", ZarnItemDevice},
      {"<Codec/>", ZarnItemCodec},
      {"<Channel/>", ZarnItemChannel},
      {"<directory/>", ZarnItemUnknown},
  };
  // The rows share one expectation, so the XML is printed to tell which one failed.
  for (const auto& c : cases)
    EXPECT_EQ(c.type, typeOf(c.xml)) << c.xml;

  // Directories of unknown kind inside a plug-in listing are plug-ins.
  container->set("content", "plugins");
  // The plug-in listing replaces just the plain directory fallback. The last check has no type and
  // settings="1", and the flag still wins over the container's content.
  EXPECT_EQ(ZarnDirectoryPlugin, typeOf("<Directory type=\"odd\" settings=\"1\"/>"));
  EXPECT_EQ(ZarnDirectoryPlugin, typeOf("<Directory/>"));
  EXPECT_EQ(ZarnDirectorySettings, typeOf("<Directory settings=\"1\"/>"));
}

TEST_F(ZarnItemTest, UnknownElementMakesNoItem)
{
  // The result is a null pointer, not an item of unknown kind. Two lines are logged on the way:
  // the kind lookup reports at info level with the element and its type, then the builder reports
  // an error.
  EXPECT_FALSE(item("<directory type=\"show\"/>"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "GetItemType - could not recognize item type for node directory with type show"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown item element type: directory"));
}

TEST_F(ZarnItemTest, ChildrenOfAnItem)
{
  // The fragment mixes in elements at the wrong level, a Stream directly under Media and an Other
  // under Part, and puts a Genre between the two Media, so that sorting children into their lists
  // is tested apart from their order in the text.
  ZarnItemPtr video = item("<Video ratingKey=\"3\" type=\"movie\" title=\"A &amp; B\">"
                           "<Media id=\"1\" videoResolution=\"1080\"><Part id=\"10\"><Stream streamType=\"1\"/>"
                           "<Other/></Part><Stream id=\"orphan\"/></Media>"
                           "<Genre tag=\"Drama\"/>"
                           "<Media id=\"2\"/>"
                           "<Location path=\"/m\"/><Thumb key=\"/t\"/><Package name=\"p\"/>"
                           "<Extras><Video title=\"x1\"><Media id=\"9\"/></Video><Trailer title=\"x2\"/></Extras>"
                           "</Video>");
  ASSERT_TRUE(video);
  EXPECT_EQ("Video", video->elementName);
  EXPECT_EQ("Video", video->className());
  // Entities are decoded by the parser, so the stored value holds a plain ampersand.
  EXPECT_EQ("A & B", video->get("title"));
  EXPECT_EQ("/library/sections/1/all", video->containerPath);
  EXPECT_EQ(client, video->client);
  ASSERT_EQ(2u, video->media.size());
  EXPECT_EQ("1", video->media[0]->get("id"));
  EXPECT_EQ("2", video->media[1]->get("id"));
  ASSERT_EQ(1u, video->media[0]->parts.size());
  ASSERT_EQ(1u, video->media[0]->parts[0]->streams.size()); // only Stream children of a Part
  EXPECT_EQ("1", video->media[0]->parts[0]->streams[0]->get("streamType"));
  ASSERT_EQ(1u, video->tags.size());
  EXPECT_EQ("Genre", video->tags[0]->name);
  EXPECT_EQ("Drama", video->tags[0]->get("tag"));
  EXPECT_EQ(1u, video->locations.size());
  EXPECT_EQ("/t", video->thumbs.at(0)->get("key"));
  EXPECT_EQ(1u, video->packages.size());
  ASSERT_EQ(2u, video->extras.size());
  // Neither extra has a type and one is not even a Video element, yet both become clips. Being
  // inside Extras decides the kind, while the element name is kept as it was.
  for (const auto& extra : video->extras)
  {
    EXPECT_EQ(ZarnItemClip, extra->type);
    EXPECT_EQ(client, extra->client);
  }
  EXPECT_EQ("Trailer", video->extras[1]->elementName);
  EXPECT_EQ(1u, video->extras[0]->media.size());
}

TEST_F(ZarnItemTest, ServerAndDeviceEntriesGetTheirOwnClient)
{
  ZarnItemPtr server = item("<Directory type=\"show\" host=\"10.0.0.2\" port=\"32400\" machineIdentifier=\"m2\""
                            " owned=\"2\" local=\"1\" serverName=\"Den\" accessToken=\"t2\"/>");
  ASSERT_TRUE(server);
  EXPECT_EQ(ZarnDirectoryShow, server->type);
  ASSERT_NE(client, server->client);
  EXPECT_EQ("m2", server->client->server.id);
  EXPECT_EQ("http://10.0.0.2:32400/", server->client->server.url);
  EXPECT_EQ("t2", server->client->server.accessToken);
  EXPECT_EQ("Den", server->client->server.name);
  EXPECT_FALSE(server->client->server.owned); // only exactly 1 counts for a server entry
  EXPECT_TRUE(server->client->server.local);
  EXPECT_EQ(60, server->client->m_timeout);
  EXPECT_EQ(ZarnClientFlags_None, server->client->flags);

  // Host and port without a machineIdentifier are not enough, and the item falls back on the
  // container's client.
  ZarnItemPtr partial = item("<Directory host=\"h\" port=\"1\"/>");
  ASSERT_TRUE(partial);
  EXPECT_EQ(client, partial->client);

  // A device takes its address from the Connection child exactly as written, without the closing
  // slash that a server entry gets. The local flag comes from the Connection as well, since the
  // Device has none. The same child is also kept as a tag.
  ZarnItemPtr device = item("<Device clientIdentifier=\"d1\" name=\"Phone\" owned=\"2\" accessToken=\"t3\">"
                            "<Connection uri=\"http://10.0.0.3:32500\" local=\"1\"/></Device>");
  ASSERT_TRUE(device);
  EXPECT_EQ(ZarnItemDevice, device->type);
  EXPECT_EQ("d1", device->client->server.id);
  EXPECT_EQ("http://10.0.0.3:32500", device->client->server.url);
  EXPECT_TRUE(device->client->server.owned); // any value but 0 counts for a device
  EXPECT_TRUE(device->client->server.local);
  ASSERT_EQ(1u, device->tags.size());
  EXPECT_EQ("Connection", device->tags[0]->name);

  // There is no message to search for, so the queue length before and after shows that a device
  // without a Connection is dropped without a log line.
  const size_t linesBefore = zarn_test::QueuedLogLines().size();
  EXPECT_FALSE(item("<Device clientIdentifier=\"d2\"/>"));
  EXPECT_EQ(linesBefore, zarn_test::QueuedLogLines().size()); // silently
}

TEST_F(ZarnItemTest, WritingItemsOut)
{
  // Location, Thumb and Extras are read into the item but not written, so with no media or tags
  // the short closed form is used. Attributes come out sorted by name, a before z, and are escaped
  // again.
  ZarnItemPtr bare = item("<Video z=\"1\" a=\"&lt;2&gt;\"><Location/><Thumb/><Extras><Video/></Extras></Video>");
  ASSERT_TRUE(bare);
  EXPECT_EQ("<Video a=\"&lt;2&gt;\" z=\"1\" />\n", xmlOf(*bare));

  // Media are written before tags. A Media without parts still gets separate start and end tags,
  // unlike a Stream or a tag, which is closed at once.
  ZarnItemPtr full = item("<Track ratingKey=\"4\"><Media id=\"1\"/><Media id=\"2\"><Part id=\"3\">"
                          "<Stream id=\"5\"/></Part></Media><Mood tag=\"Calm\"/></Track>");
  ASSERT_TRUE(full);
  EXPECT_EQ("<Track ratingKey=\"4\">\n"
            "<Media id=\"1\">\n</Media>\n"
            "<Media id=\"2\">\n<Part id=\"3\">\n<Stream id=\"5\" />\n</Part>\n</Media>\n"
            "<Mood tag=\"Calm\" />\n"
            "</Track>\n",
            xmlOf(*full));

  // The flag suppresses the content but not the long form: the lists still have entries, so start
  // and end tags are written with nothing between them.
  full->serializeChildren = false;
  EXPECT_EQ("<Track ratingKey=\"4\">\n</Track>\n", xmlOf(*full));

  // Attributes set on the record itself follow the element's own.
  full->setAttribute("extra", 7);
  // The flag is still false here. Emptying both lists is what brings back the short form.
  full->media.clear();
  full->tags.clear();
  EXPECT_EQ("<Track ratingKey=\"4\" extra=\"7\" />\n", xmlOf(*full));
}

TEST_F(ZarnItemTest, WritingContainersAndStreams)
{
  // The size attribute is ordinary text that is not recounted: it still says 0 after a child has
  // been added below.
  container->set("size", "0");
  EXPECT_EQ("<MediaContainer size=\"0\" />\n", xmlOf(*container));
  container->children.push_back(item("<Video ratingKey=\"1\"/>"));
  EXPECT_EQ("<MediaContainer size=\"0\">\n<Video ratingKey=\"1\" />\n</MediaContainer>\n", xmlOf(*container));

  // The constructor stores the type as an attribute, so STREAM_AUDIO shows up as streamType 2,
  // while a default stream starts with no attributes. A tag's name becomes its element name when
  // written.
  ZarnStream audio(STREAM_AUDIO);
  EXPECT_EQ("2", audio.get("streamType"));
  EXPECT_EQ("<Stream streamType=\"2\" />\n", xmlOf(audio));
  ZarnStream none;
  EXPECT_EQ(0u, none.size());
  ZarnTag tag("Genre");
  EXPECT_EQ("<Genre />\n", xmlOf(tag));
}
