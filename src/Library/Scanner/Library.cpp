#include "Library/Scanner/Library.h"

#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/PythonInterpreter.h"

Library* Library::g_library = nullptr;

Library* Library::Get()
{
  if (!g_library)
    g_library = new Library();
  return g_library;
}

void Library::scan(const Database& db, bool refreshing, WalkFiling& filing)
{
  for (const LibrarySectionPtr& section : LibrarySection::FindAll(db))
    section->scan(db, refreshing, filing);
}

void Library::refreshMetadata(const Database& db, bool force)
{
  for (const LibrarySectionPtr& section : LibrarySection::FindAll(db))
  {
    if (!force && section->refreshesAsItScans())
      LibrarySection::waitForRefreshToFinish();
    else
      section->refreshMetadata(db, force);
  }
}

bool Library::InitializePython()
{
  return PythonInterpreter::Initialize();
}
