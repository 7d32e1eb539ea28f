#pragma once
// One chapter of a media file as the FFmpeg inspector reads it.

#include <memory>
#include <string>

struct MediaInspectorFFmpegChapter
{
  MediaInspectorFFmpegChapter(const std::string& name_, double start_, double end_)
      : name(name_), start(start_), end(end_)
  {
  }

  std::string name;
  double start; // seconds
  double end; // seconds
};

typedef std::shared_ptr<MediaInspectorFFmpegChapter> MediaInspectorFFmpegChapterPtr;

// Ascending start.
bool ChapterTimeSort(const MediaInspectorFFmpegChapterPtr& a, const MediaInspectorFFmpegChapterPtr& b);
