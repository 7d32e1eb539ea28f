// Whether limitations apply to media values and to media information, with
// the reasons and log lines they produce.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientProfile/ClientProfile.h"
#include "ClientProfile/LimitationEvaluation.h"
#include "ZarnClient/MediaInformation.h"
#include "ZarnClient/ZarnItem.h"
#include "ZarnClient/ZarnObject.h"
#include "tests/support/ProfileLimitations.h"
#include "tests/support/TestSupport.h"

using zarn_test::Limitation;

namespace
{
// Attribute values go in as text, numbers included, so "1080" or "6" has to be parsed by the
// evaluation before it can be compared as a number.
ZarnStreamPtr Stream(MediaStreamType type, std::initializer_list<std::pair<const char*, const char*>> attributes)
{
  auto stream = std::make_shared<ZarnStream>(type);
  for (const auto& attribute : attributes)
    stream->set(attribute.first, attribute.second);
  return stream;
}

// An item "Heat" with one media of one part: a selected 1080p h264 stream, a
// second 2160p hevc stream, 6-channel dca audio and no subtitle.
struct Movie
{
  // Builds the object chain the scopes are resolved against. Only the first video stream carries
  // "selected"; the audio stream has no such mark, yet audio limitations below are still expected
  // to find its 6 channels. Changing a value here shifts the expected reason texts, which quote
  // 1080, 2160 and 6.
  Movie()
  {
    item = std::make_shared<ZarnItem>(nullptr, ZarnItemMovie, "");
    item->set("title", "Heat");
    media = std::make_shared<ZarnMedia>();
    media->set("videoResolution", "1080");
    part = std::make_shared<ZarnPart>();
    part->set("container", "mkv");
    part->streams = {Stream(STREAM_VIDEO, {{"codec", "h264"}, {"height", "1080"}, {"selected", "1"}}),
                     Stream(STREAM_VIDEO, {{"codec", "hevc"}, {"height", "2160"}}),
                     Stream(STREAM_AUDIO, {{"codec", "dca"}, {"channels", "6"}})};
    media->parts = {part};
  }
  // Creates a new MediaInformation on each call from the shared pointers. The item is attached
  // separately, and its title is what ends up in the log lines, so a test that wants another title
  // sets it before calling this.
  MediaInformation info() const
  {
    MediaInformation information(media, part);
    information.setItem(item);
    return information;
  }

  ZarnItemPtr item;
  ZarnMediaPtr media;
  ZarnPartPtr part;
};
} // namespace

TEST(LimitationEvaluationTest, ComputeTypesForComparison)
{
  // The expected numbers are sums of type flags: 1 for text only, 3 when the value also reads as a
  // double, 7 when it reads as an int too. Digits alone give 7 and digits with a dot give 3, even
  // for "." and "1.2.3", while a sign or a space, as in "-1", "+5" or "4 ", leaves 1.
  const std::pair<const char*, int> cases[] = {{"1080", 7}, {"23.976", 3}, {"-1", 1},  {"h264", 1}, {"", 1},
                                               {".", 3},    {"1.2.3", 3},  {"4 ", 1},  {"+5", 1},   {"0", 7}};
  for (const auto& c : cases)
    EXPECT_EQ(c.second, ComputeTypesForComparison(c.first)) << c.first;
}

TEST(LimitationEvaluationTest, AppliesToByKindOfComparison)
{
  // A limitation states what must hold, and appliesTo returns true when the media value breaks it.
  // With bitrate <= 8000, the value 8000 keeps the rule and gives false, while 8001 breaks it and
  // gives true; the strict form < 8000 is already broken by 8000 itself.
  const struct
  {
    const char* what;
    ProfileLimitationPtr limitation;
    const char* media;
    bool applies;
  } cases[] = {
      {"int bound", Limitation(VideoScope, "bitrate", LessThanOrEqualsOperation, "8000"), "8000", false},
      {"int bound", Limitation(VideoScope, "bitrate", LessThanOrEqualsOperation, "8000"), "8001", true},
      {"strict", Limitation(VideoScope, "bitrate", LessThanOperation, "8000"), "8000", true},
      {"LessThanAll as <=", Limitation(VideoScope, "bitrate", LessThanAll, "8000"), "8000", false},
      {"GreaterThanAll as >=", Limitation(VideoScope, "bitrate", GreaterThanAll, "8000"), "8000", false},
      {"greater", Limitation(VideoScope, "height", GreaterThanOperation, "240"), "240", true},
      {"greater or equal", Limitation(VideoScope, "height", GreaterThanOrEqualsOperation, "240"), "239", true},
      {"not equal", Limitation(AudioScope, "channels", NotEqualsOperation, "6"), "6", true},
      {"double level", Limitation(VideoScope, "level", EqualsOperation, "4.1", StringType | DoubleType), "4.0", true},
      {"double level", Limitation(VideoScope, "level", EqualsOperation, "4.1", StringType | DoubleType), "4.10", false},
      {"int media, double limit", Limitation(VideoScope, "frameRate", LessThanOrEqualsOperation, "30.5"), "30", false},
      {"beyond int as double", Limitation(PartScope, "size", LessThanOrEqualsOperation, "100"), "99999999999", true},
      {"beyond int fits", Limitation(PartScope, "size", GreaterThanOperation, "100"), "99999999999", false},
      {"text equals", Limitation(VideoScope, "codec", EqualsOperation, "H264", StringType), "h264", false},
      {"text equals", Limitation(VideoScope, "codec", EqualsOperation, "h264", StringType), "hevc", true},
  };
  // Some rows depend on the type chosen for the comparison. As doubles "4.10" equals "4.1", so the
  // level rule holds, where a text comparison would differ. 99999999999 is above the int maximum
  // of 2147483647 and must be compared as a double to be found greater than 100. Text equality
  // ignores case, so "h264" satisfies "H264".
  for (const auto& c : cases)
    EXPECT_EQ(c.applies, c.limitation->appliesTo(c.media)) << c.what << " " << c.media;

  // With hasValue off, the list takes the place of the single value. Under NotEquals it names the
  // values that are not allowed: "mpeg4" is in it, so the limitation applies, and "h264" is not,
  // so it doesn't.
  auto list = Limitation(VideoScope, "codec", NotEqualsOperation, "", StringType);
  list->hasValue = false;
  list->list = {"mpeg4", "msmpeg4"};
  EXPECT_TRUE(list->appliesTo("mpeg4"));
  EXPECT_FALSE(list->appliesTo("h264"));

  // Equals with a substring demands that the media value contain it. "aac-lc" contains "LC" once
  // case is ignored, so the rule holds; "he-aac" lacks it, so the limitation applies.
  auto substring = Limitation(AudioScope, "profile", EqualsOperation, "", StringType);
  substring->hasValue = false;
  substring->substring = "LC";
  EXPECT_FALSE(substring->appliesTo("aac-lc"));
  EXPECT_TRUE(substring->appliesTo("he-aac"));

  // A bound on a text falls back to a string comparison: logged and ignored.
  EXPECT_FALSE(Limitation(VideoScope, "bitrate", LessThanOrEqualsOperation, "8000", StringType)->appliesTo("9000"));
  // 9000 would break the bound as a number, but the limitation's own types allow only text,
  // whatever the media value looks like. An ordering has no text form here, so the result is false
  // and the log names the scope and attribute.
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "ProfileLimitation evaluation for video.bitrate fell back to "
                                                     "string for non-matched comparison. Limitation was ignored."));
  // The type test above classes "-1" as text only. The answer is false either way: as a number -1
  // is within 320, and as text the bound is ignored.
  EXPECT_FALSE(Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, "320")->appliesTo("-1"));
}

TEST(LimitationEvaluationTest, CoreRulesAndReasonTexts)
{
  // The arguments after the limitation are the media value, whether a transcode is being
  // evaluated, the title for the log and, optionally, the reason text. The reason shows the broken
  // relation, so a limit of <= 720 is reported as "1080 > 720".
  const ProfileLimitationPtr height = Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720");
  // A marker text rather than an empty string, so that a call which leaves the reason alone can be
  // told from one that clears it.
  std::string reason = "unchanged";
  EXPECT_TRUE(DoesLimitationApply(*height, "1080", false, "Heat", reason));
  EXPECT_EQ("video.height limitation applies: 1080 > 720", reason);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Heat - video.height limitation applies: 1080 > 720"));

  // The marker is set again because the call above overwrote it. Without a title the result is the
  // same, but no reason is written.
  reason = "unchanged";
  EXPECT_TRUE(DoesLimitationApply(*height, "1080", false, "", reason));
  EXPECT_EQ("unchanged", reason) << "no title: no text";
  EXPECT_FALSE(DoesLimitationApply(*height, "720", false, "Heat"));

  // Equals with a list means the value must be one of the entries. "vc1" is neither, so the
  // limitation applies, and the reason joins the entries with "|" and adds "[list]".
  auto list = Limitation(VideoScope, "codec", EqualsOperation, "", StringType);
  list->hasValue = false;
  list->list = {"h264", "hevc"};
  EXPECT_TRUE(DoesLimitationApply(*list, "vc1", false, "Heat", reason));
  EXPECT_EQ("video.codec limitation applies: vc1 != h264|hevc [list]", reason);
  // The opposite case: NotEquals with a substring forbids values that contain it. "mp4v2" contains
  // "mp4", so the reason shows "==", the relation that was not allowed.
  auto substring = Limitation(PartScope, "container", NotEqualsOperation, "", StringType);
  substring->hasValue = false;
  substring->substring = "mp4";
  EXPECT_TRUE(DoesLimitationApply(*substring, "mp4v2", false, "Heat", reason));
  EXPECT_EQ("part.container limitation applies: mp4v2 == mp4 [substring]", reason);

  // Only while transcoding.
  const ProfileLimitationPtr transcodeOnly = Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720");
  // The same value, 1080 against 720, now gives a different answer depending only on the transcode
  // argument.
  transcodeOnly->onlyTranscodes = true;
  EXPECT_FALSE(DoesLimitationApply(*transcodeOnly, "1080", false, "Heat"));
  EXPECT_TRUE(DoesLimitationApply(*transcodeOnly, "1080", true, "Heat"));

  // Missing values apply only to required limitations, and leave the reason.
  reason = "unchanged";
  // An empty media value counts as missing, not as a value that breaks the bound, so an optional
  // limitation is skipped.
  EXPECT_FALSE(DoesLimitationApply(*height, "", false, "Heat", reason));
  const ProfileLimitationPtr required = Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "2");
  // Required turns a missing value into a failure. No comparison takes place, so there is no
  // relation to report: the reason keeps its marker and only a debug line records the lack.
  required->isRequired = true;
  EXPECT_TRUE(DoesLimitationApply(*required, "", false, "Heat", reason));
  EXPECT_EQ("unchanged", reason);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Heat: unable to obtain value for audio.channels"));

  // This overload looks the attribute up in a property container instead of being given the value.
  // A null container is accepted and, for an optional limitation such as height, gives false.
  PropertyContainer container;
  container.set("height", "1080");
  EXPECT_TRUE(DoesLimitationApply(*height, false, &container, "", reason));
  EXPECT_FALSE(DoesLimitationApply(*height, false, nullptr, "", reason));
  // The scope argument filters the list before anything is evaluated. Under VideoScope the
  // required audio limitation is skipped and height decides with 1080 > 720. Under SubtitleScope
  // no entry is left, so the result is false although the container has no channel count.
  EXPECT_TRUE(DoLimitationsApply({required, height}, VideoScope, false, &container, ""));
  EXPECT_FALSE(DoLimitationsApply({required, height}, SubtitleScope, false, &container, ""));
}

TEST(LimitationEvaluationTest, MediaInformationByScope)
{
  // Here the limitation's scope picks the object to read: a stream, the part, the media or a
  // synthetic value. The flag before the information is for transcoding and the one after it is
  // for quiet evaluation.
  const Movie movie;
  const MediaInformation info = movie.info();
  std::string reason;

  EXPECT_TRUE(DoesLimitationApply(*Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720"), false, info, false,
                                  reason));
  // The selected stream is within bounds; another stream of the part is not.
  const ProfileLimitationPtr every = Limitation(VideoScope, "height", LessThanOrEqualsOperation, "1080");
  // Without allStreams just the selected h264 stream is read, and 1080 is within 1080.
  EXPECT_FALSE(DoesLimitationApply(*every, false, info, false, reason));
  // With allStreams the unselected hevc stream counts as well. The reason has to quote its 2160,
  // which proves that the failing stream was reported and not the selected one.
  every->allStreams = true;
  EXPECT_TRUE(DoesLimitationApply(*every, false, info, false, reason));
  EXPECT_EQ("video.height limitation applies: 2160 > 1080", reason);

  // Quiet evaluation changes what is written, not the answer: 6 channels still break the limit of
  // 2.
  EXPECT_TRUE(DoesLimitationApply(*Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "2"), false, info, true,
                                  reason));
  // The part's container is "mkv", so demanding "mp4" applies. The media limitation after it reads
  // videoResolution from the media object, where 1080 is within bounds.
  auto container = Limitation(PartScope, "container", EqualsOperation, "mp4", StringType);
  EXPECT_TRUE(DoesLimitationApply(*container, false, info, false, reason));
  EXPECT_FALSE(DoesLimitationApply(*Limitation(MediaScope, "videoResolution", LessThanOrEqualsOperation, "1080"), false,
                                   info, false, reason));

  // No subtitle is selected: a required subtitle limitation applies, another does not.
  const ProfileLimitationPtr subtitle = Limitation(SubtitleScope, "codec", EqualsOperation, "srt", StringType);
  // A missing object is treated like a missing value, so isRequired alone decides between false
  // and true.
  EXPECT_FALSE(DoesLimitationApply(*subtitle, false, info, false, reason));
  subtitle->isRequired = true;
  EXPECT_TRUE(DoesLimitationApply(*subtitle, false, info, false, reason));

  // Synthetic values: the part's video stream count, and nothing else.
  EXPECT_TRUE(DoesLimitationApply(*Limitation(SyntheticScope, "VideoStreamCount", LessThanOrEqualsOperation, "1"), false,
                                  info, false, reason));
  // The part has two video streams, so the limit of 1 above applies and the limit of 2 does not.
  // The two names differ in the case of their first letter, and both must be recognised.
  EXPECT_FALSE(DoesLimitationApply(*Limitation(SyntheticScope, "videoStreamCount", LessThanOrEqualsOperation, "2"), false,
                                   info, false, reason));
  // The part does have one audio stream, which would break a limit of 0 if it were counted. False
  // shows that this name yields no value and is handled as missing.
  EXPECT_FALSE(DoesLimitationApply(*Limitation(SyntheticScope, "audioStreamCount", LessThanOrEqualsOperation, "0"), false,
                                   info, false, reason));
  // With every pointer null there is no part whose streams could be counted. Evaluation must cope
  // with that and return false.
  const MediaInformation partless(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(DoesLimitationApply(*Limitation(SyntheticScope, "videoStreamCount", LessThanOrEqualsOperation, "0"), false,
                                   partless, false, reason));
  // A combination of scopes names no object.
  EXPECT_FALSE(DoesLimitationApply(
      *Limitation(static_cast<LimitationScope>(VideoScope | AudioScope), "height", LessThanOrEqualsOperation, "1"), false,
      info, false, reason));
}

TEST(LimitationEvaluationTest, LimitationReasons)
{
  const Movie movie;
  const MediaInformation info = movie.info();
  // The order of the list matters, as the first limitation that applies supplies the reason.
  // Height <= 2160 holds, channels <= 2 fails with 6, and height <= 480 fails with 1080 but comes
  // last.
  const ProfileLimitationPtr channels = Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "2");
  channels->limitReason = MediaDecisionCode::TranscodeClientProfileDisallows;
  const ProfileLimitationList list = {Limitation(VideoScope, "height", LessThanOrEqualsOperation, "2160"), channels,
                                      Limitation(VideoScope, "height", LessThanOrEqualsOperation, "480")};

  // Channels is reached first, so its own limitReason becomes the code and its text is placed in
  // the message.
  MediaDecisionReason reason = GetLimitationReason(list, AllScopes, false, info, false);
  EXPECT_EQ(MediaDecisionCode::TranscodeClientProfileDisallows, reason.code);
  EXPECT_EQ("This app cannot play this item. The reason is: audio.channels limitation applies: 6 > 2.",
            reason.toDebugString());
  // Restricting the scope to video skips channels. The last entry then decides, and its code is
  // the one it has without a limitReason being set in this test.
  reason = GetLimitationReason(list, VideoScope, false, info, false);
  EXPECT_EQ(MediaDecisionCode::DPClientProfileDisallows, reason.code);
  EXPECT_EQ("This app cannot play this item. The reason is: video.height limitation applies: 1080 > 480.",
            reason.toDebugString());
  // The code survives quiet evaluation, but the text is not built, which leaves the sentence with
  // an empty reason.
  reason = GetLimitationReason(list, AllScopes, false, info, true);
  EXPECT_EQ(MediaDecisionCode::TranscodeClientProfileDisallows, reason.code);
  EXPECT_EQ("This app cannot play this item. The reason is: .", reason.toDebugString()) << "quiet: no text";
  // No entry has this scope, so nothing applies: the code is None and the message is empty.
  reason = GetLimitationReason(list, SubtitleScope, false, info, false);
  EXPECT_EQ(MediaDecisionCode::None, reason.code);
  EXPECT_EQ("", reason.toDebugString());

  EXPECT_TRUE(DoLimitationsApply(list, AudioScope, false, info, true));
  EXPECT_FALSE(DoLimitationsApply(list, PartScope, false, info, true));
}

TEST(LimitationEvaluationTest, QuietEvaluationWritesNoDebugLine)
{
  Movie movie;
  // A title of its own keeps this test apart from lines about "Heat" that may be in the log queue.
  movie.item->set("title", "Quiet Title");
  const ProfileLimitationList list = {Limitation(VideoScope, "height", LessThanOrEqualsOperation, "480")};
  // The quiet call and the scan must come before the normal call below, which does write the title
  // and would make the scan fail.
  EXPECT_TRUE(DoLimitationsApply(list, AllScopes, false, movie.info(), true));
  for (const std::string& line : zarn_test::QueuedLogLines())
    EXPECT_EQ(std::string::npos, line.find("Quiet Title")) << line;
  EXPECT_TRUE(DoLimitationsApply(list, AllScopes, false, movie.info(), false));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_DEBUG, "Quiet Title - video.height limitation applies"));
}

TEST(LimitationEvaluationTest, TranscodeAndDlnaProfileChoice)
{
  const Movie movie;
  const MediaInformation info = movie.info();

  // A profile is chosen when protocol, context and limitations all fit, and the first fit in list
  // order wins. This one matches "hls" but is ruled out by 1080 > 720.
  auto small = std::make_shared<TranscodeAudioVideoProfile>();
  small->protocol = "hls";
  small->limitationProfile.limitations = {Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720")};
  auto any = std::make_shared<TranscodeAudioVideoProfile>();
  // "*" stands for any protocol, so this profile is the fallback for "hls" once the others have
  // been ruled out.
  any->protocol = "*";
  auto staticOnly = std::make_shared<TranscodeAudioVideoProfile>();
  staticOnly->protocol = "hls";
  staticOnly->context = TranscodeContextStatic;
  ClientProfile profile;
  // For streaming, staticOnly fails on its context and small on its height, which leaves the
  // wildcard. The static request stops at staticOnly, the first entry.
  EXPECT_EQ(any, profile.getTranscodeAudioVideoProfile(TranscodeContextStreaming, "hls", info, {staticOnly, small, any}));
  EXPECT_EQ(staticOnly,
            profile.getTranscodeAudioVideoProfile(TranscodeContextStatic, "hls", info, {staticOnly, small, any}));
  // With no fitting profile the result is null rather than the nearest match.
  EXPECT_EQ(nullptr, profile.getTranscodeAudioVideoProfile(TranscodeContextStreaming, "hls", info, {small}));
  // onlyTranscodes limitations count: the choice is made for a transcode.
  small->limitationProfile.limitations[0]->onlyTranscodes = true;
  EXPECT_EQ(nullptr, profile.getTranscodeAudioVideoProfile(TranscodeContextAll, "hls", info, {small}));

  // Both codecs are wildcards, so the container alone rules this profile out: the part is "mkv".
  auto mp4 = std::make_shared<DlnaMediaProfile>();
  mp4->container = "mp4";
  mp4->videoCodec = "*";
  mp4->audioCodec = "*";
  // Container and video codec fit here, but the audio is "dca" and not "aac".
  auto mkvAac = std::make_shared<DlnaMediaProfile>();
  mkvAac->container = "mkv";
  mkvAac->videoCodec = "h264";
  mkvAac->audioCodec = "aac";
  // All three names fit, so the height limitation has to be evaluated to reject this one.
  auto mkvSmall = std::make_shared<DlnaMediaProfile>();
  mkvSmall->container = "mkv";
  mkvSmall->videoCodec = "h264";
  mkvSmall->audioCodec = "*";
  mkvSmall->limitations = {Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720")};
  auto mkvAny = std::make_shared<DlnaMediaProfile>();
  mkvAny->container = "*";
  mkvAny->videoCodec = "h264";
  mkvAny->audioCodec = "dca";
  // The match is the last entry, so each earlier profile must fail for its own reason: container,
  // audio codec, then limitation. The second call drops the match and must give null.
  EXPECT_EQ(mkvAny, GetDlnaMediaProfile({mp4, mkvAac, mkvSmall, mkvAny}, false, info));
  EXPECT_EQ(nullptr, GetDlnaMediaProfile({mp4, mkvAac, mkvSmall}, false, info));
}
