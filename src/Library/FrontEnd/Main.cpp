// The scanner's entry point: start-up and shut-down of one run.
//
// Exit statuses: 0 for every run that gets through, including usage errors and
// errors that the library stage reports; -1 when the library database cannot
// be opened, and when start-up fails or an inline action (list, generate,
// tree, reset, info) fails, so that a caller can tell the run did not do its job.

#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "CommonMachine.h"
#include "Library/Database/Database.h"
#include "Library/FrontEnd/ActionDispatch.h"
#include "Library/FrontEnd/CodecInspectorServices.h"
#include "Library/FrontEnd/ProgramOptions.h"
#include "Library/Scanner/Library.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MediaCommon.h"
#include "Preferences.h"
#include "Transcoder/CodecManager.h"

namespace
{
const char* const kProgramName = "Zarn Media Scanner";

// Reports an error that ends a step of the run, on standard output and in the log.
void ReportError(const std::exception& e)
{
  printf("Error: %s\n", e.what());
  fflush(stdout);
  Log::Out(LOG_LEVEL_ERROR, "Error: %s", e.what());
}

void StartLibraries()
{
  CURLcode curlResult = curl_global_init(CURL_GLOBAL_ALL);
  if (curlResult != CURLE_OK)
    Log::FatalError("curl_global_init failed: %i", static_cast<int>(curlResult));

  MediaCommon::Initialize();
  // The device identifier and the codec folder exist before any analysis
  // asks for a decoder; a manager that cannot be set up ends the run here.
  CodecManager::Get();
  // Inspectors then fetch decoders through the manager, not libavcodec alone.
  CodecInspectorServices::InstallForProgram();
}

// The first Database of the process installs the library database when it is
// missing and opens the pool of sessions: prove that it opens before any work.
bool ProveDatabase()
{
  try
  {
    Database trial;
  }
  catch (const std::exception& e)
  {
    printf("Database corruption: %s\n", e.what());
    Log::Out(LOG_LEVEL_ERROR, "Database corruption: %s", e.what());
    return false;
  }
  return true;
}

int RunActions(const Database& db)
{
  // The embedded scanner interpreter (Library::InitializePython) is started
  // and the Library singleton taken here, before the section is resolved.
  Library::InitializePython();
  Library::Get();
  std::shared_ptr<LibrarySection> section = ResolveSection(db);

  int status = 0;
  try
  {
    RunInlineAction(db, section);
  }
  catch (const std::exception& e)
  {
    ReportError(e);
    status = -1;
  }

  // Runs after every inline action too: it waits for the background work
  // they may have started.
  try
  {
    RunLibraryStage(db, section);
  }
  catch (const std::exception& e)
  {
    printf("Error: %s\n", e.what());
  }
  return status;
}
} // namespace

int main(int argc, char** argv)
{
  PreserveCommandLine(argc, argv);
  // Usage errors end the process here, before the log or any file exists.
  parseProgramOptions(argc, argv);

  // Load the preference store before the log writer starts: the writer reads
  // preferences for every line, and lines the store logs while it is being
  // created on the writer thread itself (a damaged Preferences.xml) would be lost.
  Preferences::Get();

  Log::Initialize(kProgramName + logFileSuffix);

  int status = 0;
  try
  {
    StartLibraries();
    if (!ProveDatabase())
      return -1;

    Database db;
    status = RunActions(db);
  }
  catch (const std::exception& e)
  {
    ReportError(e);
    status = -1;
  }

  // Every notification still queued reaches the server, in order, before exit.
  COCOA_DrainMessages();
  return status;
}
