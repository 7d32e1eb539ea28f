#pragma once
// The folders a run needs before anything of it exists: the application
// support folder (the library, its images, the codecs) and the log's. Each
// is made when missing and must then be a folder the run can write. One that
// cannot be used is told in one line that names the folder, the reason and
// the environment variable to fix, before the run starts: it once came out as
// the library's internal text ("boost::filesystem::create_directories: ...",
// "Codecs: Initialize: ...") at the end of a run, or not at all while the run
// went on with no log.
//
// Main thread, at start-up, before the log exists.

#include <string>

class StartUpFolders
{
public:
  // "" when the application support folder can be used, else the line to
  // say (without "Error: " and the full stop).
  static std::string ApplicationSupportProblem();
  // The same for the log's folder.
  static std::string LogFolderProblem();
};
