// Remote items completed before their media are analysed, from fixture XML.
#include <gtest/gtest.h>

#include "ZarnClient/MediaInformation.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"

namespace
{
// Checks that fixupForMediaAnalysis fills in the containers and streams that later analysis reads.
// Fixed wraps an XML fragment, runs the fixup on its first child and returns that child, or null
// if nothing was parsed; Streams flattens the first part's streams into one string for comparison
// with a table. The other tests call the fixup around MediaInformation, or on tracks that have no
// media at all. The fixup changes the item in place, so pointers to its media taken earlier see
// the result.
ZarnItemPtr Fixed(const std::string& xml)
{
  ZarnContainerPtr container = ZarnClient::GetContainerFromString("<MediaContainer>" + xml + "</MediaContainer>");
  if (!container || container->children.empty())
    return ZarnItemPtr();
  container->children[0]->fixupForMediaAnalysis();
  return container->children[0];
}

// Every attribute of every stream of the first part, "name=value" joined by
// "," in name order, streams joined by "|".
std::string Streams(const ZarnItemPtr& item)
{
  // The at(0) calls below throw if the item has no media or no part, so this suits items whose
  // media are known to exist.
  std::string text;
  for (const ZarnStreamPtr& stream : item->media.at(0)->parts.at(0)->streams)
  {
    if (!text.empty())
      text += "|";
    std::string one;
    for (const auto& attribute : stream->getProperties())
      one += (one.empty() ? "" : ",") + attribute.first + "=" + attribute.second;
    text += one;
  }
  return text;
}
} // namespace

TEST(ZarnItemAnalysisFixupTest, MissingStreamsAreMadeFromTheMediaElement)
{
  zarn_test::ClientPreferences prefs;
  // The part takes the container of its media unless it has one: mkv is passed down, but avi stays
  // although the media says mp4. A missing stream is made when the media names a codec, with id
  // 2147483633 for video and 2147483634 for audio. Streams already in the XML gain no id, and a
  // missing size can come from the class, as 720 gives 1280 by 720.
  struct Case
  {
    const char* name;
    const char* xml;
    const char* partContainer;
    const char* streams;
  } cases[] = {
    {"movie without a video stream",
     R"(<Video type="movie"><Media videoCodec="h264" container="mkv" width="1920" height="1080"><Part/></Media></Video>)",
     "mkv", "codec=h264,height=1080,id=2147483633,streamType=1,width=1920"},
    {"movie without video codec", R"(<Video type="movie"><Media container="mkv"><Part/></Media></Video>)", "mkv", ""},
    {"movie with audio from the media",
     R"(<Video type="movie"><Media audioCodec="aac" audioChannels="6" container="mp4"><Part container="avi"><Stream streamType="1" codec="h264" width="640" height="360"/></Part></Media></Video>)",
     "avi", "codec=h264,height=360,streamType=1,width=640|channels=6,codec=aac,id=2147483634,streamType=2"},
    {"video stream sized from the resolution class",
     R"(<Video type="movie"><Media videoResolution="720"><Part><Stream streamType="1" codec="hevc"/></Part></Media></Video>)",
     "", "codec=hevc,height=720,streamType=1,width=1280"},
    {"track without an audio stream",
     R"(<Track><Media audioCodec="flac" audioChannels="2"><Part/></Media></Track>)", "",
     "channels=2,codec=flac,id=2147483634,streamType=2"},
    {"photo is left alone", R"(<Photo><Media container="jpeg" width="10" height="10"><Part/></Media></Photo>)", "",
     ""},
  };
  for (const Case& c : cases)
  {
    ZarnItemPtr item = Fixed(c.xml);
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(c.partContainer, item->media.at(0)->parts.at(0)->get("container")) << c.name;
    EXPECT_EQ(c.streams, Streams(item)) << c.name;
  }
}

TEST(ZarnItemAnalysisFixupTest, AnalysisFindsTheStreamsTheMediaElementNames)
{
  zarn_test::ClientPreferences prefs;
  const std::string xml =
    R"(<MediaContainer><Video type="episode"><Media videoCodec="mpeg2video" audioCodec="ac3" audioChannels="6" )"
    R"(width="720" height="576"><Part key="/p"/></Media></Video></MediaContainer>)";
  ZarnContainerPtr container = ZarnClient::GetContainerFromString(xml);
  ZarnItemPtr episode = container->children.at(0);
  const ZarnMediaPtr media = episode->media.at(0);
  EXPECT_EQ("", MediaInformation(media, media->parts.at(0)).video("codec"));

  episode->fixupForMediaAnalysis();
  // A new MediaInformation is built after the fixup, so that it looks at the streams just added.
  MediaInformation analysed(media, media->parts.at(0));
  EXPECT_EQ("mpeg2video", analysed.video("codec"));
  EXPECT_EQ("576", analysed.video("height"));
  EXPECT_EQ("ac3", analysed.audio("codec"));
  EXPECT_EQ("6", analysed.audio("channels"));

  // A second pass finds the streams made by the first and adds nothing.
  episode->fixupForMediaAnalysis();
  // Two is one video and one audio stream; a pass that did not recognise its own streams would
  // leave four.
  EXPECT_EQ(2u, media->parts.at(0)->streams.size());
}

TEST(ZarnItemAnalysisFixupTest, ATrackWithoutMediaIsGuessedFromItsKey)
{
  zarn_test::ClientPreferences prefs;
  // The m4a extension alone does not settle the codec; size over time does. Here 5000000 / 200000
  // is 25 and aac is accepted, while 20000000 / 200000 below is 100 and nothing is guessed.
  ZarnItemPtr aac = Fixed(R"(<Track key="/music/a.m4a" size="5000000" totalTime="200000"/>)");
  ASSERT_EQ(1u, aac->media.size());
  // The guess is written to both the media and its part, so both are checked with the same
  // expectations.
  for (const PropertyContainerPtr& element :
       {PropertyContainerPtr(aac->media[0]), PropertyContainerPtr(aac->media[0]->parts.at(0))})
  {
    EXPECT_EQ("mp4", element->get("container"));
    EXPECT_EQ("aac", element->get("audioCodec"));
    EXPECT_EQ("2", element->get("audioChannels"));
  }
  EXPECT_EQ("codec=aac", Streams(aac));

  // No media may be invented when the ratio is too high, the time is missing, the extension is
  // ogg, or the key has no extension or is absent.
  for (const char* xml : {R"(<Track key="/music/a.m4a" size="20000000" totalTime="200000"/>)",
                          R"(<Track key="/music/a.m4a" size="5000000"/>)", R"(<Track key="/music/a.ogg"/>)",
                          R"(<Track key="/library/metadata/5"/>)", R"(<Track/>)"})
    EXPECT_TRUE(Fixed(xml)->media.empty()) << xml;

  // An mp3 key needs neither size nor time, and the case of its extension does not matter.
  ZarnItemPtr mp3 = Fixed(R"(<Track key="/music/b.MP3"/>)");
  ASSERT_EQ(1u, mp3->media.size());
  EXPECT_EQ("mp3", mp3->media[0]->get("container"));
}
