// Typed values of media, parts and streams of a server reply, the selection
// of a part's streams, and the media information built on them.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "XmlUtils.h"
#include "ZarnClient/MediaInformation.h"
#include "ZarnClient/MediaResolution.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "ZarnClient/ZarnObject.h"
#include "tests/support/ClientTestEnvironment.h"

namespace
{
// The title is a label for Names to print. An unselected stream gets no "selected" attribute at
// all, which is a different case from "0".
ZarnStreamPtr Stream(MediaStreamType type, const std::string& name, bool selected = false)
{
  auto stream = std::make_shared<ZarnStream>(type);
  stream->set("title", name);
  if (selected)
    stream->set("selected", "1");
  return stream;
}

// Puts the streams in the part in the order given. Tests rely on that order, because both the
// fallback to the first stream and the end of the selection walk depend on it.
ZarnPartPtr Part(std::vector<ZarnStreamPtr> streams)
{
  auto part = std::make_shared<ZarnPart>();
  part->streams = std::move(streams);
  return part;
}

// Prints a null stream as "-" and puts a space after each entry, the last one too, so expected
// texts end in a space.
std::string Names(const std::vector<ZarnStreamPtr>& streams)
{
  std::string names;
  for (const auto& stream : streams)
    names += (stream ? stream->get("title") : std::string("-")) + " ";
  return names;
}

// Shows the selection as three labels in the fixed order video, audio, subtitle. "V2 A1 - " means
// that no subtitle was chosen.
std::string Selected(const ZarnPart& part)
{
  ZarnStreamPtr video, audio, subtitle;
  part.getSelectedStreams(video, audio, subtitle);
  return Names({video, audio, subtitle});
}

MediaResolution MediaResolutionOf(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
  ZarnMedia media;
  for (const auto& attribute : attributes)
    media.set(attribute.first, attribute.second);
  // Starts from 7x7, a value no case expects, so a result equal to MediaResolution() proves that
  // the call reset it and did not just leave it alone.
  MediaResolution resolution(7, 7);
  media.getResolution(resolution);
  return resolution;
}
} // namespace

// For each kind the last selected stream met on the walk wins, so V2 replaces V1. Video and audio
// without a selected stream fall back to the first of their kind. The walk ends as soon as all
// three kinds have a selected stream.
TEST(ZarnMediaValuesTest, SelectionRule)
{
  EXPECT_EQ("V2 A1 - ", Selected(*Part({Stream(STREAM_VIDEO, "V1"), Stream(STREAM_VIDEO, "V2", true),
                                        Stream(STREAM_AUDIO, "A1")})));
  // The walk stops at the stream that completes all three, never seeing V3.
  EXPECT_EQ("V2 A1 S1 ", Selected(*Part({Stream(STREAM_VIDEO, "V1", true), Stream(STREAM_VIDEO, "V2", true),
                                         Stream(STREAM_AUDIO, "A1", true), Stream(STREAM_SUBTITLE, "S1", true),
                                         Stream(STREAM_VIDEO, "V3", true)})));
  // No selected subtitle: no fallback for subtitles, first audio for audio.
  EXPECT_EQ("- A1 - ", Selected(*Part({Stream(STREAM_AUDIO, "A1"), Stream(STREAM_SUBTITLE, "S1"),
                                       Stream(STREAM_AUDIO, "A2")})));
  // A selected lyric stream is not kept; an empty part selects nothing.
  EXPECT_EQ("- - - ", Selected(*Part({Stream(STREAM_LYRIC, "L1", true)})));
  // With no streams there is nothing to fall back to, and all three pointers stay null.
  EXPECT_EQ("- - - ", Selected(*Part({})));

  // The list form adds to what is already there. The part has no video, and the list gets no null
  // entry for it, whereas the form with three pointers leaves that one null.
  const ZarnPartPtr subtitleOnly = Part({Stream(STREAM_AUDIO, "A1"), Stream(STREAM_SUBTITLE, "S1", true)});
  std::vector<ZarnStreamPtr> list = {Stream(STREAM_VIDEO, "kept")};
  subtitleOnly->getSelectedStreams(list);
  EXPECT_EQ("kept A1 S1 ", Names(list)) << "appended, in the order video, audio, subtitle";
  EXPECT_EQ(nullptr, subtitleOnly->getSelectedStream(STREAM_VIDEO));
  // The lookup of a single kind follows the same fallback: A1 is not marked as selected but is the
  // first audio stream.
  EXPECT_EQ("A1", subtitleOnly->getSelectedStream(STREAM_AUDIO)->get("title"));
  EXPECT_EQ("S1", subtitleOnly->getSelectedStream(STREAM_SUBTITLE)->get("title"));
  EXPECT_TRUE(subtitleOnly->hasSelectedSubtitleStream());
}

TEST(ZarnMediaValuesTest, StreamValues)
{
  // A stream without attributes reads as type none and index 0. Since 0 can also be a real index,
  // isEmbedded goes by whether the attribute is present, not by its value.
  ZarnStream stream;
  EXPECT_EQ(STREAM_NONE, stream.getType());
  EXPECT_EQ(0, stream.getIndex());
  EXPECT_FALSE(stream.isEmbedded());
  EXPECT_FALSE(stream.isSelected());
  stream.set("streamType", "7");
  EXPECT_EQ(7, stream.getType()) << "any integer";
  // The type is read as a number, so the name that ToString gives for a kind is not accepted here.
  stream.set("streamType", "video");
  EXPECT_EQ(STREAM_NONE, stream.getType());

  stream.set("selected", "0");
  EXPECT_FALSE(stream.isSelected());
  // Text that is no valid flag counts as not selected and is reported as an error.
  stream.set("selected", "yes");
  EXPECT_FALSE(stream.isSelected());
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "get - invalid selected value: yes"));

  // The odd starting value shows that the output is written just when the stream has an index.
  int index = -5;
  EXPECT_FALSE(stream.isEmbedded(&index));
  EXPECT_EQ(-5, index);
  stream.set("index", "3");
  EXPECT_TRUE(stream.isEmbedded(&index));
  EXPECT_EQ(3, index);
  EXPECT_TRUE(stream.isEmbedded());
  EXPECT_EQ(3, stream.getIndex());

  // With a width but no height the preset 1x1 must be replaced by an empty resolution, not kept or
  // half filled.
  MediaResolution resolution(1, 1);
  stream.set("width", "1920");
  stream.getResolution(resolution);
  EXPECT_EQ(MediaResolution(), resolution) << "both or nothing";
  stream.set("height", "1080");
  stream.getResolution(resolution);
  EXPECT_EQ(MediaResolution(1920, 1080), resolution);

  EXPECT_EQ("video", ToString(STREAM_VIDEO));
  EXPECT_EQ("audio", ToString(STREAM_AUDIO));
  EXPECT_EQ("subtitle", ToString(STREAM_SUBTITLE));
  // Kinds other than video, audio and subtitle have no name and give empty text.
  EXPECT_EQ("", ToString(STREAM_LYRIC));
  EXPECT_EQ("", ToString(STREAM_NONE));
}

TEST(ZarnMediaValuesTest, SubtitleCodecsAndContainers)
{
  const ZarnPartPtr part = std::make_shared<ZarnPart>();
  part->set("container", "mkv");

  ZarnStream srt(STREAM_SUBTITLE);
  // An empty format counts as missing, so the codec is used until a real format is set.
  srt.set("format", "");
  srt.set("codec", "srt");
  EXPECT_EQ("srt", srt.getSubtitleCodec());
  EXPECT_EQ("srt", srt.getCodec());
  srt.set("format", "subrip");
  EXPECT_EQ("subrip", srt.getCodec()) << "a subtitle's format comes first";

  // Without an index the subtitle is not inside the part's file, so its own codec serves as the
  // container and the part's "mkv" is ignored.
  ZarnStream sidecar(STREAM_SUBTITLE); // no "index": a file of its own
  sidecar.set("codec", "ass");
  EXPECT_EQ("ass", sidecar.getSubtitleContainer(part));
  // An embedded subtitle lives in the part's file and takes the part's container. If the part is
  // null or has no container the answer is empty, not the codec. A container set on the stream
  // itself comes first.
  ZarnStream embedded(STREAM_SUBTITLE);
  embedded.set("codec", "ass");
  embedded.set("index", "2");
  EXPECT_EQ("mkv", embedded.getSubtitleContainer(part));
  EXPECT_EQ("", embedded.getSubtitleContainer(std::make_shared<ZarnPart>()));
  EXPECT_EQ("", embedded.getSubtitleContainer(ZarnPartPtr()));
  embedded.set("container", "mks");
  EXPECT_EQ("mks", embedded.getSubtitleContainer(part));

  ZarnStream pgs(STREAM_SUBTITLE);
  pgs.set("codec", "pgs");
  EXPECT_TRUE(pgs.isBitmappedSubtitle());
  // The same codec on an audio stream does not count: the stream must be a subtitle as well.
  ZarnStream audio(STREAM_AUDIO);
  audio.set("codec", "pgs");
  EXPECT_FALSE(audio.isBitmappedSubtitle());
  EXPECT_EQ("pgs", audio.getCodec());
}

TEST(ZarnMediaValuesTest, PartValues)
{
  ZarnPartPtr part = Part({Stream(STREAM_VIDEO, "V"), Stream(STREAM_AUDIO, "A1"), Stream(STREAM_AUDIO, "A2"),
                           Stream(STREAM_SUBTITLE, "S")});
  // A missing size reads as 0. The next value, 5000000000, is too large for 32 bits, so the size
  // must be kept in a wider type.
  EXPECT_EQ(0, part->getSize());
  part->set("size", "5000000000");
  EXPECT_EQ(5000000000LL, part->getSize());
  EXPECT_FALSE(part->isAvailable());
  // A part is available when both exists and accessible are 1. A missing attribute counts as no,
  // so each is set in turn and then one is taken back.
  part->set("exists", "1");
  EXPECT_FALSE(part->isAvailable());
  part->set("accessible", "1");
  EXPECT_TRUE(part->isAvailable());
  part->set("exists", "0");
  EXPECT_FALSE(part->isAvailable());

  // Streams of the kind are added behind those already in the list, in the part's order and
  // whether selected or not.
  std::vector<ZarnStreamPtr> audio = {Stream(STREAM_VIDEO, "kept")};
  part->getStreams(STREAM_AUDIO, audio);
  EXPECT_EQ("kept A1 A2 ", Names(audio));

  EXPECT_FALSE(part->hasEmbeddedSubtitleStreams());
  // The fourth stream is the subtitle. Giving it an index is what makes it embedded; it is still
  // not selected, as the last check shows.
  part->streams[3]->set("index", "3");
  EXPECT_TRUE(part->hasEmbeddedSubtitleStreams());
  EXPECT_FALSE(part->hasSelectedSubtitleStream());

  part->streams[2]->set("id", "57");
  EXPECT_EQ(part->streams[2], part->getStream(57));
  EXPECT_EQ(nullptr, part->getStream(58));
  EXPECT_EQ(nullptr, part->getStream(-1)) << "streams without an id read as -1, yet never match";
}

TEST(ZarnMediaValuesTest, MediaValues)
{
  ZarnMedia media;
  EXPECT_FALSE(media.isIndirect());
  media.set("indirect", "1");
  EXPECT_TRUE(media.isIndirect());

  // The unreadable size "x" counts as 0 and does not spoil the sum: 100 + 0 + 3000000000 =
  // 3000000100, more than a signed 32-bit number can hold.
  auto first = std::make_shared<ZarnPart>();
  first->set("size", "100");
  auto second = std::make_shared<ZarnPart>();
  second->set("size", "x");
  auto third = std::make_shared<ZarnPart>();
  third->set("size", "3000000000");
  media.parts = {first, second, third};
  EXPECT_EQ(3000000100LL, media.getSize());
  EXPECT_EQ(3000000100LL, media.getTotalSize());

  auto twin = std::make_shared<ZarnPart>();
  twin->set("size", "100");
  EXPECT_EQ(0, media.getPartIndex(first));
  EXPECT_EQ(2, media.getPartIndex(third));
  EXPECT_EQ(-1, media.getPartIndex(twin)) << "identity, not equal attributes";

  // A width with a height is taken as it is. Without a height, videoResolution serves as the
  // height, so 1000 and 720 give 1000x720, while "SD" means 480x320 whatever the width. Given
  // alone, the number gets a 16:9 width, such as 576 * 16 / 9 = 1024, except 480, which becomes
  // 720x480. Text such as "4k", or a height alone, gives an empty resolution.
  EXPECT_EQ(MediaResolution(1920, 800), MediaResolutionOf({{"width", "1920"}, {"height", "800"}}));
  EXPECT_EQ(MediaResolution(1000, 720), MediaResolutionOf({{"width", "1000"}, {"videoResolution", "720"}}));
  EXPECT_EQ(MediaResolution(480, 320), MediaResolutionOf({{"width", "1000"}, {"videoResolution", "SD"}}));
  EXPECT_EQ(MediaResolution(640, 360), MediaResolutionOf({{"videoResolution", "360"}}));
  EXPECT_EQ(MediaResolution(720, 480), MediaResolutionOf({{"videoResolution", "480"}}));
  EXPECT_EQ(MediaResolution(1920, 1080), MediaResolutionOf({{"videoResolution", "1080"}}));
  EXPECT_EQ(MediaResolution(2560, 1440), MediaResolutionOf({{"videoResolution", "1440"}}));
  EXPECT_EQ(MediaResolution(1024, 576), MediaResolutionOf({{"videoResolution", "576"}}));
  EXPECT_EQ(MediaResolution(), MediaResolutionOf({{"videoResolution", "4k"}}));
  EXPECT_EQ(MediaResolution(), MediaResolutionOf({{"height", "720"}}));
  EXPECT_EQ(MediaResolution(), MediaResolutionOf({}));
  // 2000000000 * 16 / 9 is about 3.56 billion, beyond INT_MAX, so the width is capped there and
  // the height is kept.
  EXPECT_EQ(MediaResolution(INT_MAX, 2000000000), MediaResolutionOf({{"videoResolution", "2000000000"}}))
      << "no overflow";
}

TEST(ZarnMediaValuesTest, MediaInformationReadsEachLevel)
{
  auto media = std::make_shared<ZarnMedia>();
  media->set("container", "mkv");
  ZarnPartPtr part = Part({Stream(STREAM_VIDEO, "V1"), Stream(STREAM_AUDIO, "A1"),
                           Stream(STREAM_SUBTITLE, "S1", true)});
  part->set("size", "");
  part->streams[0]->set("codec", "h264");
  media->parts = {part};

  // This constructor picks the streams from the part by the selection rule: the first video and
  // audio, as neither is marked, and the selected subtitle. It is given no item or container, so
  // those pointers are null and lookups on them give empty text.
  const MediaInformation info(media, part);
  EXPECT_EQ(nullptr, info.getItem());
  EXPECT_EQ(nullptr, info.getContainer());
  EXPECT_EQ("", info.item("title"));
  EXPECT_EQ("", info.container("title"));
  EXPECT_EQ("mkv", info.media("container"));
  EXPECT_EQ("", info.part("size")) << "present but empty";
  EXPECT_EQ("h264", info.video("codec"));
  EXPECT_EQ("A1", info.audio("title"));
  EXPECT_EQ("S1", info.subtitle("title"));
  EXPECT_EQ("", MediaInformation::Get(nullptr, "title"));

  // The streams come from the part passed in, even though it is not in the media's own list. It
  // has no video, so the video lookup gives empty text.
  const MediaInformation noVideo(media, Part({Stream(STREAM_AUDIO, "A")}));
  EXPECT_EQ("", noVideo.video("codec"));
  EXPECT_EQ(nullptr, noVideo.getVideo());

  // Begins with nothing on any level, then fills in the part and the video through the setters.
  MediaInformation edited(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  edited.setPart(part);
  edited.setVideo(part->streams[0]);
  EXPECT_EQ("h264", edited.video("codec"));
  EXPECT_EQ(part, edited.getPart());
}

TEST(ZarnMediaValuesTest, ValuesOfARealReply)
{
  zarn_test::ClientPreferences prefs;
  const ZarnClientPtr client = ZarnClient::Create(ZarnServerInfo("srv", "http://h:1/", "", "", false, false), nullptr,
                                                  5, ZarnClientFlags_None);
  const auto container = std::make_shared<ZarnContainer>(client, "/library/sections/1/all");
  // The fragment combines cases tested singly above: a media without a height, a selected audio
  // stream that is not the first, a video that is not marked, and a subtitle without an index.
  const XmlDocument doc("<MediaContainer><Video type=\"movie\" title=\"Heat\" ratingKey=\"9\">"
                        "<Media width=\"1920\" videoResolution=\"1080\" indirect=\"0\">"
                        "<Part container=\"mkv\" size=\"700\" exists=\"1\" accessible=\"1\">"
                        "<Stream id=\"1\" streamType=\"1\" index=\"0\" codec=\"h264\" width=\"1920\" height=\"800\"/>"
                        "<Stream id=\"2\" streamType=\"2\" index=\"1\" codec=\"dca\" channels=\"6\"/>"
                        "<Stream id=\"3\" streamType=\"2\" index=\"2\" codec=\"aac\" selected=\"1\"/>"
                        "<Stream id=\"4\" streamType=\"3\" codec=\"srt\" selected=\"1\"/>"
                        "</Part></Media></Video></MediaContainer>",
                        false);
  const ZarnItemPtr item = ZarnItem::Create(client, container, XmlNode(doc.getRoot()->getChildNodes().at(0)));
  ASSERT_TRUE(item);
  ASSERT_EQ(1u, item->media.size());
  const ZarnMediaPtr media = item->media[0];
  ASSERT_EQ(1u, media->parts.size());
  const ZarnPartPtr part = media->parts[0];
  EXPECT_TRUE(part->isAvailable());
  EXPECT_EQ(700, media->getSize());
  MediaResolution resolution;
  media->getResolution(resolution);
  // The media has a width of 1920 and videoResolution 1080 but no height, so 1080 is used. The
  // video stream's own 1920x800 plays no part in this.
  EXPECT_EQ(MediaResolution(1920, 1080), resolution);

  // This constructor is handed null streams, so they are looked up from the part and set one by
  // one.
  MediaInformation info(container, item, media, part, nullptr, nullptr, nullptr);
  ZarnStreamPtr video, audio, subtitle;
  // The video is found by fallback, the audio is the selected aac and not the earlier dca, and the
  // subtitle is the selected srt.
  part->getSelectedStreams(video, audio, subtitle);
  info.setVideo(video);
  info.setAudio(audio);
  info.setSubtitle(subtitle);
  EXPECT_EQ("Heat", info.item("title"));
  EXPECT_EQ("h264", info.video("codec"));
  EXPECT_EQ("aac", info.audio("codec"));
  EXPECT_EQ("srt", info.subtitle("codec"));
  EXPECT_EQ("srt", subtitle->getSubtitleContainer(part)) << "a sidecar's container is its format";
  // The lookup by id returns the very stream object that the selection chose, not a copy.
  EXPECT_EQ(audio, part->getStream(3));
}
