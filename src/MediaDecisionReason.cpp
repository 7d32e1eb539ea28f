/*
 * Builds the reasons given for a playback decision, each a decision code paired with a sentence
 * that is translated only when somebody reads it. The ReasonWith functions choose the code and,
 * unless the default text is wanted, supply an English sentence, either plain through Fixed or
 * with values for its numbered places through Translator. Later getText renders the reason for a
 * request's locale and toDebugString for the classic one. Both use Render, which falls back to the
 * default message that MediaDecisionCode holds for the code.
 */
#include "MediaDecisionReason.h"

#include <climits>

#include "HTTP/HttpRequest.h"

namespace
{
// The bandwidth of a stream that could not be determined.
const int kUnknownBandwidth = INT_MAX;

// For sentences without numbered places: no values are passed along, so a "{1}" in the message
// would have nothing to fill it.
MediaDecisionReason Fixed(MediaDecisionCode::Enum code, const char* message)
{
  return MediaDecisionReason(code, std::make_shared<DeferredTranslation>(message));
}

// The reason's own sentence comes first. The code's default serves when there is no sentence or
// when it renders to nothing; for a code without a default, such as None, the result is empty.
std::string Render(const MediaDecisionReason& reason, const std::locale& locale)
{
  std::string text = reason.translation ? reason.translation->str(locale) : std::string();
  if (text.empty())
    text = MediaDecisionCode::Get().getDecisionCodeString(reason.code, locale);
  return text;
}
} // namespace

std::string MediaDecisionReason::getText(const HttpRequest& req) const
{
  // The locale is taken from the request at hand, so one stored reason can be read in several
  // languages.
  return Render(*this, req.locale);
}

std::string MediaDecisionReason::toDebugString() const
{
  // The classic locale keeps this text independent of the language of any client.
  return Render(*this, std::locale::classic());
}

MediaDecisionReason MediaDecisionReason::ReasonWithDefaultText(MediaDecisionCode::Enum code)
{
  // The null translation is what sends Render to the default: GeneralNoSession, for example, reads
  // "Streaming Session doesn't exist or timed out."
  return MediaDecisionReason(code, nullptr);
}

// The caller picks the code because a profile can stand in the way of direct play or of
// conversion, while the sentence is the same for both. limitationReason is a value put into the
// translated sentence, not a part of its key.
MediaDecisionReason MediaDecisionReason::ReasonWithClientProfileLimitation(MediaDecisionCode::Enum code,
                                                                           const std::string& limitationReason)
{
  return MediaDecisionReason(
      code, Translator::MakeDeferredTranslation("This app cannot play this item. The reason is: {1}.", limitationReason));
}

MediaDecisionReason MediaDecisionReason::ReasonWithGeneralBandwidthLimit(int streamBandwidth, int availableBandwidth)
{
  // INT_MAX marks a rate nobody could determine and must not be shown as a number. This sentence
  // has a single place, so the available bandwidth is {1} here but {2} in the sentence below.
  if (streamBandwidth == kUnknownBandwidth)
    return MediaDecisionReason(MediaDecisionCode::DPInsufficientBandwidth,
                               Translator::MakeDeferredTranslation(
                                   "Not enough bandwidth for any playback of this item. Required bandwidth is not "
                                   "known and only {1}kbps is available.",
                                   availableBandwidth));
  return MediaDecisionReason(MediaDecisionCode::GeneralInsufficientBandwidth,
                             Translator::MakeDeferredTranslation(
                                 "Not enough bandwidth for any playback of this item. Required bandwidth is {1}kbps "
                                 "and only {2}kbps is available.",
                                 streamBandwidth, availableBandwidth));
}

// There is no required rate to name here, just the estimate for the client. The code is shared
// with ReasonWithGeneralMinimumBandwdithLimit, so the text alone tells the two apart.
MediaDecisionReason MediaDecisionReason::ReasonWithGeneralABRBandwidthTooLow(int estimatedBandwidth)
{
  return MediaDecisionReason(MediaDecisionCode::GeneralInsufficientBandwidth,
                             Translator::MakeDeferredTranslation(
                                 "Not enough client bandwidth for any playback of this video. Estimated client "
                                 "bandwidth has dropped to {1}kbps.",
                                 estimatedBandwidth));
}

// Names the least bandwidth that playback needs, not the rate of the stream itself. The minimum
// has to be a known value, as INT_MAX gets no special sentence here.
MediaDecisionReason MediaDecisionReason::ReasonWithGeneralMinimumBandwdithLimit(int minimumBandwidthForPlayback,
                                                                                int availableBandwidth)
{
  return MediaDecisionReason(MediaDecisionCode::GeneralInsufficientBandwidth,
                             Translator::MakeDeferredTranslation(
                                 "Not enough bandwidth for any playback of this item. Required minimum bandwidth is "
                                 "{1}kbps and only {2}kbps is available.",
                                 minimumBandwidthForPlayback, availableBandwidth));
}

MediaDecisionReason MediaDecisionReason::ReasonWithGeneralCodecUnavailable()
{
  // The default for this code says no more than "File is unplayable."; this sentence adds the
  // cause.
  return Fixed(MediaDecisionCode::GeneralFileUnplayable, "File is unplayable. Codec is unavailable for analysis.");
}

MediaDecisionReason MediaDecisionReason::ReasonWithGeneralAdminTerminated(const std::string& adminReason)
{
  // Without this case an empty reason would read "with reason: ." to the user; the default "Admin
  // Terminated Playback." is shown instead.
  if (adminReason.empty())
    return ReasonWithDefaultText(MediaDecisionCode::GeneralAdminTerminatedPlayback);
  return MediaDecisionReason(
      MediaDecisionCode::GeneralAdminTerminatedPlayback,
      Translator::MakeDeferredTranslation("Admin terminated playback with reason: {1}.", adminReason));
}

MediaDecisionReason MediaDecisionReason::ReasonWithFileContainsDrm()
{
  // Shares its code with ReasonWithGeneralCodecUnavailable: whoever looks at the code alone sees
  // an unplayable file in both cases.
  return Fixed(MediaDecisionCode::GeneralFileUnplayable, "File contains DRM");
}

MediaDecisionReason MediaDecisionReason::ReasonWithDPBandwdithLimit(int streamBandwidth, int availableBandwidth)
{
  // Both sentences receive the same two values. The one for an unknown rate leaves {1} out and
  // starts at {2}, so INT_MAX never shows and the available bandwidth keeps its place.
  const char* message = streamBandwidth == kUnknownBandwidth
                            ? "Cannot direct play this item. Required bandwidth is not known and only {2}kbps is "
                              "available."
                            : "Not enough bandwidth for direct play of this item. Required bandwidth is {1}kbps and "
                              "only {2}kbps is available.";
  return MediaDecisionReason(MediaDecisionCode::DPInsufficientBandwidth,
                             Translator::MakeDeferredTranslation(message, streamBandwidth, availableBandwidth));
}

// The direct play reasons from here to ReasonWithDPNoVideoProfile all carry
// DPClientProfileDisallows, so the sentence is the one thing that distinguishes them. Should it
// render empty, they all fall back to the same general advice to check the settings.
MediaDecisionReason MediaDecisionReason::ReasonWithDPDisabled()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Direct play is disabled.");
}

// Concerns a container that could not be analysed, not one that the app refuses.
MediaDecisionReason MediaDecisionReason::ReasonWithDPContainerUnavailable()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Container is unavailable for analysis.");
}

// The sentence ties the conversion to all parts being selected, so it does not fit a request for a
// single part.
MediaDecisionReason MediaDecisionReason::ReasonWithDPMultiPart()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Multi-part media requires a conversion when all parts are "
               "selected.");
}

MediaDecisionReason MediaDecisionReason::ReasonWithDPTranscodeForProtocol(const std::string& protocol)
{
  return MediaDecisionReason(
      MediaDecisionCode::DPClientProfileDisallows,
      Translator::MakeDeferredTranslation(
          "App cannot direct play this item. Media must be converted in order to use the {1} protocol.", protocol));
}

// The three values fill {1}, {2} and {3} in the order passed. All are strings, so the compiler
// does not notice a swap; a change to the sentence or the parameters must keep them in step.
MediaDecisionReason MediaDecisionReason::ReasonWithDPNoMusicProfile(const std::string& protocol,
                                                                    const std::string& container,
                                                                    const std::string& codec)
{
  return MediaDecisionReason(MediaDecisionCode::DPClientProfileDisallows,
                             Translator::MakeDeferredTranslation(
                                 "App cannot direct play this item. No direct play music profile exists for protocol "
                                 "{1}, with container {2} using codec {3}.",
                                 protocol, container, codec));
}

// A photo has no streams to describe, so the container alone identifies the missing profile.
MediaDecisionReason MediaDecisionReason::ReasonWithDPNoPhotoProfile(const std::string& container)
{
  return MediaDecisionReason(
      MediaDecisionCode::DPClientProfileDisallows,
      Translator::MakeDeferredTranslation(
          "App cannot direct play this item. No direct play photo profile exists for {1}.", container));
}

// The obstacle is a subtitle stream the user did not select but which would travel along in the
// file; the id names it.
MediaDecisionReason MediaDecisionReason::ReasonWithDPNonSelectedEmbeddedSubtitle(const std::string& subtitleStreamId)
{
  return MediaDecisionReason(MediaDecisionCode::DPClientProfileDisallows,
                             Translator::MakeDeferredTranslation(
                                 "App cannot direct play this item. Non-selected embedded subtitle stream {1} cannot "
                                 "be direct-played.",
                                 subtitleStreamId));
}

// Here the selected subtitle stream is the obstacle, unlike in
// ReasonWithDPNonSelectedEmbeddedSubtitle.
MediaDecisionReason MediaDecisionReason::ReasonWithDPSubtitleNeedsTranscode()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Item requires conversion of selected subtitle stream.");
}

// The video profile sentence for the case where a subtitle codec takes part in the match. It has
// five string values, so their order matters as in ReasonWithDPNoMusicProfile.
MediaDecisionReason MediaDecisionReason::ReasonWithDPNoSubtitleProfile(const std::string& protocol,
                                                                       const std::string& container,
                                                                       const std::string& videoCodec,
                                                                       const std::string& audioCodec,
                                                                       const std::string& subtitleCodec)
{
  return MediaDecisionReason(MediaDecisionCode::DPClientProfileDisallows,
                             Translator::MakeDeferredTranslation(
                                 "App cannot direct play this item. No direct play video profile exists for protocol "
                                 "{1}, with container {2}, using video codec {3}, audio codec {4}, and subtitle codec "
                                 "{5}.",
                                 protocol, container, videoCodec, audioCodec, subtitleCodec));
}

// First is meant among the embedded subtitle streams, not among all streams of the file.
MediaDecisionReason MediaDecisionReason::ReasonWithDPSubtitleNotFirst()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Selected embedded subtitle stream is not the first embedded "
               "subtitle stream.");
}

// The stream would have to leave the file and be delivered beside it;
// ReasonWithDPSubtitleSidecarEmbedded covers the opposite move.
MediaDecisionReason MediaDecisionReason::ReasonWithDPSubtitleExtractedToSidecar()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Selected embedded subtitle stream must be extracted to sidecar.");
}

// The general refusal of a sidecar subtitle. Where the cause is that it must be segmented or
// embedded, the next two functions say so.
MediaDecisionReason MediaDecisionReason::ReasonWithDPSubtitleSidecarCannotDP()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Selected sidecar subtitle stream cannot be direct played.");
}

MediaDecisionReason MediaDecisionReason::ReasonWithDPSubtitleSidecarSegmented()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Selected sidecar subtitle stream must be segmented.");
}

// The sidecar would have to be put into the media file, which playing the file as it is cannot do.
MediaDecisionReason MediaDecisionReason::ReasonWithDPSubtitleSidecarEmbedded()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Selected sidecar subtitle stream must be embedded.");
}

// Two facts must hold together: the chosen audio is not the first stream, and the app cannot
// switch streams itself. An app that can switch does not fit this sentence.
MediaDecisionReason MediaDecisionReason::ReasonWithDPAudioNotFirst()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Selected audio stream is not the first audio stream and app "
               "cannot select audio streams in direct play.");
}

// Direct play hands over the file unchanged, so subtitles that have to be taken out rule it out.
MediaDecisionReason MediaDecisionReason::ReasonWithDPEmbeddedSubtitlesMuxedOut()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. Embedded subtitles must be removed for direct play.");
}

// Burning draws the subtitles into the picture, which means encoding the video again; direct play
// is then impossible whatever the codecs are.
MediaDecisionReason MediaDecisionReason::ReasonWithDPBurnSubtitles()
{
  return Fixed(MediaDecisionCode::DPClientProfileDisallows,
               "App cannot direct play this item. App requested burned subtitles and conversion of video is "
               "required to burn subtitles.");
}

// The number of strings selects the overload: three for a video described without its audio codec,
// four when the audio codec is named too.
MediaDecisionReason MediaDecisionReason::ReasonWithDPNoVideoProfile(const std::string& protocol,
                                                                    const std::string& container,
                                                                    const std::string& videoCodec)
{
  return MediaDecisionReason(MediaDecisionCode::DPClientProfileDisallows,
                             Translator::MakeDeferredTranslation(
                                 "App cannot direct play this item. No direct play video profile exists for protocol "
                                 "{1}, with container {2}, and video codec {3}.",
                                 protocol, container, videoCodec));
}

// An empty audioCodec would leave a gap in the sentence after "audio codec"; the overload with
// three strings avoids it.
MediaDecisionReason MediaDecisionReason::ReasonWithDPNoVideoProfile(const std::string& protocol,
                                                                    const std::string& container,
                                                                    const std::string& videoCodec,
                                                                    const std::string& audioCodec)
{
  return MediaDecisionReason(MediaDecisionCode::DPClientProfileDisallows,
                             Translator::MakeDeferredTranslation(
                                 "App cannot direct play this item. No direct play video profile exists for protocol "
                                 "{1}, with container {2}, video codec {3}, and audio codec {4}.",
                                 protocol, container, videoCodec, audioCodec));
}

MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeInsufficientCPU()
{
  return Fixed(MediaDecisionCode::TranscodeInsufficientCPU, "Not enough CPU for conversion of this item.");
}

// The value is a floor below which conversion does not go. ReasonWithTranscodeUnableToReachTarget
// has the same code but names the target that could not be met.
MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeMinimumBandwdithLimit(int minimumBandwidthForPlayback)
{
  return MediaDecisionReason(MediaDecisionCode::TranscodeInsufficientBandwidth,
                             Translator::MakeDeferredTranslation(
                                 "Not enough bandwidth for any playback of this item. Cannot convert to below minimum "
                                 "bandwidth of {1}kbps.",
                                 minimumBandwidthForPlayback));
}

// The number shown is the bandwidth aimed at, not the lowest rate that conversion managed.
MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeUnableToReachTarget(int targetAvailableBandwidthInKbps)
{
  return MediaDecisionReason(MediaDecisionCode::TranscodeInsufficientBandwidth,
                             Translator::MakeDeferredTranslation(
                                 "Not enough bandwidth for any playback of this item. Cannot reduce quality down to "
                                 "target bandwidth of {1}kbps.",
                                 targetAvailableBandwidthInKbps));
}

// Encoders are sought in the app's profile, which is why the code blames the profile and not the
// transcoder process.
MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeNoEncodersFound()
{
  return Fixed(MediaDecisionCode::TranscodeClientProfileDisallows,
               "Cannot convert this item. No conversion audio and video encoders could be found in app profile.");
}

// The code is the same for every exit code; the number goes into the text alone.
MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeExited(int exitCode)
{
  return MediaDecisionReason(
      MediaDecisionCode::TranscodeProcessFailed,
      Translator::MakeDeferredTranslation(
          "Conversion failed. The transcoder crashed or failed to start up. Its exit code was {1}", exitCode));
}

// No profile exists for the protocol at all, whereas ReasonWithTranscodeNoEncodersFound is about
// encoders missing from the profile. Both carry the same code.
MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeProfileNotFound(const std::string& protocol)
{
  return MediaDecisionReason(
      MediaDecisionCode::TranscodeClientProfileDisallows,
      Translator::MakeDeferredTranslation("Cannot convert this item. No conversion profile found for protocol {1}.",
                                          protocol));
}

// Shares its code with ReasonWithTranscodeExited but has no exit code to report; the text names
// the codec as the cause.
MediaDecisionReason MediaDecisionReason::ReasonWithTranscodeCodecFailure()
{
  return Fixed(MediaDecisionCode::TranscodeProcessFailed,
               "Conversion failed. A required codec could not be found or failed to install.");
}
