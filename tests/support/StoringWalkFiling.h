#pragma once
// Stands in for assimilation the way the folder walk needs it: every scanned
// media item becomes (or matches, by file path, and is brought back when it
// was marked deleted) one media_items row with one media_parts row carrying
// the file's size, its modification time and its folder row, and a new
// metadata item id when it is new (a photo's or clip's in the album chain of
// its folder, as the program files them). Assimilations and
// refreshes are recorded as by RecordingWalkFiling.

#include "tests/support/RecordingWalkFiling.h"

namespace zarn_test
{
class StoringWalkFiling : public RecordingWalkFiling
{
public:
  StoringWalkFiling();
  // Media items stored so far (new ones only).
  int stored = 0;
};
} // namespace zarn_test
