// Transcode addresses of remote items.
#include <gtest/gtest.h>

#include "ClientProfile/MediaSettings.h"
#include "ZarnClient/MediaResolution.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/support/ClientTestEnvironment.h"

namespace
{
class ZarnItemTranscodeTest : public ::testing::Test
{
protected:
  ZarnItemPtr item(const std::string& xml)
  {
    ZarnContainerPtr container = client->getContainerFromString("<MediaContainer>" + xml + "</MediaContainer>");
    // Gives null if the text could not be read or has no children. The item is shared, so it stays
    // valid after the local container is gone.
    return container && !container->children.empty() ? container->children[0] : ZarnItemPtr();
  }

  zarn_test::ClientPreferences prefs;
  // Declared after the preferences so that it is constructed after them.
  ZarnClientPtr client =
    ZarnClient::Create(ZarnServerInfo("srv", "http://h:1/", "", "", false, false), nullptr, 5, ZarnClientFlags_None);
  MediaSettingsPtr settings = std::make_shared<MediaSettings>();
};
} // namespace

TEST_F(ZarnItemTranscodeTest, VideoStartCarriesTheSettingsThatAreSet)
{
  // The key becomes the path parameter, percent-encoded, so each slash turns into %2F. Parameters
  // appear in order of their names, not in the order the settings are assigned.
  ZarnItemPtr movie = item(R"(<Video type="movie" key="/library/metadata/42"/>)");
  settings->directStreamVideo = true;
  settings->directStreamAudio = false;
  settings->videoQuality = 74;
  settings->videoResolution = MediaResolution(1280, 720);
  settings->audioChannelCount = 2;
  // INT_MAX stands for no limit set, so no videoBitrate appears in the address below.
  settings->videoBitrate = INT_MAX;
  settings->subtitleSize = 100;
  settings->audioBoost = 100;
  EXPECT_EQ("/video/:/transcode/universal/start?audioBoost=100&audioChannelCount=2&directPlay=0&directStream=1"
            "&directStreamAudio=0&offset=30&path=%2Flibrary%2Fmetadata%2F42&session=s1&subtitleSize=100"
            "&videoQuality=74&videoResolution=1280x720",
            movie->getVideoTranscodeAddress("s1", settings, 30, false));

  // A negative quality is still sent, while zero for channels, subtitle size and boost, and an
  // empty resolution, each drop their parameter. The bitrate now has a real value and appears.
  settings->videoQuality = -1000;
  settings->videoBitrate = 4000;
  settings->audioChannelCount = 0;
  settings->subtitleSize = 0;
  settings->audioBoost = 0;
  settings->videoResolution = MediaResolution();
  settings->directPlay = true; // never asked for: the server decides
  // An empty session and an offset of 0 are left out as well.
  EXPECT_EQ("/video/:/transcode/universal/start?directPlay=0&directStream=1&directStreamAudio=0"
            "&path=%2Flibrary%2Fmetadata%2F42&videoBitrate=4000&videoQuality=-1000",
            movie->getVideoTranscodeAddress("", settings, 0, false));
  // A negative offset is dropped like 0. The last argument puts the client's address in front of
  // the key, joined with a single slash and then encoded as a whole.
  EXPECT_EQ("/video/:/transcode/universal/start?directPlay=0&directStream=1&directStreamAudio=0"
            "&path=http%3A%2F%2Fh%3A1%2Flibrary%2Fmetadata%2F42&videoBitrate=4000&videoQuality=-1000",
            movie->getVideoTranscodeAddress("", settings, -5, true));
  // Without a key there is nothing to play, so the result is empty instead of an address that
  // lacks its path.
  EXPECT_EQ("", item(R"(<Video type="movie"/>)")->getVideoTranscodeAddress("s", settings, 0, false));
}

TEST_F(ZarnItemTranscodeTest, MusicStopPingAndPhotoAddresses)
{
  ZarnItemPtr track = item(R"(<Track key="/library/metadata/7"/>)");
  // The music address has its own bitrate setting and carries none of the video parameters, not
  // even directStream.
  settings->musicBitrate = 320;
  EXPECT_EQ("/music/:/transcode/universal/start?directPlay=0&directStreamAudio=1&musicBitrate=320&offset=5"
            "&path=%2Flibrary%2Fmetadata%2F7&session=m",
            track->getMusicTranscodeAddress("m", settings, 5, false));
  // As with video, INT_MAX, an empty session and a zero offset each remove their parameter.
  settings->musicBitrate = INT_MAX;
  EXPECT_EQ("/music/:/transcode/universal/start?directPlay=0&directStreamAudio=1&path=%2Flibrary%2Fmetadata%2F7",
            track->getMusicTranscodeAddress("", settings, 0, false));
  EXPECT_EQ("", item(R"(<Track/>)")->getMusicTranscodeAddress("m", settings, 0, false));

  // These addresses need just the session, so no item is involved. A space is encoded as %20, and
  // with an empty session the question mark goes too.
  EXPECT_EQ("/video/:/transcode/universal/stop?session=a%20b", ZarnItem::GetStopTranscodeAddress("a b"));
  EXPECT_EQ("/video/:/transcode/universal/stop", ZarnItem::GetStopTranscodeAddress(""));
  EXPECT_EQ("/video/:/transcode/universal/ping?session=x", ZarnItem::GetPingTranscodeAddress("x"));
  EXPECT_EQ("/video/:/transcode/universal/ping", ZarnItem::GetPingTranscodeAddress(""));

  // The format is translated, "jpeg" to "jpg" here and "mkv" to "matroska" below. Encoding covers
  // the dot as well, so ".png" ends as "%2Epng". Subsampling is sent for 420 but left out for 444.
  EXPECT_EQ("/photo/:/transcode?chromaSubsampling=4%3A2%3A0&format=jpg&height=240&url=%2Fphoto%2Epng&width=320",
            ZarnItem::GetPhotoTranscodeAddress(MediaResolution(320, 240), "jpeg", "/photo.png",
                                               ChromaSubsampling_420));
  EXPECT_EQ("/photo/:/transcode?format=matroska&height=240&url=u&width=320",
            ZarnItem::GetPhotoTranscodeAddress(MediaResolution(320, 240), "mkv", "u", ChromaSubsampling_444));
}
