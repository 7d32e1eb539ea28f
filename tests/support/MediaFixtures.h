#pragma once
// Tiny media files for the analysis tests, made with Debian's ffmpeg and
// exiftool the first time a test asks for one, and kept in the build folder
// for the test processes that follow (each file is written under a temporary
// name and renamed into place, so processes running side by side never see a
// half-written one). A recipe's text is part of the file name, so a changed
// recipe makes a new file.
//
// Names: "video.mkv" (H.264 270x240 with sample aspect 32:27, AAC stereo
// "eng"), "faststart.mp4" and "moov-last.mp4" (H.264 + AAC), "wide-mdat.mp4"
// (64-bit mdat size), "wide-moov.mp4" (64-bit moov size), "co64.mp4",
// "moov-at-limit.mp4" / "moov-below-limit.mp4" (moov at byte 5,242,880 /
// 5,242,879), "chapters.mp4" (chapter track), "generic-chapters.mkv",
// "named-chapters.mkv", "chapters-9s.mkv" (9 s, titled chapters at 0, 3 and
// 6 s), "generic-chapters-9s.mkv" (9 s, "Chapter N" at 0, 3.1 and 6.2 s),
// "cover.mp3", "video.ts", "video.m2ts",
// "zero-stamps.m2ts", "audio-2-6.mkv", "audio-6-6.mkv", "pcm24.mkv",
// "dts.mkv", "rotated.mp4" (display matrix 90 degrees), "sar43.mkv" (720x576,
// sample aspect 4:3), "dated.mp4" (creation_time), "dated.mov" (QuickTime
// creation date), "undated.mkv", "no-keyframe.m4v" (250 P frames, no I frame),
// "short-no-keyframe.m4v" (30 P frames), "resized.ts" (320x240 then 160x120),
// "audio.mka", "photo.jpg" (EXIF, GPS, orientation 6), "photo-lens.jpg" (Exif
// LensModel only), "photo-plain.jpg" (no metadata), "camera-canon.jpg" and
// "camera-panasonic.jpg" (lens named only in the maker note), "camera-sony.jpg",
// "camera-nikon.jpg", "camera-fujifilm.jpg", "camera-apple.jpg" (Exif
// LensModel; the Apple one at ISO 32), "camera-no-lens.jpg" (LensModel "----"),
// "alpha.png", and for the benchmarks "bench-720p.mp4" (4 s of 1280x720, a key
// frame every second); "sixty-seconds.mp4" (H.264 320x240 at 5 frames a
// second, 60 s, no audio) for index-frame files.

#include <map>
#include <mutex>
#include <string>

namespace zarn_test
{
class MediaFixtures
{
public:
  static MediaFixtures& Get();

  // The fixture's path; throws std::runtime_error when it cannot be made.
  std::string path(const std::string& name);
  // A folder for files a test derives from fixtures.
  const std::string& dir() const { return m_dir; }

private:
  MediaFixtures();
  std::string make(const std::string& name);

  std::string m_dir;
  std::recursive_mutex m_mutex;
  std::map<std::string, std::string> m_paths;
};

// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string& command);
// Shell-quotes a path.
std::string Quote(const std::string& text);
std::string ReadBinaryFile(const std::string& path);
void WriteBinaryFile(const std::string& path, const std::string& bytes);
} // namespace zarn_test
