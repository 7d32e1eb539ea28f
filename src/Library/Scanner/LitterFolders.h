#pragma once
// The folders a scan never enters, whatever its scanner: the litter of
// systems, file servers and download tools in a section of any kind (a NAS's
// "@Recycle", a downloader's unfinished "_UNPACK_Film", "Network Trash
// Folder", hidden folders), and beside video the folders of a release's
// samples, subtitles and artwork ("Sample", "Subs", "Scans"). The lists are
// the scanner modules' (resources/Scanners/Common/ZarnVocabulary.py, read by
// the build), so the native scanners and the modules skip the same folders.

#include <string>

class LitterFolders
{
public:
  // Whether the folder named name (its last segment, in any case) is never
  // scanned; video: in a movie or TV section.
  static bool IsLitter(const std::string& name, bool video);
};
