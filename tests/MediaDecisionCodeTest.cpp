// Decision codes, their default messages, and the reasons built on them.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <locale>
#include <string>

#include "HTTP/HttpRequest.h"
#include "MediaDecisionCode.h"
#include "MediaDecisionReason.h"
#include "tests/support/MessageCatalog.h"
#include "tests/support/TestSupport.h"

using Code = MediaDecisionCode;
using Reason = MediaDecisionReason;

// Each code is looked up through both overloads, one taking a locale and one taking a request, and
// both must give the same text. Codes without a message, such as 1500, -1 and the last number of
// each thousand listed here, give an empty string rather than an error.
TEST(MediaDecisionCodeTest, DefaultMessages)
{
  const struct
  {
    // A plain number and not the enumerator, so a renumbered enumerator can't change the table
    // along with it, and values such as 1500 and -1 can be listed.
    int code;
    const char* message;
  } cases[] = {
      {0, ""},
      {1000, "Direct play OK."},
      {1001, "Direct play not available; Conversion OK."},
      {1999, ""},
      {2000, "Neither direct play nor conversion is available."},
      {2001, "Not enough bandwidth for any playback of this item."},
      {2002, "Number of allowed streams has been reached. Stop a playback or ask admin for more permissions."},
      {2003, "File is unplayable."},
      {2004, "Streaming Session doesn't exist or timed out."},
      {2005, "Client stopped playback."},
      {2006, "Admin Terminated Playback."},
      {2007, "Not enough streaming slots available for this user."},
      {2999, ""},
      {3000, "This app does not allow this item to be direct played. Check your settings and try again."},
      {3001, "Not enough bandwidth for direct play of this item."},
      {3999, ""},
      {4000, "CPU is not powerful enough to convert this item."},
      {4001, "Not enough disk space to convert this item."},
      {4002, "Not enough CPU power to convert this item."},
      {4003, "Not enough memory to convert this item."},
      {4004, "Not enough bandwidth for requested quality."},
      {4005, "This app does not allow item to be converted for playback. Check your settings and try again."},
      {4006, "Conversion failed. The transcoder crashed or failed to start up."},
      {4007, "Conversion encoder or decoder not found."},
      {4999, ""},
      {1500, ""},
      {-1, ""},
  };
  // The request has no user; the lookup takes nothing from it here but the locale set next. The
  // classic locale carries no message catalogue, so the English source texts come back unchanged.
  HttpRequest req(nullptr);
  req.locale = std::locale::classic();
  int withMessage = 0;
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.message, Code::Get().getDecisionCodeString(c.code, std::locale::classic())) << c.code;
    EXPECT_EQ(c.message, Code::Get().getDecisionCodeString(c.code, req)) << c.code;
    // The comparison adds 1 for a row with a text and 0 for an empty one.
    withMessage += *c.message != '\0';
  }
  // Guards the table itself: 27 rows, of which 7 expect an empty text. Whoever adds or removes a
  // message row has to change this number too.
  EXPECT_EQ(20, withMessage);
  // Both calls must return the same object, so callers share one instance.
  EXPECT_EQ(&Code::Get(), &Code::Get());

  // Ties an enumerator to its number, which the table above can't do because it uses numbers only.
  EXPECT_EQ(4005, Code::TranscodeClientProfileDisallows);
}

// Runs the factories and checks the code and the full English text of what they build. Code and
// text are chosen separately: many reasons share code 3000 but differ in text, and
// GeneralBandwidthLimit changes its code with its arguments while its opening sentence stays the
// same.
TEST(MediaDecisionReasonTest, FactoriesCodesAndTexts)
{
  const std::string x = "X";
  // INT_MAX as the required bandwidth means that it isn't known. GeneralBandwidthLimit(INT_MAX,
  // 3000) gives code 3001 and says so in words, while (8000, 3000) gives 2001 and prints 8000kbps.
  // DPBandwdithLimit keeps 3001 in both cases and changes only its text.
  const struct
  {
    // Printed when a check fails. Codes can't identify a row, since many rows share one, and a
    // factory listed twice gets a suffix such as "unknown" or "empty".
    const char* name;
    // A function rather than a finished Reason, so that the factory runs inside the loop, just
    // before its own checks. The factories take different arguments, and wrapping each call gives
    // all rows the same type.
    std::function<Reason()> make;
    int code;
    // The complete text with the arguments filled in, so the position of each argument is checked
    // too. In DPNoMusicProfile("http", "ogg", "vorbis") they are protocol, container and codec;
    // swapping two of them would still give a readable sentence but would fail here.
    std::string text;
  } cases[] = {
      {"DefaultText 2003", [] { return Reason::ReasonWithDefaultText(Code::GeneralFileUnplayable); }, 2003,
       "File is unplayable."},
      {"DefaultText 1500", [] { return Reason::ReasonWithDefaultText(static_cast<Code::Enum>(1500)); }, 1500, ""},
      {"default", [] { return Reason(); }, 0, ""},
      {"ClientProfileLimitation",
       [] { return Reason::ReasonWithClientProfileLimitation(Code::DPClientProfileDisallows, "video.height > 720"); },
       3000, "This app cannot play this item. The reason is: video.height > 720."},
      {"GeneralBandwidthLimit unknown", [] { return Reason::ReasonWithGeneralBandwidthLimit(INT_MAX, 3000); }, 3001,
       "Not enough bandwidth for any playback of this item. Required bandwidth is not known and only 3000kbps is "
       "available."},
      {"GeneralBandwidthLimit", [] { return Reason::ReasonWithGeneralBandwidthLimit(8000, 3000); }, 2001,
       "Not enough bandwidth for any playback of this item. Required bandwidth is 8000kbps and only 3000kbps is "
       "available."},
      {"GeneralABRBandwidthTooLow", [] { return Reason::ReasonWithGeneralABRBandwidthTooLow(700); }, 2001,
       "Not enough client bandwidth for any playback of this video. Estimated client bandwidth has dropped to "
       "700kbps."},
      {"GeneralMinimumBandwdithLimit", [] { return Reason::ReasonWithGeneralMinimumBandwdithLimit(90, 64); }, 2001,
       "Not enough bandwidth for any playback of this item. Required minimum bandwidth is 90kbps and only 64kbps is "
       "available."},
      {"GeneralCodecUnavailable", [] { return Reason::ReasonWithGeneralCodecUnavailable(); }, 2003,
       "File is unplayable. Codec is unavailable for analysis."},
      {"GeneralAdminTerminated empty", [] { return Reason::ReasonWithGeneralAdminTerminated(""); }, 2006,
       "Admin Terminated Playback."},
      {"GeneralAdminTerminated", [] { return Reason::ReasonWithGeneralAdminTerminated("maintenance"); }, 2006,
       "Admin terminated playback with reason: maintenance."},
      {"FileContainsDrm", [] { return Reason::ReasonWithFileContainsDrm(); }, 2003, "File contains DRM"},
      {"DPBandwdithLimit unknown", [] { return Reason::ReasonWithDPBandwdithLimit(INT_MAX, 3000); }, 3001,
       "Cannot direct play this item. Required bandwidth is not known and only 3000kbps is available."},
      {"DPBandwdithLimit", [] { return Reason::ReasonWithDPBandwdithLimit(8000, 3000); }, 3001,
       "Not enough bandwidth for direct play of this item. Required bandwidth is 8000kbps and only 3000kbps is "
       "available."},
      {"DPDisabled", [] { return Reason::ReasonWithDPDisabled(); }, 3000,
       "App cannot direct play this item. Direct play is disabled."},
      {"DPContainerUnavailable", [] { return Reason::ReasonWithDPContainerUnavailable(); }, 3000,
       "App cannot direct play this item. Container is unavailable for analysis."},
      {"DPMultiPart", [] { return Reason::ReasonWithDPMultiPart(); }, 3000,
       "App cannot direct play this item. Multi-part media requires a conversion when all parts are selected."},
      {"DPTranscodeForProtocol", [] { return Reason::ReasonWithDPTranscodeForProtocol("hls"); }, 3000,
       "App cannot direct play this item. Media must be converted in order to use the hls protocol."},
      {"DPNoMusicProfile", [] { return Reason::ReasonWithDPNoMusicProfile("http", "ogg", "vorbis"); }, 3000,
       "App cannot direct play this item. No direct play music profile exists for protocol http, with container ogg "
       "using codec vorbis."},
      {"DPNoPhotoProfile", [] { return Reason::ReasonWithDPNoPhotoProfile("tiff"); }, 3000,
       "App cannot direct play this item. No direct play photo profile exists for tiff."},
      {"DPNonSelectedEmbeddedSubtitle", [] { return Reason::ReasonWithDPNonSelectedEmbeddedSubtitle("57"); }, 3000,
       "App cannot direct play this item. Non-selected embedded subtitle stream 57 cannot be direct-played."},
      {"DPSubtitleNeedsTranscode", [] { return Reason::ReasonWithDPSubtitleNeedsTranscode(); }, 3000,
       "App cannot direct play this item. Item requires conversion of selected subtitle stream."},
      {"DPNoSubtitleProfile",
       [] { return Reason::ReasonWithDPNoSubtitleProfile("http", "mkv", "h264", "aac", "pgs"); }, 3000,
       "App cannot direct play this item. No direct play video profile exists for protocol http, with container mkv, "
       "using video codec h264, audio codec aac, and subtitle codec pgs."},
      {"DPSubtitleNotFirst", [] { return Reason::ReasonWithDPSubtitleNotFirst(); }, 3000,
       "App cannot direct play this item. Selected embedded subtitle stream is not the first embedded subtitle "
       "stream."},
      {"DPSubtitleExtractedToSidecar", [] { return Reason::ReasonWithDPSubtitleExtractedToSidecar(); }, 3000,
       "App cannot direct play this item. Selected embedded subtitle stream must be extracted to sidecar."},
      {"DPSubtitleSidecarCannotDP", [] { return Reason::ReasonWithDPSubtitleSidecarCannotDP(); }, 3000,
       "App cannot direct play this item. Selected sidecar subtitle stream cannot be direct played."},
      {"DPSubtitleSidecarSegmented", [] { return Reason::ReasonWithDPSubtitleSidecarSegmented(); }, 3000,
       "App cannot direct play this item. Selected sidecar subtitle stream must be segmented."},
      {"DPSubtitleSidecarEmbedded", [] { return Reason::ReasonWithDPSubtitleSidecarEmbedded(); }, 3000,
       "App cannot direct play this item. Selected sidecar subtitle stream must be embedded."},
      {"DPAudioNotFirst", [] { return Reason::ReasonWithDPAudioNotFirst(); }, 3000,
       "App cannot direct play this item. Selected audio stream is not the first audio stream and app cannot select "
       "audio streams in direct play."},
      {"DPEmbeddedSubtitlesMuxedOut", [] { return Reason::ReasonWithDPEmbeddedSubtitlesMuxedOut(); }, 3000,
       "App cannot direct play this item. Embedded subtitles must be removed for direct play."},
      {"DPBurnSubtitles", [] { return Reason::ReasonWithDPBurnSubtitles(); }, 3000,
       "App cannot direct play this item. App requested burned subtitles and conversion of video is required to burn "
       "subtitles."},
      {"DPNoVideoProfile 3", [] { return Reason::ReasonWithDPNoVideoProfile("http", "avi", "mpeg4"); }, 3000,
       "App cannot direct play this item. No direct play video profile exists for protocol http, with container avi, "
       "and video codec mpeg4."},
      {"DPNoVideoProfile 4", [] { return Reason::ReasonWithDPNoVideoProfile("http", "avi", "mpeg4", "mp3"); }, 3000,
       "App cannot direct play this item. No direct play video profile exists for protocol http, with container avi, "
       "video codec mpeg4, and audio codec mp3."},
      {"TranscodeInsufficientCPU", [] { return Reason::ReasonWithTranscodeInsufficientCPU(); }, 4002,
       "Not enough CPU for conversion of this item."},
      {"TranscodeMinimumBandwdithLimit", [] { return Reason::ReasonWithTranscodeMinimumBandwdithLimit(120); }, 4004,
       "Not enough bandwidth for any playback of this item. Cannot convert to below minimum bandwidth of 120kbps."},
      {"TranscodeUnableToReachTarget", [] { return Reason::ReasonWithTranscodeUnableToReachTarget(64); }, 4004,
       "Not enough bandwidth for any playback of this item. Cannot reduce quality down to target bandwidth of "
       "64kbps."},
      {"TranscodeNoEncodersFound", [] { return Reason::ReasonWithTranscodeNoEncodersFound(); }, 4005,
       "Cannot convert this item. No conversion audio and video encoders could be found in app profile."},
      {"TranscodeExited", [] { return Reason::ReasonWithTranscodeExited(137); }, 4006,
       "Conversion failed. The transcoder crashed or failed to start up. Its exit code was 137"},
      {"TranscodeProfileNotFound", [] { return Reason::ReasonWithTranscodeProfileNotFound("dash"); }, 4005,
       "Cannot convert this item. No conversion profile found for protocol dash."},
      {"TranscodeCodecFailure", [] { return Reason::ReasonWithTranscodeCodecFailure(); }, 4006,
       "Conversion failed. A required codec could not be found or failed to install."},
  };
  HttpRequest req(nullptr);
  // Without a catalogue getText() yields the English text, which is why one expected string serves
  // both text checks below. The translated case has its own test.
  req.locale = std::locale::classic();
  for (const auto& c : cases)
  {
    // Kept as a const object, so the text functions have to be callable on a reason that can't be
    // changed.
    const Reason reason = c.make();
    EXPECT_EQ(c.code, reason.code) << c.name;
    // Takes no request, unlike getText(), so its result can't depend on a user's language.
    EXPECT_EQ(c.text, reason.toDebugString()) << c.name;
    EXPECT_EQ(c.text, reason.getText(req)) << c.name;
    const Reason copy = reason; // copies share the message
    // Compares the message held by each object, not the text it produces. For the rows with no
    // message of their own both sides are empty, and the check then says only that copying adds
    // none.
    EXPECT_EQ(reason.translation, copy.translation) << c.name;
  }
  // Reasons without a message of their own: the admin one without a reason,
  // and the default-text one.
  EXPECT_FALSE(Reason::ReasonWithGeneralAdminTerminated("").translation);
  // Such a reason gets its text from its code when asked for it. That is visible in the table: an
  // empty admin reason reads "Admin Terminated Playback.", the default of code 2006, while a given
  // reason uses a separate sentence with the argument in it.
  EXPECT_FALSE(Reason::ReasonWithDefaultText(Code::DPInsufficientBandwidth).translation);
}

// Uses a small French catalogue with two entries: one template with an argument and one default
// message of a code. Together they cover a reason's own message, the fallback to the code's
// message, and a text with no translation.
TEST(MediaDecisionReasonTest, TextsInTheRequestsLanguage)
{
  // Holds the catalogue files. It is declared before the request and so is destroyed after it,
  // which keeps the directory in place as long as the locale is in use.
  zarn_test::TempDir dir;
  HttpRequest req(nullptr);
  // The catalogue is keyed by the template with its {1} still in place. The lookup must therefore
  // happen before the argument is inserted; a sentence that already contains "hls" would match no
  // entry and stay English.
  req.locale = zarn_test::MakeTranslatedLocale(
      dir.path(), "fr_FR",
      {{"App cannot direct play this item. Media must be converted in order to use the {1} protocol.",
        "Lecture directe impossible : conversion requise pour le protocole {1}."},
       {"File is unplayable.", "Fichier illisible."}});
  // The argument goes into the translated template, here at the end of the sentence instead of
  // near it, and is not translated itself.
  EXPECT_EQ("Lecture directe impossible : conversion requise pour le protocole hls.",
            Reason::ReasonWithDPTranscodeForProtocol("hls").getText(req));
  // The default message of the code is translated as well; a message the
  // catalogue lacks stays English.
  EXPECT_EQ("Fichier illisible.", Reason::ReasonWithDefaultText(Code::GeneralFileUnplayable).getText(req));
  // The same translation is reached directly by number, without building a reason.
  EXPECT_EQ("Fichier illisible.", Code::Get().getDecisionCodeString(2003, req));
  // This reason also has code 2003, whose default text does have a French entry. Its own message
  // still takes precedence, so the result is the untranslated specific text and not "Fichier
  // illisible."
  EXPECT_EQ("File contains DRM", Reason::ReasonWithFileContainsDrm().getText(req));
  // The log line is English whatever the request.
  EXPECT_EQ("App cannot direct play this item. Media must be converted in order to use the hls protocol.",
            Reason::ReasonWithDPTranscodeForProtocol("hls").toDebugString());
}
