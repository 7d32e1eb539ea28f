#pragma once
// The kinds of stream in a media file. Stored as the decimal "streamType" of
// stream rows and of the Stream elements of server replies.

enum MediaStreamType
{
  STREAM_NONE = -1,
  STREAM_VIDEO = 1,
  STREAM_AUDIO = 2,
  STREAM_SUBTITLE = 3,
  STREAM_LYRIC = 4
};
