// An item's identity is its guid: it names the agent that matched the item,
// keys every account's settings and viewing history of it, and decides where
// its metadata bundle lies (the hash). setGuid is the one place where a guid
// changes together with all that is keyed on it; the identity changes that
// build on it (reset, adopting a candidate, unmatching) are operations and
// live in Library/ItemOperations/MetadataItemIdentity.cpp.
//
// The two moves are one transaction, the caller's when it has one (every
// caller saves the row in it): a failure between them leaves the old identity
// whole rather than the settings under the new guid and the views under the
// old.
//
// Thread: the caller's; the write lock of the transaction serialises it with
// every other writer.

#include <string>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/MetadataItemView.h"

bool MetadataItem::setGuid(const Database& db, const std::string& newGuid)
{
  if (newGuid == guid)
    return false;
  // Rows under the empty guid belong to no one identity (every item without
  // a guid would own them), so an item taking its first guid moves nothing.
  if (!guid.empty())
    db.runTransaction(__FILE__, __LINE__, [&] {
      MetadataItemSetting::Migrate(db, guid, newGuid);
      MetadataItemView::Migrate(db, guid, newGuid);
    });
  guid = newGuid;
  hash = getMetadataBundleHash();
  reconnectPreferences(db);
  return true;
}
