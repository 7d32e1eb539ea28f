// The operations behind the model's hook table (Library/Records/LibraryHooks.h),
// as the program runs them: the front end sees both folders that build them.

#include "Library/Records/LibraryHooks.h"

#include "Library/ItemOperations/ItemRefresh.h"
#include "Library/Scanner/PartHashPrefetch.h"

LibraryHooks::Table LibraryHooks::Defaults()
{
  Table table;
  table.refreshMetadata = ItemRefresh::Refresh;
  table.takeHashesReadAhead = PartHashPrefetch::Take;
  return table;
}
