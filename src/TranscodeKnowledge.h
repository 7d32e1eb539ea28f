#pragma once
// Stateless rules of the transcoder about containers, protocols, codec and
// encoder names, audio bitrates and sampling rates, quality levels, subtitles,
// hardware codecs and H.264 levels: the rules over plain names and numbers,
// which every layer may call. The rules that read resolutions, client
// settings or stream decisions are in Transcoder/TranscodeDecisionRules.h,
// in the same namespace.
//
// Names are compared in one of four ways and each rule says which: equal
// (exact), equal ignoring ASCII case, ends with, starts with. A rule that
// returns its input unchanged returns it in its own case. Bitrates are in
// kbit/s, sampling rates in Hz, H.264 buffers in kbit; qualities run from 0
// (worst) to 99 (best) and are not clamped unless a rule says so.
//
// No rule keeps state; any thread may call any rule at any time. Only
// CalculateCrf and HardwareVideoCodecsEnabled read preferences, and only
// RequireHardwareVideoCodecs reads the build information.

#include <array>
#include <string>

#include "MediaStreamType.h"

// The limits of one H.264 level (Table A-1 of the standard).
struct H264Level
{
  int level;   // level number times ten: 31 is level 3.1
  int dpbSize; // largest decoded picture buffer, in macroblocks (MaxDpbMbs)
  int maxrate; // largest video bitrate, kbit/s (MaxBR)
  int bufsize; // largest coded picture buffer, kbit (MaxCPB)
};

namespace TranscodeKnowledge
{
// The audio encoders in rising order of preference.
extern const char* const HighQualityCodecs;

// Containers, protocols and extensions.
bool IsProtocolSegmented(const std::string& protocol);
std::string TranslateContainer(const std::string& container);
std::string UntranslateContainer(const std::string& container);
std::string GetExtensionForContainer(const std::string& container, const std::string& protocol);
// The extension with its leading dot; "" for one the rule does not know.
std::string GuessContainerForExtension(const std::string& extension);
std::string GuessCodecForExtension(MediaStreamType type, const std::string& extension);
bool IsValidVideoRemux(const std::string& srcContainer, const std::string& videoCodec);
bool IsZeroSizedSidecarValid(const std::string& container, const std::string& codec);

// Codec parameters and names.
// The codecs parameter of a media type (RFC 6381) for a stream of this codec.
std::string GetCodecParameter(MediaStreamType type, const std::string& codec);
std::string UntranslateCodec(const std::string& codec);
bool IsMpeg4(const std::string& codec);
bool IsProbableThumbnailStream(const std::string& videoCodec);
int GetVideoCodecFramerateLowerBound(const std::string& codec);

// Encoder capabilities and quality scales.
bool CheckEncoderVBRSupport(const std::string& encoder);
bool CheckEncoderCQSupport(const std::string& encoder);
bool CheckEncoderConstrainedVBRSupport(const std::string& encoder);
// quality 0 gives the worst end of the range, 99 the best; the offset is
// rounded half away from zero. Results beyond int are clamped.
int ApplyQualityToRange(int quality, int low, int high, bool highIsBest);
// From 24 (quality 0) to the preference "TranscoderH264MinimumCRF" (99); a
// preference outside 0 to 51 is taken as the nearest end.
int CalculateCrf(int quality);
int CalculateQScale(int quality);
// libmp3lame 9..0, aac 5..0; any other encoder 0 (logged).
int CalculateVbrQuality(const std::string& encoder, int quality);

// Audio channels, losslessness, ranking, bitrates and sampling rates.
int GetAudioCodecChannelsUpperBound(const std::string& encoder);
bool IsAudioCodecLossless(const std::string& codec);
// -1 when codec1 is the preferred transcode encoder, 1 when codec2 is, 0 alike.
int CompareAudioTranscodeCodecs(const std::string& codec1, const std::string& codec2);
// A sampling rate or channel count of 0 (unknown) gives a usable estimate,
// never a division by zero.
int EstimateVideoAudioBitrate(const std::string& audioEncoder, int audioChannels, int samplingRate, int quality);
int AdjustAudioBitrateForTranscode(const std::string& codec, int bitrate, int channels, int sampleRate);
void AdjustAudioSamplingRateForTranscode(const std::string& encoder, int& rate);
int EstimateAudioQuality(const std::string& codec, int bitrate);

// Subtitles.
bool IsBitmappedSubtitleCodec(const std::string& codec);
bool IsAdvancedTextSubtitleCodec(const std::string& codec);
bool IsMovText(const std::string& codec);

// Hardware video codecs.
bool RequireHardwareVideoCodecs();
bool HardwareVideoCodecsEnabled();
std::string MapHwCodecNameToType(const std::string& codecName);
std::string MapHwCodecTypeToTitle(const std::string& codecType);

// The external audio encoder and escaping.
bool IsDolbyEncoderOrDecoder(const std::string& codec);
std::string GetQxvFilenamePrefix(const std::string& sessionUuid);
std::string QxvFilenameExtractSessionUuid(const std::string& filename);
// A backslash before each of [ ] \ " ' : = and the space.
std::string EscapeWithBackslashes(const std::string& src);

// H.264 levels 1 to 5.2 in ascending order, without level 1b.
extern const std::array<H264Level, 16> H264Levels;
// Lowers maxrate (kbit/s) and bufsize (kbit) to the limits of the level;
// the High profile may use a quarter more. A level the table lacks leaves
// both alone.
void AdjustH264VBVForTranscode(int& maxrate, int& bufsize, const std::string& profile, int level);
// The lowest level whose decoded picture buffer holds refFrames frames of
// this size; 53 when even level 5.2 cannot, or when there is no frame size.
int GetMinLevelForDPB(int width, int height, int refFrames);
} // namespace TranscodeKnowledge
