#pragma once
// What a user reads when a run is stopped by a signal (Ctrl-C, a service
// manager's stop, a closed terminal): one line on standard error saying that
// nothing is damaged and that running the same command again finishes the
// work. The run still ends as the signal ends it (status 130 for SIGINT in a
// shell): every write is a transaction and every image is renamed into place
// whole, so stopping at once loses nothing that a re-run does not redo.
//
// Install runs once on the main thread before any other thread exists. The
// handler writes a fixed text, has the log write the lines it has not
// written yet (FatalSignals::SayLastWord) and re-raises the signal, all
// async-signal-safe; a second signal meanwhile ends the run at once.

class InterruptNotice
{
public:
  // Handles SIGINT, SIGTERM and SIGHUP for the rest of the process. Signals
  // that the caller ignores (a run started with nohup) stay ignored.
  static void Install();

  // The line written, with its line feed.
  static const char* Text();
};
