#pragma once
// How an item is refreshed, chosen by its metadata type: MetadataItem's
// virtual refreshMetadata reaches it through the records' hook table
// (LibraryHooks), which the operations fill, so that the item record never
// calls the server's agents itself.
//
// Two roads. A photo, and any item of a photo section, never meets the agents:
// it gets a fixed provisional guid and, when the section asks for it, goes to
// the server's automatic tagging. Every other item is searched for when its
// guid is provisional or names another agent, adopts the best candidate from
// score 80 up, and has the agents update it; on that road a show keeps a
// recorded guid unless the candidate's name is close to its title, a
// provisional episode has its show updated instead, and an artist has its
// unmatched albums refreshed after it.
//
// Runs on the main thread (single items) or a refresh pool worker (one
// Database per task); the strategies hold no state. Database errors pass to
// the caller.

#include <string>

class Database;
class MetadataItem;

class ItemRefresh
{
public:
  virtual ~ItemRefresh() = default;

  // The strategy for the item's type (reads the section's type when the item
  // is no photo itself).
  static const ItemRefresh& For(const Database& db, const MetadataItem& item);
  // MetadataItem::refreshMetadata: true when an update request was attempted
  // or a photo went to automatic tagging.
  static bool Refresh(const Database& db, MetadataItem& item, const std::string& agent,
                      const std::string& language, bool force, bool synchronous);

  virtual bool refresh(const Database& db, MetadataItem& item, const std::string& agent,
                       const std::string& language, bool force, bool synchronous) const = 0;
};
