// Client profiles read from XML: every section of the format, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientProfile/ClientProfileReader.h"
#include "tests/support/TestSupport.h"

namespace
{
// ReadsEverySection reads this document as text, and HostileDocuments reads it from a file. The
// assertions pick limitations, fields and profiles by position and compare literal values, so
// adding, moving or changing an element here means changing them too, above all the expected
// capability string. An XML declaration has to be the first characters of a document, so the raw
// string opens with it directly and not with a line break.
const char* const kLivingRoomTv = R"(<?xml version="1.0" encoding="utf-8"?>
<Client name="Living room TV" flags="5" timelineBufferOffset="-3" randomAccessDataModel="limited"
        albumArtPN="JPEG_TN" iconResolution="120x120" albumArtResolution="160:160" redirect="Generic">
  <Identification>
    <Header name="User-Agent" substring="LivingRoomTV"/>
    <DeviceDescription type="urn:schemas-upnp-org:device:MediaRenderer:1">
      <Field name="modelName" regex="^TV-[0-9]+"/>
      <Field name="manufacturer" substring="Acme"/>
    </DeviceDescription>
  </Identification>
  <DeviceDescription friendlyName="Media" modelNumber=""/>
  <ProtocolInfo source="http-get:*:video/mp4:*"/>
  <ConsiderProfile name="Generic"/>
  <DirectPlayProfiles>
    <VideoProfile protocol="http" container="mp4,mkv" codec="h264,hevc" audioCodec="aac,ac3" subtitleCodec="srt"/>
    <MusicProfile protocol="http" container="mp3,flac" codec="mp3,flac"/>
    <PhotoProfile container="jpeg,png"/>
    <SubtitleProfile protocol="http" container="srt" codec="srt"/>
  </DirectPlayProfiles>
  <TranscodeProfiles>
    <VideoProfile id="hls-video" context="streaming" protocol="hls" container="mpegts" codec="h264" audioCodec="aac"
                  subtitleSize="120" jpegChromaSubsampling="4:4:4" videoParameterConfigChange="1">
      <Limitation scope="video" name="height" operator="lessThanOrEquals" value="1080" onlyTranscodes="1"/>
    </VideoProfile>
    <MusicProfile protocol="http" context="streaming,static" container="mp3" codec="mp3"/>
    <PhotoProfile protocol="http" container="jpeg"/>
  </TranscodeProfiles>
  <TranscodeTargets>
    <VideoTarget protocol="hls" context="all">
      <VideoCodec name="h264"><Limitation scope="video" name="level" operator="lessThanOrEquals" value="41"/></VideoCodec>
      <AudioCodec name="aac"/>
    </VideoTarget>
    <MusicTarget protocol="http"><AudioCodec name="mp3"/></MusicTarget>
  </TranscodeTargets>
  <CodecProfiles>
    <VideoCodec name="h264">
      <Limitation scope="video" name="height" operator="lessThanOrEquals" value="1080"/>
      <Limitation scope="video" name="level" operator="lessThan" value="42"/>
      <Limitation scope="video" name="bitDepth" operator="equals" value="8" required="1"/>
      <Limitation scope="video" name="profile" operator="equals" list="main|high|constrained baseline"/>
    </VideoCodec>
    <VideoAudioCodec name="aac">
      <Limitation scope="audio" name="channels" operator="lessThanOrEquals" value="2" reason="4005"/>
    </VideoAudioCodec>
    <VideoAudioCodec name="ac3">
      <Limitation scope="audio" name="channels" operator="lessThanOrEquals" value="6"/>
      <Limitation scope="audio" name="bitrate" operator="lessThanOrEquals" value="640" types="integer"/>
    </VideoAudioCodec>
    <MusicCodec name="*"><Limitation scope="audio" name="samplingRate" operator="lessThanOrEquals" value="48000"/></MusicCodec>
    <SubtitleCodec name="srt"/>
  </CodecProfiles>
  <ContainerProfiles>
    <VideoContainer name="mkv">
      <Limitation scope="synthetic" name="videoStreamCount" operator="lessThanOrEquals" value="1"/>
      <Limitation scope="video" name="codec" operator="notEquals" substring="mpeg4" allStreams="1"/>
    </VideoContainer>
    <MusicContainer name="flac"/>
    <PhotoContainer name="png"><Limitation scope="media" name="width" operator="lessThanOrEquals" value="4096"/></PhotoContainer>
  </ContainerProfiles>
  <ProtocolProfiles>
    <Protocol name="hls"><Limitation scope="part" name="bitrate" operator="lessThanOrEquals" value="20000"/></Protocol>
  </ProtocolProfiles>
  <DlnaMediaProfiles>
    <VideoProfile container="mp4" videoCodec="h264" audioCodec="aac" mimeType="video/mp4" extension="mp4"
                  pn="AVC_MP4_MP_HD_720p_AAC|AVC_MP4_HP_HD_AAC">
      <Limitation scope="video" name="height" operator="lessThanOrEquals" value="720"/>
    </VideoProfile>
    <MusicProfile container="mp3" mimeType="audio/mpeg"/>
    <PhotoProfile container="jpeg" pn="JPEG_LRG"/>
  </DlnaMediaProfiles>
</Client>
)";

// Reads XML text under the fixed source name test.xml, which the expected log line in
// FaultsGiveAnEmptyProfileAndNameTheFault repeats. Tests that read more than once clear the vector
// or use a new one, so that a count or a first entry belongs to a single read.
ClientProfilePtr Read(const std::string& xml, std::vector<std::string>& errors)
{
  return ClientProfileReader::Read(xml, "test.xml", &errors);
}

// Samples the name and four lists instead of comparing the whole profile; a filled redirect, say,
// would still count as empty. The documents that LimitationRules builds carry the name x, so there
// this check shows that the good parts of a faulty document are dropped along with the bad one.
bool IsEmpty(const ClientProfile& profile)
{
  return profile.name.empty() && profile.directPlayVideoProfiles.empty() && profile.videoCodecProfiles.empty() &&
         profile.transcodeVideoProfiles.empty() && profile.identificationHeaders.empty();
}
} // namespace

// Follows the document roughly from top to bottom. ASSERT stands before many of the accesses by
// index or pointer, because EXPECT would carry on into a missing element; plain values use EXPECT,
// so that one wrong value does not hide the others.
TEST(ClientProfileReaderTest, ReadsEverySection)
{
  std::vector<std::string> errors;
  const ClientProfilePtr p = Read(kLivingRoomTv, errors);
  ASSERT_TRUE(p);
  // The streamed text is evaluated only when the check fails, that is when there is at least one
  // error, so front() is not called on an empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();

  EXPECT_EQ("Living room TV", p->name);
  EXPECT_EQ("Generic", p->redirect);
  EXPECT_EQ(5u, p->flags);
  // Unlike flags, this number may be negative.
  EXPECT_EQ(-3, p->timelineBufferOffset);
  EXPECT_EQ(RandomAccessDataModel_Limited, p->randomAccessDataModel);
  EXPECT_EQ("JPEG_TN", p->albumArtPN);
  // The two sizes are written with different separators, 120x120 and 160:160, and both are read as
  // width and height.
  EXPECT_EQ(MediaResolution(120, 120), p->iconResolution);
  EXPECT_EQ(MediaResolution(160, 160), p->albumArtResolution);

  ASSERT_EQ(1u, p->identificationHeaders.size());
  EXPECT_EQ("User-Agent", p->identificationHeaders[0]->name);
  // The substring LivingRoomTV is found in the middle of a longer header value; it need not be the
  // whole of it.
  EXPECT_TRUE(p->identificationHeaders[0]->match("Mozilla LivingRoomTV/2"));
  ASSERT_EQ(1u, p->identificationDeviceDescriptions.size());
  const auto& description = *p->identificationDeviceDescriptions[0];
  EXPECT_EQ("urn:schemas-upnp-org:device:MediaRenderer:1", description.type);
  ASSERT_EQ(2u, description.fields.size());
  EXPECT_EQ(DeviceDescriptionModelName, description.fields[0]->field);
  // The expression ^TV-[0-9]+ takes TV-55. With a letter in front, XTV-55 fails on the anchor
  // alone, since the rest of the expression would still be found further on.
  EXPECT_TRUE(description.fields[0]->match("TV-55"));
  EXPECT_FALSE(description.fields[0]->match("XTV-55"));
  EXPECT_EQ(DeviceDescriptionManufacturer, description.fields[1]->field);

  ASSERT_TRUE(p->deviceDescription);
  // The has flags tell an attribute that was given from one left out, which the text alone cannot
  // do: modelNumber="" sets its flag, while modelName does not occur in the element and leaves its
  // flag false.
  EXPECT_TRUE(p->deviceDescription->hasFriendlyName);
  EXPECT_EQ("Media", p->deviceDescription->friendlyName);
  EXPECT_TRUE(p->deviceDescription->hasModelNumber) << "given, even empty";
  EXPECT_FALSE(p->deviceDescription->hasModelName);
  EXPECT_EQ("http-get:*:video/mp4:*", p->protocolInfo.source);
  EXPECT_EQ(std::vector<std::string>{"Generic"}, p->considerProfiles);

  // Takes the last entry of the container, codec, audio and subtitle lists, so it holds only if
  // the attributes are split at their commas. The next check changes the container to avi, which
  // is not listed, and keeps codecs that are.
  EXPECT_TRUE(p->hasDirectPlayVideoProfile("http", "mkv", "hevc", "ac3", "srt"));
  EXPECT_FALSE(p->hasDirectPlayVideoProfile("http", "avi", "h264", "aac", ""));
  EXPECT_TRUE(p->hasDirectPlayMusicProfile("http", "flac", "flac"));
  // The photo profile in the document has no protocol and is accepted, whereas a direct-play
  // VideoProfile without one is a fault, as the table of faults below shows.
  EXPECT_TRUE(p->hasDirectPlayPhotoProfile("png"));
  EXPECT_TRUE(p->hasDirectPlaySubtitleProfile("http", "srt", "srt"));

  ASSERT_EQ(1u, p->transcodeVideoProfiles.size());
  const TranscodeAudioVideoProfile& hls = *p->transcodeVideoProfiles[0];
  EXPECT_EQ("hls-video", hls.id);
  EXPECT_EQ(TranscodeContextStreaming, hls.context);
  EXPECT_EQ("hls", hls.protocol);
  // The container, codec and audioCodec attributes land in three separate lists of the nested
  // collection, even when they hold a single name.
  EXPECT_EQ(std::vector<std::string>{"mpegts"}, hls.profiles.containers);
  EXPECT_EQ(std::vector<std::string>{"h264"}, hls.profiles.videoCodecs);
  EXPECT_EQ(std::vector<std::string>{"aac"}, hls.profiles.audioCodecs);
  EXPECT_EQ(120, hls.subtitleSize);
  EXPECT_EQ(ChromaSubsampling_444, hls.jpegChromaSubsampling);
  // Given as 1 in the document, while videoParameterResolutionChange is left out and so stays
  // false.
  EXPECT_TRUE(hls.videoParameterConfigChange);
  EXPECT_FALSE(hls.videoParameterResolutionChange);
  // A Limitation nested in a transcode profile belongs to that profile and is not added to the
  // codec profiles, where h264 has its own four.
  ASSERT_EQ(1u, hls.limitationProfile.limitations.size());
  EXPECT_TRUE(hls.limitationProfile.limitations[0]->onlyTranscodes);
  ASSERT_EQ(1u, p->transcodeMusicProfiles.size());
  // The attribute streaming,static sets one bit for each name, so the context is the two values
  // joined with a bitwise or.
  EXPECT_EQ(TranscodeContextStreaming | TranscodeContextStatic, p->transcodeMusicProfiles[0]->context);
  // A music profile has a single codec attribute, and its names go to the audio codecs.
  EXPECT_EQ(std::vector<std::string>{"mp3"}, p->transcodeMusicProfiles[0]->profiles.audioCodecs);
  EXPECT_EQ(1u, p->transcodePhotoProfiles.size());

  // The target was declared with the context all, and asking for static alone still finds it,
  // because a lookup needs matching context bits and not an equal context.
  const TranscodeTargetProfilePtr target = p->getVideoTranscodeTargetProfile(TranscodeContextStatic, "hls");
  ASSERT_TRUE(target);
  EXPECT_EQ(1u, target->videoCodecProfiles.count("h264"));
  EXPECT_EQ(1u, target->audioCodecProfiles.count("aac"));
  // This target gives no context at all and is found for streaming, so leaving the attribute out
  // does not shut that context out.
  EXPECT_TRUE(p->getMusicTranscodeTargetProfile(TranscodeContextStreaming, "http"));

  const CodecProfilePtr h264 = GetCodecProfile(p->videoCodecProfiles, "h264");
  ASSERT_TRUE(h264);
  // Limitations keep the order of the document, which the indexes below rely on: height, level,
  // bitDepth, profile.
  ASSERT_EQ(4u, h264->limitations.size());
  const ProfileLimitation& height = *h264->limitations[0];
  EXPECT_EQ(VideoScope, height.scope);
  EXPECT_EQ("height", height.attribute);
  EXPECT_EQ(LessThanOrEqualsOperation, height.operation);
  EXPECT_EQ("1080", height.value);
  EXPECT_TRUE(height.hasValue);
  // The document gives no types attribute here, so the reader derives the types from the text of
  // the value. The list further down yields StringType alone, and the ac3 bitrate is held to
  // IntegerType by its types attribute, although 640 would read as a number in other ways too.
  EXPECT_EQ(7, height.valueTypes) << "what the value admits";
  // No reason attribute was given, so this is the default, the same one that a fresh
  // ProfileLimitation has. The aac limitation below replaces it through reason="4005".
  EXPECT_EQ(MediaDecisionCode::DPClientProfileDisallows, height.limitReason);
  EXPECT_TRUE(h264->limitations[2]->isRequired);
  // Lists are split at the bar and not at spaces, so "constrained baseline" stays one entry. A
  // limitation with a list has no value, hence hasValue is false.
  const ProfileLimitation& profileList = *h264->limitations[3];
  EXPECT_EQ((std::vector<std::string>{"main", "high", "constrained baseline"}), profileList.list);
  EXPECT_EQ(StringType, profileList.valueTypes);
  EXPECT_FALSE(profileList.hasValue);
  // The at() calls here ask for the exact key and throw when it is absent, which fails the test,
  // whereas GetCodecProfile may fall back to the wildcard entry.
  EXPECT_EQ(MediaDecisionCode::TranscodeClientProfileDisallows,
            p->videoAudioCodecProfiles.at("aac")->limitations[0]->limitReason);
  EXPECT_EQ(IntegerType, p->videoAudioCodecProfiles.at("ac3")->limitations[1]->valueTypes);
  EXPECT_TRUE(GetCodecProfile(p->musicCodecProfiles, "flac")) << "through \"*\"";
  // A codec without a Limitation is still entered in the map; its presence alone says something
  // about the client.
  EXPECT_TRUE(p->subtitleCodecProfiles.at("srt")->limitations.empty());

  const ContainerProfilePtr mkv = GetContainerProfile(p->videoContainerProfiles, "mkv");
  ASSERT_TRUE(mkv);
  EXPECT_EQ(SyntheticScope, mkv->limitations[0]->scope);
  // A limitation made from a substring keeps the text in its own member, beside value and list.
  EXPECT_EQ("mpeg4", mkv->limitations[1]->substring);
  EXPECT_TRUE(mkv->limitations[1]->allStreams);
  EXPECT_TRUE(GetContainerProfile(p->musicContainerProfiles, "flac"));
  EXPECT_EQ(MediaScope, p->photoContainerProfiles.at("png")->limitations[0]->scope);
  EXPECT_EQ(PartScope, GetProtocolProfile(p->protocolProfiles, "hls")->limitations[0]->scope);

  ASSERT_EQ(1u, p->videoDlnaMediaProfiles.size());
  const DlnaMediaProfile& dlna = *p->videoDlnaMediaProfiles[0];
  EXPECT_EQ("video/mp4", dlna.mimeType);
  EXPECT_EQ("mp4", dlna.extension);
  EXPECT_TRUE(dlna.hasPns);
  // The pn attribute is split at the bar like a limitation list. The music profile below has no
  // pn, so hasPns is false there.
  EXPECT_EQ((std::vector<std::string>{"AVC_MP4_MP_HD_720p_AAC", "AVC_MP4_HP_HD_AAC"}), dlna.pns);
  EXPECT_EQ(1u, dlna.limitations.size());
  ASSERT_EQ(1u, p->musicDlnaMediaProfiles.size());
  // The music profile names no video codec, and the reader fills in the wildcard instead of
  // leaving the text empty.
  EXPECT_EQ("*", p->musicDlnaMediaProfiles[0]->videoCodec);
  EXPECT_FALSE(p->musicDlnaMediaProfiles[0]->hasPns);
  EXPECT_EQ(1u, p->photoDlnaMediaProfiles.size());

  // Traced from the codec profiles: h264 gives profile:high out of its list of three,
  // resolution:1080 from the height, and level:42, the bound as written although the operator is
  // lessThan. Its bitDepth does not appear. Decoders and their parts have a fixed order that is
  // not the document's: for ac3 the bitrate comes before the channels, though the document lists
  // channels first. The music and subtitle codecs add nothing.
  EXPECT_EQ("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:1080&level:42};"
            "audioDecoders=aac{channels:2},ac3{bitrate:640&channels:6}",
            p->getCapabilityString());
}

// A fault anywhere in a document must cost the whole profile: the caller gets a profile object
// that is empty, not a null pointer and not the parts that could be read. The fault has to reach
// both the error list and the log.
TEST(ClientProfileReaderTest, FaultsGiveAnEmptyProfileAndNameTheFault)
{
  // The number cases sit at the edges of their ranges: 4294967296 is one more than the largest
  // value of flags, -1 must be refused and not wrap around, and a subtitleSize of 0 is one below
  // its lowest value. Notation counts as well, so 1e3 is no whole number even though it equals
  // 1000.
  const struct
  {
    const char* xml;
    // A part of the expected message, looked for in the first error only, so a case may leave out
    // the element name or the end of the text.
    const char* error;
  } cases[] = {
      {"", "not an XML document"},
      {"<Client name=\"x\"", "not an XML document"},
      {"<Profile/>", "the root element is not \"Client\""},
      {"<Client colour=\"red\"/>", "<Client>: unknown attribute \"colour\"; left out"},
      {"<Client flags=\"4294967296\"/>", "\"flags\" must be a whole number from 0 to 4294967295"},
      {"<Client flags=\"-1\"/>", "\"flags\" must be a whole number"},
      {"<Client timelineBufferOffset=\"1e3\"/>", "\"timelineBufferOffset\" must be a whole number"},
      {"<Client iconResolution=\"120\"/>", "\"iconResolution\" must be a size such as 1920x1080"},
      {"<Client randomAccessDataModel=\"partial\"/>", "randomAccessDataModel must be full or limited"},
      {"<Client><Settings/></Client>", "<Settings>: not a section of a client profile"},
      {"<Client><DirectPlayProfiles><VideoProfile container=\"mp4\" codec=\"h264\"/></DirectPlayProfiles></Client>",
       "<VideoProfile>: the attribute \"protocol\" is missing"},
      {"<Client><DirectPlayProfiles><AudioProfile/></DirectPlayProfiles></Client>", "not a direct-play profile"},
      {"<Client><CodecProfiles><VideoCodec name=\"h264\"/><VideoCodec name=\"h264\"/></CodecProfiles></Client>",
       "a second profile of the name \"h264\""},
      {"<Client><CodecProfiles><VideoCodec/></CodecProfiles></Client>", "the attribute \"name\" is missing"},
      {"<Client><CodecProfiles><VideoCodec name=\"h264\"><Limit/></VideoCodec></CodecProfiles></Client>",
       "<Limit>: not a Limitation"},
      {"<Client><Identification><Header name=\"User-Agent\" regex=\"([a-z\"/></Identification></Client>",
       "does not compile"},
      {"<Client><Identification><Header name=\"User-Agent\"/></Identification></Client>",
       "give either a substring or a regex"},
      {"<Client><Identification><Header name=\"User-Agent\" substring=\"a\" regex=\"b\"/></Identification></Client>",
       "give either a substring or a regex"},
      {"<Client><Identification><DeviceDescription><Field name=\"colour\" substring=\"x\"/></DeviceDescription>"
       "</Identification></Client>",
       "unknown device description field \"colour\""},
      {"<Client><TranscodeProfiles><VideoProfile protocol=\"hls\" container=\"ts\" codec=\"h264\" "
       "context=\"live\"/></TranscodeProfiles></Client>",
       "unknown context \"live\""},
      {"<Client><TranscodeProfiles><VideoProfile protocol=\"hls\" container=\"ts\" codec=\"h264\" "
       "subtitleSize=\"0\"/></TranscodeProfiles></Client>",
       "\"subtitleSize\" must be a whole number from 1 to 1000"},
      {"<Client><TranscodeProfiles><PhotoProfile protocol=\"http\" container=\"jpeg\" "
       "jpegChromaSubsampling=\"4:2:1\"/></TranscodeProfiles></Client>",
       "unknown chroma subsampling \"4:2:1\""},
  };
  for (const auto& c : cases)
  {
    // A new vector for each case, so that front() below is the error of this document.
    std::vector<std::string> errors;
    const ClientProfilePtr profile = Read(c.xml, errors);
    // A failed ASSERT leaves the whole test function, so the remaining cases do not run; the
    // streamed XML tells which case it was.
    ASSERT_TRUE(profile) << c.xml;
    EXPECT_TRUE(IsEmpty(*profile)) << c.xml;
    ASSERT_FALSE(errors.empty()) << c.xml;
    EXPECT_NE(std::string::npos, errors.front().find(c.error)) << c.xml << "\n  gave: " << errors.front();
    // The log is checked against the complete first error, with the reader's name and the source
    // name in front, and not just against the fragment from the table.
    EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "ClientProfileReader: test.xml: " + errors.front()))
        << c.xml;
    // The empty profile still yields a usable capability string: the protocols part stays, and the
    // parts for video and audio decoders are gone.
    EXPECT_EQ("protocols=http-streaming-video", profile->getCapabilityString()) << c.xml;
  }
}

TEST(ClientProfileReaderTest, LimitationRules)
{
  // Wraps the attributes in the smallest document that holds a codec limitation. The name x makes
  // the outcome visible: it survives when the limitation is read and is gone when it is refused.
  const auto limitation = [](const std::string& attributes) {
    return "<Client name=\"x\"><CodecProfiles><VideoCodec name=\"h264\"><Limitation " + attributes +
           "/></VideoCodec></CodecProfiles></Client>";
  };
  // Some cases need their numbers. 99999999999 is above 2147483647, the largest 32-bit int, and
  // 1e400 is beyond the largest double, about 1.8e308. A reason of 2001 is outside 3000 to 4999,
  // while 3999 and 3002 are inside and still refused, as no decision code has those values. 4k
  // does not read as a number, so it is text, and text has no order for lessThan; the value 10
  // with types="string" fails the same way. The list "||" splits into nothing but empty entries.
  const struct
  {
    // This is XML source, so a character such as < must be escaped. The operator written as &lt;=
    // reaches the reader as <=, and the expected error shows it in that form.
    const char* attributes;
    const char* error; // "" when the limitation is read
  } cases[] = {
      {"scope=\"video\" name=\"height\" operator=\"lessThan\" value=\"1080\"", ""},
      {"scope=\"video\" name=\"frameRate\" operator=\"lessThan\" value=\"30.5\"", ""},
      {"scope=\"video\" name=\"codec\" operator=\"equals\" value=\"h264\"", ""},
      {"scope=\"video\" name=\"codec\" operator=\"notEquals\" list=\"mpeg4|msmpeg4v3\"", ""},
      {"scope=\"video\" name=\"level\" operator=\"equals\" value=\"41\" types=\"string,double\"", ""},
      {"scope=\"audio\" name=\"bitrate\" operator=\"lessThanOrEquals\" value=\"320\" reason=\"3001\"", ""},
      {"scope=\"all\" name=\"height\" operator=\"lessThan\" value=\"1\"", "unknown scope \"all\""},
      {"scope=\"Video\" name=\"height\" operator=\"lessThan\" value=\"1\"", "unknown scope \"Video\""},
      {"scope=\"video\" name=\"height\" operator=\"lessThanAll\" value=\"1\"", "unknown operator \"lessThanAll\""},
      {"scope=\"video\" name=\"height\" operator=\"&lt;=\" value=\"1\"", "unknown operator \"<=\""},
      {"scope=\"video\" operator=\"lessThan\" value=\"1\"", "the attribute \"name\" is missing"},
      {"scope=\"video\" name=\"height\" value=\"1\"", "the attribute \"operator\" is missing"},
      {"scope=\"video\" name=\"height\" operator=\"lessThan\"", "give exactly one of value, substring and list"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" list=\"1|2\"", "give exactly one of value"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"\"", "the attribute \"value\" is empty"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" list=\"||\"", "an empty list"},
      {"scope=\"part\" name=\"size\" operator=\"lessThan\" value=\"99999999999\"",
       "the value \"99999999999\" is not a whole number within the range of int"},
      {"scope=\"part\" name=\"size\" operator=\"lessThan\" value=\"1e400\" types=\"double\"",
       "the value \"1e400\" is not a finite number"},
      {"scope=\"part\" name=\"size\" operator=\"lessThan\" value=\"inf\" types=\"double\"",
       "the value \"inf\" is not a finite number"},
      {"scope=\"video\" name=\"height\" operator=\"lessThan\" value=\"4k\"", "texts compare only with equals"},
      {"scope=\"video\" name=\"height\" operator=\"lessThan\" value=\"10\" types=\"string\"",
       "texts compare only with equals"},
      {"scope=\"video\" name=\"codec\" operator=\"equals\" substring=\"h26\" types=\"integer\"",
       "numbers are compared with a value"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" types=\"float\"",
       "unknown comparison type \"float\""},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" required=\"yes\"",
       "\"required\" must be 0 or 1, not \"yes\""},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" reason=\"2001\"",
       "\"reason\" must be a whole number from 3000 to 4999"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" reason=\"3999\"", "no decision code 3999"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" reason=\"3002\"", "no decision code 3002"},
      {"scope=\"video\" name=\"h\" operator=\"equals\" value=\"1\" strict=\"1\"", "unknown attribute \"strict\""},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> errors;
    const ClientProfilePtr profile = Read(limitation(c.attributes), errors);
    if (*c.error == '\0')
    {
      EXPECT_TRUE(errors.empty()) << c.attributes << ": " << (errors.empty() ? "" : errors.front());
      EXPECT_EQ("x", profile->name) << c.attributes;
      // The checks below are for refused limitations and would fail for one that was read.
      continue;
    }
    EXPECT_TRUE(IsEmpty(*profile)) << c.attributes;
    // Exactly one error: a refused limitation must not set off further messages, for instance
    // about the codec that holds it.
    ASSERT_EQ(1u, errors.size()) << c.attributes;
    EXPECT_NE(std::string::npos, errors.front().find(c.error)) << c.attributes << "\n  gave: " << errors.front();
  }
}

// Reading goes on after a fault, so that somebody who writes a profile sees the faults of a
// document in one go. Here they are an attribute of the root, an unknown section, a limitation
// three levels down and another unknown section.
TEST(ClientProfileReaderTest, EveryFaultOfADocumentIsReported)
{
  std::vector<std::string> errors;
  // The returned profile is left aside, because this test is about the error list.
  Read("<Client flags=\"x\"><Colour/><CodecProfiles><VideoCodec name=\"h264\">"
       "<Limitation scope=\"nowhere\" name=\"h\" operator=\"equals\" value=\"1\"/></VideoCodec></CodecProfiles>"
       "<Size/></Client>",
       errors);
  // The errors follow the document from top to bottom, with the nested limitation between the two
  // unknown sections. The count is asserted first because the lines below index up to 3.
  ASSERT_EQ(4u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("<Client>"));
  EXPECT_NE(std::string::npos, errors[1].find("<Colour>"));
  EXPECT_NE(std::string::npos, errors[2].find("unknown scope \"nowhere\""));
  EXPECT_NE(std::string::npos, errors[3].find("<Size>"));
}

TEST(ClientProfileReaderTest, HostileDocuments)
{
  zarn_test::TempDir dir;
  // An external entity is never loaded into a value.
  dir.write("secret.txt", "SECRET");
  std::vector<std::string> errors;
  // The entity names a file that does exist, so its text would appear in the name if it were
  // loaded. Whether the document is refused or read with the entity left out does not matter to
  // the check.
  ClientProfilePtr profile = Read("<!DOCTYPE Client [<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") +
                                      "\">]><Client name=\"a&x;b\"/>",
                                  errors);
  EXPECT_EQ(std::string::npos, profile->name.find("SECRET"));

  // Files beyond the bound are refused before parsing; missing ones too.
  errors.clear();
  // The name alone has 5 * 1024 * 1024 = 5242880 characters, well over the bound of 4194304 bytes,
  // while the XML itself is well formed, so size is the one ground for refusing it.
  const std::string big = dir.write("big.xml", "<Client name=\"" + std::string(5 * 1024 * 1024, 'a') + "\"/>");
  profile = ClientProfileReader::ReadFile(big, &errors);
  EXPECT_TRUE(IsEmpty(*profile));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("larger than 4194304 bytes"));
  errors.clear();
  // file() only forms a path here; nothing has been written under that name, so opening it has to
  // fail.
  profile = ClientProfileReader::ReadFile(dir.file("missing.xml"), &errors);
  EXPECT_TRUE(IsEmpty(*profile));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("cannot be read"));

  // Too many elements: read up to the bound, then one error.
  std::string many = "<Client name=\"m\"><CodecProfiles>";
  // The <= makes one element more than the bound, not counting Client and CodecProfiles around
  // them. The names differ through the index, because a repeated name would be a fault of its own
  // and spoil the count of one error. At about 30 bytes each the text comes to some 3 MB, below
  // the bound on file size.
  for (size_t i = 0; i <= ClientProfileReader::kMaxElements; ++i)
    many += "<SubtitleCodec name=\"c" + std::to_string(i) + "\"/>";
  many += "</CodecProfiles></Client>";
  errors.clear();
  profile = Read(many, errors);
  // Elements read before the bound was reached are not kept either.
  EXPECT_TRUE(IsEmpty(*profile));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("more than 100000 elements"));

  // A good file reads the same as its text.
  errors.clear();
  // write() returns the path of the file, so the same constant goes through ReadFile here and
  // through Read in ReadsEverySection.
  profile = ClientProfileReader::ReadFile(dir.write("tv.xml", kLivingRoomTv), &errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ("Living room TV", profile->name);
}
