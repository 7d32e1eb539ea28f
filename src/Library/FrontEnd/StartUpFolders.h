#pragma once
// The folder a run needs before anything of it exists: the application
// support folder (the library, its images, the codecs). It is made when
// missing and must then be a folder the run can write. One that cannot be
// used is told in one line that names the folder, the reason and the
// environment variable to fix, before the run starts: it once came out as the
// library's internal text ("boost::filesystem::create_directories: ...",
// "Codecs: Initialize: ...") at the end of a run. The log's folder is not
// needed: a log that cannot be written is the log's to tell (Log), and the
// run goes on without it.
//
// Main thread, at start-up, before the log exists.

#include <string>

class StartUpFolders
{
public:
  // "" when the application support folder can be used, else the line to
  // say (without "Error: " and the full stop).
  static std::string ApplicationSupportProblem();
};
