#pragma once
// A media decision code with, optionally, a message of its own that names the
// values behind it (bandwidths, protocols, codecs). The message is kept as a
// deferred translation and rendered only for a request's locale (getText) or
// in English for a log line (toDebugString); without one, the code's default
// message stands in.
//
// A plain value: copies share the immutable message.

#include <string>

#include "MediaDecisionCode.h"
#include "Translator.h"

struct HttpRequest;

struct MediaDecisionReason
{
  MediaDecisionReason() = default;
  MediaDecisionReason(MediaDecisionCode::Enum code_, DeferredTranslationPtr translation_)
      : code(code_), translation(std::move(translation_))
  {
  }

  // The reason in the language of the request's locale.
  std::string getText(const HttpRequest& req) const;
  // The reason in the classic locale: English, with its arguments.
  std::string toDebugString() const;

  static MediaDecisionReason ReasonWithDefaultText(MediaDecisionCode::Enum code);
  static MediaDecisionReason ReasonWithClientProfileLimitation(MediaDecisionCode::Enum code,
                                                               const std::string& limitationReason);

  static MediaDecisionReason ReasonWithGeneralBandwidthLimit(int streamBandwidth, int availableBandwidth);
  static MediaDecisionReason ReasonWithGeneralABRBandwidthTooLow(int estimatedBandwidth);
  static MediaDecisionReason ReasonWithGeneralMinimumBandwdithLimit(int minimumBandwidthForPlayback,
                                                                    int availableBandwidth);
  static MediaDecisionReason ReasonWithGeneralCodecUnavailable();
  static MediaDecisionReason ReasonWithGeneralAdminTerminated(const std::string& adminReason);
  static MediaDecisionReason ReasonWithFileContainsDrm();

  static MediaDecisionReason ReasonWithDPBandwdithLimit(int streamBandwidth, int availableBandwidth);
  static MediaDecisionReason ReasonWithDPDisabled();
  static MediaDecisionReason ReasonWithDPContainerUnavailable();
  static MediaDecisionReason ReasonWithDPMultiPart();
  static MediaDecisionReason ReasonWithDPTranscodeForProtocol(const std::string& protocol);
  static MediaDecisionReason ReasonWithDPNoMusicProfile(const std::string& protocol, const std::string& container,
                                                        const std::string& codec);
  static MediaDecisionReason ReasonWithDPNoPhotoProfile(const std::string& container);
  static MediaDecisionReason ReasonWithDPNonSelectedEmbeddedSubtitle(const std::string& subtitleStreamId);
  static MediaDecisionReason ReasonWithDPSubtitleNeedsTranscode();
  static MediaDecisionReason ReasonWithDPNoSubtitleProfile(const std::string& protocol, const std::string& container,
                                                           const std::string& videoCodec,
                                                           const std::string& audioCodec,
                                                           const std::string& subtitleCodec);
  static MediaDecisionReason ReasonWithDPSubtitleNotFirst();
  static MediaDecisionReason ReasonWithDPSubtitleExtractedToSidecar();
  static MediaDecisionReason ReasonWithDPSubtitleSidecarCannotDP();
  static MediaDecisionReason ReasonWithDPSubtitleSidecarSegmented();
  static MediaDecisionReason ReasonWithDPSubtitleSidecarEmbedded();
  static MediaDecisionReason ReasonWithDPAudioNotFirst();
  static MediaDecisionReason ReasonWithDPEmbeddedSubtitlesMuxedOut();
  static MediaDecisionReason ReasonWithDPBurnSubtitles();
  static MediaDecisionReason ReasonWithDPNoVideoProfile(const std::string& protocol, const std::string& container,
                                                        const std::string& videoCodec);
  static MediaDecisionReason ReasonWithDPNoVideoProfile(const std::string& protocol, const std::string& container,
                                                        const std::string& videoCodec,
                                                        const std::string& audioCodec);

  static MediaDecisionReason ReasonWithTranscodeInsufficientCPU();
  static MediaDecisionReason ReasonWithTranscodeMinimumBandwdithLimit(int minimumBandwidthForPlayback);
  static MediaDecisionReason ReasonWithTranscodeUnableToReachTarget(int targetAvailableBandwidthInKbps);
  static MediaDecisionReason ReasonWithTranscodeNoEncodersFound();
  static MediaDecisionReason ReasonWithTranscodeExited(int exitCode);
  static MediaDecisionReason ReasonWithTranscodeProfileNotFound(const std::string& protocol);
  static MediaDecisionReason ReasonWithTranscodeCodecFailure();

  MediaDecisionCode::Enum code = MediaDecisionCode::None;
  // Empty: the code's default message is the text.
  DeferredTranslationPtr translation;
};
