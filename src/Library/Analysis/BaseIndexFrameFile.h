#pragma once
// Index-frame files ("index-sd.bif" in the "Indexes" folder of a part's
// bundle): preview images taken at a fixed interval, with an index from time
// to image. Generate runs the auxiliary transcoder beside this program to
// draw the images and blocks its thread until it is done.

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
  // read or write failure.
  static bool WriteFile(const boost::filesystem::path& file, const std::vector<boost::filesystem::path>& images,
                        int msBetweenFrames);
};
