#pragma once
// Index-frame files ("index-sd.bif" in the "Indexes" folder of a part's
// bundle): preview images taken at a fixed interval, with an index from time
// to image. Generate runs the auxiliary transcoder beside this program as a
// child job (JobRunner) to draw the images and blocks its thread until it is
// done; a transcoder that runs far longer than the video is killed.
//
// Builds for one part folder never overlap, also across processes: each holds
// a named mutex for its folder (one of 256, chosen by the folder's digest)
// from its first look at the folder to its last. The finished file only ever
// replaces the old one by a rename, after a complete write.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class BaseIndexFrameFile
{
public:
  BaseIndexFrameFile() = delete;

  struct FileIndexEntry
  {
    uint32_t timestamp; // whole seconds; 0xFFFFFFFF closes the index
    uint32_t offset;    // of the image in the file
  };

  // Whether bundlePath / "Indexes" / "index-sd.bif" exists. An empty bundle
  // path has no index file (it would name the working folder).
  static bool BIFExistsFor(const boost::filesystem::path& bundlePath);
  // True when the index file exists afterwards; failures are logged here.
  static bool Generate(const std::string& mediaURL, const std::string& codec, const std::string& profile,
                       const std::string& bundlePath, int msBetweenFrames, int expectedDuration, int maxWidth,
                       int maxHeight, bool force);
  // numFrames + 1 entries: one per image, then the closing one.
  static std::vector<FileIndexEntry> CreateIndex(int numFrames, int msBetweenFrames, const std::vector<int>& sizes);
  // Header, index and the images' bytes in order, into file; false on any
  // read or write failure, or when the file would pass 4 GiB (its offsets
  // are 32-bit).
  static bool WriteFile(const boost::filesystem::path& file, const std::vector<boost::filesystem::path>& images,
                        int msBetweenFrames);
  // Reads an index-frame file back: its index (closing entry included) and,
  // when images is given, each image's bytes. False (logged) for a file that
  // is not one: a wrong magic or version, or an index that points outside the
  // file or backwards.
  static bool Read(const boost::filesystem::path& file, std::vector<FileIndexEntry>& index,
                   std::vector<std::string>* images = nullptr);

  // How long the transcoder may run for a video of this duration (ms; 0 or
  // less when unknown) before it is killed.
  static int TranscoderTimeoutMs(int expectedDuration);
};
