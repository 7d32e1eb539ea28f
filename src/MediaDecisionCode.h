#pragma once
// The vocabulary of media decisions: whether an item plays directly, only
// after conversion, or not at all. Codes 1000-1999 are successes, 2000-2999
// general failures, 3000-3999 reasons why direct play is not possible and
// 4000-4999 reasons why conversion is not possible; the EndOf values mark the
// ends of the ranges and have no message.
//
// One instance per process, built on first use and only read afterwards, so
// any number of threads may look codes up at once.

#include <locale>
#include <map>
#include <string>

struct HttpRequest;

class MediaDecisionCode
{
public:
  enum Enum : int
  {
    None = 0,

    GeneralDirectPlayOK = 1000,
    GeneralDirectPlayUnavailableTranscodeOK = 1001,
    EndOfSuccess = 1999,

    GeneralDirectPlayAndTranscodeUnavailable = 2000,
    GeneralInsufficientBandwidth = 2001,
    GeneralInsufficientStreams = 2002,
    GeneralFileUnplayable = 2003,
    GeneralNoSession = 2004,
    GeneralClientStoppedPlayback = 2005,
    GeneralAdminTerminatedPlayback = 2006,
    GeneralInsufficientUserStreamingSlots = 2007,
    EndOfGeneralErrors = 2999,

    DPClientProfileDisallows = 3000,
    DPInsufficientBandwidth = 3001,
    EndOfDPErrors = 3999,

    TranscodeCPUDisallows = 4000,
    TranscodeInsufficientFreeSpace = 4001,
    TranscodeInsufficientCPU = 4002,
    TranscodeInsufficientMemory = 4003,
    TranscodeInsufficientBandwidth = 4004,
    TranscodeClientProfileDisallows = 4005,
    TranscodeProcessFailed = 4006,
    TranscodeCodecNotFound = 4007,
    EndOfTranscodeErrors = 4999
  };

  static const MediaDecisionCode& Get();

  // The code's default message in the language of the request's locale (or
  // of the given locale); the English text when that language has no
  // translation; the empty text for a code without a message.
  std::string getDecisionCodeString(int code, const HttpRequest& req) const;
  std::string getDecisionCodeString(int code, const std::locale& locale) const;

private:
  MediaDecisionCode();

  std::map<int, std::string> m_decisionCodeStrings;
};
