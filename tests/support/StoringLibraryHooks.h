#pragma once
// Stands in for assimilation the way the folder walk needs it: every scanned
// media item becomes (or matches, by file path) one media_items row with one
// media_parts row carrying the file's size, its modification time and its
// folder row, and a new metadata item id when it is new. Removals and
// refreshes are recorded as by RecordingLibraryHooks.

#include "tests/support/RecordingLibraryHooks.h"

namespace zarn_test
{
class StoringLibraryHooks : public RecordingLibraryHooks
{
public:
  StoringLibraryHooks();
  // Media items stored so far (new ones only).
  int stored = 0;
};
} // namespace zarn_test
