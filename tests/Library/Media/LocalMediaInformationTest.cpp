// Client decisions on real files: small files made with ffmpeg are analysed
// into the library as a scan would, read back, seen through a client profile
// read from XML, and judged: direct play, or the limitation that forbids it.
#include "Library/Media/LocalMediaInformation.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientProfile/ClientProfileReader.h"
#include "ClientProfile/LimitationEvaluation.h"
#include "ClientProfile/MediaSettings.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "MetadataType.h"
#include "ZarnClient/ZarnItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProfileLimitations.h"
#include "tests/support/TestSupport.h"

using zarn_test::MediaLibraryTest;

namespace
{
// A living-room TV: H.264 up to 1080p and level 4.1, HEVC in 8 bits only,
// AAC in stereo and AC-3 up to 5.1 in MKV or MP4, text subtitles; HLS
// transcodes of one video stream.
const char* const kTelevision = R"(<Client name="Living room TV">
  <DirectPlayProfiles>
    <VideoProfile protocol="http" container="mkv,mp4" codec="h264,hevc" audioCodec="aac,ac3" subtitleCodec="srt"/>
  </DirectPlayProfiles>
  <TranscodeProfiles>
    <VideoProfile id="hls" protocol="hls" container="mpegts" codec="h264" audioCodec="aac">
      <Limitation scope="synthetic" name="videoStreamCount" operator="lessThanOrEquals" value="1"/>
    </VideoProfile>
  </TranscodeProfiles>
  <CodecProfiles>
    <VideoCodec name="h264">
      <Limitation scope="video" name="height" operator="lessThanOrEquals" value="1080"/>
      <Limitation scope="video" name="level" operator="lessThanOrEquals" value="41"/>
      <Limitation scope="video" name="profile" operator="equals" list="main|high|constrained baseline"/>
    </VideoCodec>
    <VideoCodec name="hevc">
      <Limitation scope="video" name="bitDepth" operator="lessThanOrEquals" value="8" required="1"/>
    </VideoCodec>
    <VideoAudioCodec name="aac">
      <Limitation scope="audio" name="channels" operator="lessThanOrEquals" value="2"/>
    </VideoAudioCodec>
    <VideoAudioCodec name="ac3">
      <Limitation scope="audio" name="channels" operator="lessThanOrEquals" value="6"/>
      <Limitation scope="audio" name="samplingRate" operator="lessThanOrEquals" value="48000" required="1"/>
    </VideoAudioCodec>
  </CodecProfiles>
</Client>)";

// Each test gets its own library, temporary directory and parsed profile, so files analysed in one
// test cannot influence the decisions of another.
class LocalMediaInformationTest : public MediaLibraryTest
{
protected:
  // The variable gets the path of dir, so dir must be declared before support. Members are built
  // in the order of their declaration, whatever the order in this list.
  LocalMediaInformationTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path())
  {
    // Errors in the profile are reported here, where they are easy to tell from a wrong decision
    // later on.
    std::vector<std::string> errors;
    television = ClientProfileReader::Read(kTelevision, "television.xml", &errors);
    EXPECT_TRUE(errors.empty());
  }

  // The fixture analysed into the library as a movie, and read back.
  MediaItemPtr analysed(const std::string& fixture)
  {
    // One number serves as the id of the movie, its media and its part, so the three rows point at
    // each other without any lookup. It grows with each call, which lets a test analyse several
    // files.
    const std::string id = std::to_string(++m_lastId);
    run("insert into metadata_items (id, library_section_id, metadata_type, title, added_at) values (" + id +
        ", 1, 1, 'Movie " + id + "', '2020-01-01 00:00:00')");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (" + id + ", " + id + ", 1)");
    run("insert into media_parts (id, media_item_id, file, size) values (" + id + ", " + id + ", '" +
        zarn_test::MediaFixtures::Get().path(fixture) + "', 1)");
    MediaItemPtr media = MediaItem::Find(db, m_lastId);
    // The analysis opens the real file behind the part's path. The row itself was inserted without
    // any codec, size of picture or stream.
    EXPECT_TRUE(media->buildMediaBundle(db, nullptr, false, -1, -1, false)) << fixture;
    // The media is loaded again so that the tests judge what the library stored, not what the
    // analysis left in memory.
    media = MediaItem::Find(db, m_lastId);
    EXPECT_EQ(1u, media->mediaParts.size()) << fixture;
    return media;
  }

  static MediaInformation Information(const MediaItem& media)
  {
    // The records are made from the media as it is at this moment. After a change to a stream,
    // such as selecting it or adding one, this has to be called again.
    MediaInformation information = LocalMediaInformation::Make(media);
    auto item = std::make_shared<ZarnItem>(nullptr, ZarnItemMovie, "");
    item->set("title", "Decision");
    information.setItem(item);
    return information;
  }

  // Whether the profile plays the media directly over HTTP: a direct-play
  // profile for its container and codecs, then the limitations of its video
  // codec, its audio codec and its container, in that order.
  MediaDecisionReason directPlay(const MediaInformation& info) const
  {
    // An empty subtitle codec stands for no subtitle, and the choice of the reason below depends
    // on that.
    const std::string container = info.part("container"), video = info.video("codec"),
                      audio = info.audio("codec"), subtitle = info.subtitle("codec");
    // With a subtitle in play, the refusal names its codec too. Otherwise the viewer would be told
    // only about a container, video and audio that might be fine on their own.
    if (!television->hasDirectPlayVideoProfile("http", container, video, audio, subtitle))
      return subtitle.empty()
                 ? MediaDecisionReason::ReasonWithDPNoVideoProfile("http", container, video, audio)
                 : MediaDecisionReason::ReasonWithDPNoSubtitleProfile("http", container, video, audio, subtitle);
    // The order matters when several limitations are broken, since the first one found is
    // reported. A file with too high a level and too many channels is refused for its level.
    for (const LimitationProfilePtr& profile :
         {LimitationProfilePtr(GetCodecProfile(television->videoCodecProfiles, video)),
          LimitationProfilePtr(GetCodecProfile(television->videoAudioCodecProfiles, audio)),
          LimitationProfilePtr(GetContainerProfile(television->videoContainerProfiles, container))})
    {
      // A codec or container without a profile of its own has no limitations, so it is passed over
      // and not refused. The television, for instance, defines no container profiles.
      if (!profile)
        continue;
      // The whole set of scopes is evaluated, so a codec's profile may also limit something other
      // than the stream it is named after.
      const MediaDecisionReason reason = GetLimitationReason(profile->limitations, AllScopes, false, info, false);
      if (reason.code != MediaDecisionCode::None)
        return reason;
    }
    return MediaDecisionReason::ReasonWithDefaultText(MediaDecisionCode::GeneralDirectPlayOK);
  }

  std::string decision(const MediaInformation& info) const
  {
    const MediaDecisionReason reason = directPlay(info);
    // Code and text are joined so that one comparison covers both, as in "1000 Direct play OK."
    return std::to_string(reason.code) + " " + reason.toDebugString();
  }

  // The order of these members is needed: the variable is set from the directory's path, and on
  // destruction it is released before the directory goes.
  zarn_test::TempDir dir;
  zarn_test::ScopedEnv support;
  ClientProfilePtr television;

private:
  // It starts over in each test, so the first file analysed has id 1.
  int m_lastId = 0;
};
} // namespace

TEST_F(LocalMediaInformationTest, RecordsLookLikeAServerReply)
{
  const MediaItemPtr media = analysed("decision-h264-high41-1080p.mkv");
  const MediaInformation info = LocalMediaInformation::Make(*media);
  // The checks below read through these records, so a missing one must end the test here.
  ASSERT_TRUE(info.getPart() && info.getVideo() && info.getAudio());
  EXPECT_FALSE(info.getSubtitle());
  EXPECT_EQ("mkv", info.media("container"));
  EXPECT_EQ("1920", info.media("width"));
  EXPECT_EQ("mkv", info.part("container"));
  EXPECT_EQ(zarn_test::MediaFixtures::Get().path("decision-h264-high41-1080p.mkv"), info.part("file"));
  EXPECT_EQ(std::to_string(media->mediaParts[0]->id), info.part("id"));
  // Stream types are written as their number, and levels without the point: 1 for video, and 41
  // for level 4.1.
  EXPECT_EQ("1", info.video("streamType"));
  EXPECT_EQ("h264", info.video("codec"));
  EXPECT_EQ("1080", info.video("height"));
  EXPECT_EQ("high", info.video("profile"));
  EXPECT_EQ("41", info.video("level"));
  EXPECT_EQ("0", info.video("index"));
  EXPECT_EQ("aac", info.audio("codec"));
  EXPECT_EQ("6", info.audio("channels"));
  EXPECT_EQ("44100", info.audio("samplingRate"));
  // The library holds bits per second and the record holds kilobits, rounded to the nearest:
  // 2499500 becomes 2500 and 2499499 becomes 2499. The expectation is computed from the stored
  // stream because the encoder decides the exact rate.
  EXPECT_EQ(std::to_string((media->mediaParts[0]->getStreams(STREAM_VIDEO).at(0)->bitrate + 500) / 1000),
            info.video("bitrate"))
      << "kbit/s, as replies give it";
  // The named checks above cover a few properties; this sweep looks at all of them on each stream
  // for an unknown value that slipped through.
  for (const ZarnStreamPtr& stream : info.getPart()->streams)
    for (const auto& property : stream->getProperties())
      EXPECT_NE("-1", property.second) << property.first;

  // Unknown values are left out, never written as -1 or 0; private values
  // are never shown.
  MediaStream unknown;
  // Of the values set here only the sampling rate may come through. The channels are 0, the width
  // is -1, and the last one is stored under the private prefix.
  unknown.streamTypeId = STREAM_AUDIO;
  unknown.channels = 0;
  unknown.extraDataMap.set("ma", "width", "-1");
  unknown.extraDataMap.set("ma", "samplingRate", "48000");
  unknown.extraDataMap.set("pv", "secret", "1");
  const ZarnStreamPtr stream = LocalMediaInformation::MakeStream(unknown);
  // The whole map is compared, so an extra property would fail the test just as a missing one
  // would.
  EXPECT_EQ((PropertyContainer::PropertyMap{{"samplingRate", "48000"}, {"streamType", "2"}}),
            stream->getProperties());

  // A part index beyond the parts: the media alone.
  const MediaInformation none = LocalMediaInformation::Make(*media, 1);
  // Parts are counted from 0 and this media has one, so index 1 finds none. The media's own values
  // must still be filled in.
  EXPECT_FALSE(none.getPart());
  EXPECT_EQ("mkv", none.media("container"));
}

TEST_F(LocalMediaInformationTest, DecisionsOnRealFiles)
{
  // The first file sits exactly on the video limits, with height 1080 and level 41, so these pass
  // and the six audio channels decide. The HEVC file fails on its video codec before its audio is
  // looked at. The next two match no direct-play profile at all, so their limitations are never
  // reached.
  const struct
  {
    const char* fixture;
    const char* decision;
  } cases[] = {
      {"decision-h264-high41-1080p.mkv",
       "3000 This app cannot play this item. The reason is: audio.channels limitation applies: 6 > 2."},
      {"decision-hevc-main10.mkv",
       "3000 This app cannot play this item. The reason is: video.bitDepth limitation applies: 10 > 8."},
      {"decision-mpeg2-ac3.ts",
       "3000 App cannot direct play this item. No direct play video profile exists for protocol http, with container "
       "mpegts, video codec mpeg2video, and audio codec ac3."},
      {"decision-h264-dts.mkv",
       "3000 App cannot direct play this item. No direct play video profile exists for protocol http, with container "
       "mkv, video codec h264, and audio codec dca."},
      {"decision-pgs.mkv", "1000 Direct play OK."},
  };
  for (const auto& c : cases)
  {
    // Each file is added to the same library under a new id, so earlier rows do not get in the
    // way.
    const MediaItemPtr media = analysed(c.fixture);
    EXPECT_EQ(c.decision, decision(Information(*media))) << c.fixture;
  }
}

TEST_F(LocalMediaInformationTest, SelectedBitmapSubtitlesNeedAProfileOfTheirOwn)
{
  const MediaItemPtr media = analysed("decision-pgs.mkv");
  const std::vector<MediaStreamPtr> subtitles = media->mediaParts[0]->getStreams(STREAM_SUBTITLE);
  ASSERT_EQ(1u, subtitles.size());
  // The stored codec name matters because it is compared with the profile's list, which holds only
  // srt.
  EXPECT_EQ("pgs", subtitles[0]->codec) << "as the library stores it";
  // The flag is set on the stream that the media shares, and only in memory. It has to happen
  // before the records are made, since an unselected subtitle is left out of them; the same file
  // plays directly in the test above.
  subtitles[0]->selected = true; // the viewer turns them on
  const MediaInformation info = Information(*media);
  ASSERT_TRUE(info.getSubtitle());
  EXPECT_TRUE(info.getSubtitle()->isBitmappedSubtitle());
  // The subtitle lies inside the file, so its container is that of the part.
  EXPECT_EQ("mkv", info.getSubtitle()->getSubtitleContainer(info.getPart()));
  // Container, video and audio are the ones that passed before. Adding pgs is enough to leave no
  // matching profile.
  EXPECT_EQ("3000 App cannot direct play this item. No direct play video profile exists for protocol http, with "
            "container mkv, using video codec h264, audio codec aac, and subtitle codec pgs.",
            decision(info));
}

TEST_F(LocalMediaInformationTest, SettingsAndTranscodesOnRealFiles)
{
  const MediaItemPtr hd = analysed("decision-h264-high41-1080p.mkv");
  const MediaInformation info = Information(*hd);

  // A client on a 720p, 4 Mbit/s link.
  MediaSettings settings;
  // The file is 1920 wide, so it breaks this cap whatever its bitrate is. The reason names the
  // width.
  settings.videoResolution = MediaResolution(1280, 720);
  settings.videoBitrate = 4000;
  ProfileLimitationList limits;
  settings.toVideoLimitations(limits);
  // The settings are turned into ordinary limitations, so they go through the same evaluation as
  // those of a client profile.
  MediaDecisionReason reason = GetLimitationReason(limits, AllScopes, false, info, false);
  EXPECT_EQ(MediaDecisionCode::DPClientProfileDisallows, reason.code);
  EXPECT_EQ("This app cannot play this item. The reason is: video.width limitation applies: 1920 > 1280.",
            reason.toDebugString());
  // Without the size cap, the file's video bitrate fits 4 Mbit/s but not 0.5.
  settings.videoResolution = MediaResolution();
  // The list is emptied before it is filled again, so that no limitation from the former settings
  // can decide the result.
  limits.clear();
  settings.toVideoLimitations(limits);
  EXPECT_EQ(MediaDecisionCode::None, GetLimitationReason(limits, AllScopes, false, info, false).code);
  settings.videoBitrate = 500;
  limits.clear();
  settings.toVideoLimitations(limits);
  reason = GetLimitationReason(limits, AllScopes, false, info, false);
  // Too high a bitrate gets a code of its own, apart from the one for a picture that is too large,
  // so a caller can tell a slow link from an unsuitable device.
  EXPECT_EQ(MediaDecisionCode::DPInsufficientBandwidth, reason.code);
  // The rate is taken from the record because it depends on the encoder. Only the cap of 500 is
  // known beforehand.
  EXPECT_EQ("This app cannot play this item. The reason is: video.bitrate limitation applies: " +
                info.video("bitrate") + " > 500.",
            reason.toDebugString());

  // A level cap below the file's level 4.1.
  const ProfileLimitationPtr level = zarn_test::Limitation(VideoScope, "level", LessThanOrEqualsOperation, "40");
  EXPECT_EQ("This app cannot play this item. The reason is: video.level limitation applies: 41 > 40.",
            GetLimitationReason({level}, VideoScope, false, info, false).toDebugString());

  // The transcode profile the MPEG-2 file would get, and none for a part with
  // two video streams.
  const MediaItemPtr mpeg2 = analysed("decision-mpeg2-ac3.ts");
  // The source container and codecs do not have to match the transcode profile, which describes
  // the result. Only its limitation to one video stream is tested on the file.
  const TranscodeAudioVideoProfilePtr hls = television->getTranscodeAudioVideoProfile(
      TranscodeContextStreaming, "hls", Information(*mpeg2), television->transcodeVideoProfiles);
  ASSERT_TRUE(hls);
  EXPECT_EQ("hls", hls->id);
  // This is a copy of the stream object, so the part holds two separate video streams and not the
  // same one twice.
  auto second = std::make_shared<MediaStream>(*mpeg2->mediaParts[0]->getStreams(STREAM_VIDEO).at(0));
  mpeg2->mediaParts[0]->mediaStreams.push_back(second);
  // The records are made anew to count the added stream. Two is more than the one allowed, and the
  // client has no other HLS profile to fall back on.
  EXPECT_EQ(nullptr, television->getTranscodeAudioVideoProfile(TranscodeContextStreaming, "hls",
                                                                Information(*mpeg2), television->transcodeVideoProfiles));
}
