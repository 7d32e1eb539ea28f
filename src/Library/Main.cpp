// The scanner's entry point: start-up and shut-down of one run.

#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <string>

#include "CommonMachine.h"
#include "Library/Database.h"
#include "Library/ServerNotifications.h"
#include "Log.h"
#include "MediaCommon.h"
#include "Preferences.h"
#include "Transcoder/CodecManager.h"

namespace
{
const char* const kProgramName = "Zarn Media Scanner";
}

int main(int argc, char** argv)
{
  PreserveCommandLine(argc, argv);

  // Load the preference store before the log writer starts: the writer reads
  // preferences for every line, and lines the store logs while it is being
  // created on the writer thread itself (a damaged Preferences.xml) would be lost.
  Preferences::Get();

  Log::Initialize(kProgramName);

  CURLcode curlResult = curl_global_init(CURL_GLOBAL_ALL);
  if (curlResult != CURLE_OK)
    Log::FatalError("curl_global_init failed: %i", static_cast<int>(curlResult));

  MediaCommon::Initialize();
  // The device identifier and the codec folder exist before any analysis
  // asks for a decoder; a manager that cannot be set up ends the run here.
  CodecManager::Get();

  // The first Database of the process installs the library database when it is
  // missing and opens the pool of sessions: prove that it opens before any work.
  try
  {
    Database trial;
  }
  catch (const std::exception& e)
  {
    printf("Database corruption: %s\n", e.what());
    Log::Out(LOG_LEVEL_ERROR, "Database corruption: %s", e.what());
    return -1;
  }

  {
    Database db;
  }

  // Every notification still queued reaches the server, in order, before exit.
  COCOA_DrainMessages();
  return 0;
}
