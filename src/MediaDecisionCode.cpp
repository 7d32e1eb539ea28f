/*
 * Finds the message that belongs to a media decision code and translates it for the reader. The
 * table of English sentences is filled once, in the constructor, and both lookups end in the one
 * that takes a locale; the request form merely passes on the request's own.
 */
#include "MediaDecisionCode.h"

#include <boost/locale/message.hpp>

#include "HTTP/HttpRequest.h"

const MediaDecisionCode& MediaDecisionCode::Get()
{
  // The language guarantees that this runs once, even when several threads get here first
  // together.
  static const MediaDecisionCode s_codes;
  return s_codes;
}

// None and the EndOf values have no entry and so yield the empty text, as does a number outside
// the enum. A new code needs a line here as well as in the enum, or its default message is empty.
MediaDecisionCode::MediaDecisionCode()
    : m_decisionCodeStrings{
          {GeneralDirectPlayOK, "Direct play OK."},
          {GeneralDirectPlayUnavailableTranscodeOK, "Direct play not available; Conversion OK."},
          {GeneralDirectPlayAndTranscodeUnavailable, "Neither direct play nor conversion is available."},
          {GeneralInsufficientBandwidth, "Not enough bandwidth for any playback of this item."},
          {GeneralInsufficientStreams,
           "Number of allowed streams has been reached. Stop a playback or ask admin for more permissions."},
          {GeneralFileUnplayable, "File is unplayable."},
          {GeneralNoSession, "Streaming Session doesn't exist or timed out."},
          {GeneralClientStoppedPlayback, "Client stopped playback."},
          {GeneralAdminTerminatedPlayback, "Admin Terminated Playback."},
          {GeneralInsufficientUserStreamingSlots, "Not enough streaming slots available for this user."},
          {DPClientProfileDisallows,
           "This app does not allow this item to be direct played. Check your settings and try again."},
          {DPInsufficientBandwidth, "Not enough bandwidth for direct play of this item."},
          {TranscodeCPUDisallows, "CPU is not powerful enough to convert this item."},
          {TranscodeInsufficientFreeSpace, "Not enough disk space to convert this item."},
          {TranscodeInsufficientCPU, "Not enough CPU power to convert this item."},
          {TranscodeInsufficientMemory, "Not enough memory to convert this item."},
          {TranscodeInsufficientBandwidth, "Not enough bandwidth for requested quality."},
          {TranscodeClientProfileDisallows,
           "This app does not allow item to be converted for playback. Check your settings and try again."},
          {TranscodeProcessFailed, "Conversion failed. The transcoder crashed or failed to start up."},
          {TranscodeCodecNotFound, "Conversion encoder or decoder not found."},
      }
{
}

std::string MediaDecisionCode::getDecisionCodeString(int code, const HttpRequest& req) const
{
  return getDecisionCodeString(code, req.locale);
}

std::string MediaDecisionCode::getDecisionCodeString(int code, const std::locale& locale) const
{
  const auto found = m_decisionCodeStrings.find(code);
  if (found == m_decisionCodeStrings.end())
    return std::string();
  // The English sentence is itself the key of the translation: rewording it in the table without
  // changing the catalogues makes every language fall back to English.
  return boost::locale::translate(found->second).str(locale);
}
