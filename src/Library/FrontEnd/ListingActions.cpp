/*
 * Turns database rows into text lines on standard output and carries out the administrative
 * changes to sections. The listings load their rows first and then print one line per row, handing
 * the deeper levels of an item to ItemTreePrinter. The functions keep no state of their own: they
 * work on the session passed in, and failures gather in RunReport. Resetting removes items one
 * transaction at a time between a batch start and a batch flush, while creating a section is one
 * transaction as a whole.
 */
#include "Library/FrontEnd/ListingActions.h"

#include <cstdio>
#include <ctime>
#include <exception>

#include "Library/Database/Database.h"
#include "CommonStrings.h"
#include "Library/FrontEnd/ItemTreePrinter.h"
#include "Library/FrontEnd/RunReport.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "TerminalText.h"

namespace
{
// The per-account data of the listings is the owner's.
const int kOwnerAccount = 1;
} // namespace

void ListingActions::ListSections(const Database& db)
{
  // Only the number goes through the format, and the name is appended after it, so a percent sign
  // in a name is not read as a conversion. Section 7 named Films gives "  7: Films".
  for (const LibrarySectionPtr& section : LibrarySection::FindAll(db))
    TerminalText::Line(stdout, StringFormat("%3d: ", section->id) + section->name);
}

void ListingActions::ListSectionItems(const Database& db, int sectionID)
{
  std::vector<MetadataItemPtr> items;
  // A parent of -1 asks for the items at the top level; ListItemChildren passes a real item id in
  // the same place.
  MetadataItem::FindAllInSection(db, items, sectionID, -1, kOwnerAccount);
  for (const MetadataItemPtr& item : items)
    TerminalText::Line(stdout, StringFormat("%5d: ", item->id) + item->title);
}

void ListingActions::ListItemChildren(const Database& db, int sectionID, const std::vector<int>& itemIDs)
{
  for (int itemID : itemIDs)
  {
    std::vector<MetadataItemPtr> children;
    MetadataItem::FindAllInSection(db, children, sectionID, itemID, kOwnerAccount);
    for (const MetadataItemPtr& child : children)
      TerminalText::Line(stdout, StringFormat("%5d: ", child->id) + child->getTitle());
  }
}

void ListingActions::PrintItemInfo(const Database& db, const std::vector<int>& itemIDs)
{
  for (int itemID : itemIDs)
  {
    // Media and parts are needed below, so the item is loaded with its full data. An id that finds
    // nothing is passed over without a line, and the ids after it are still printed.
    MetadataItemPtr item = MetadataItem::FindWithFullData(db, itemID, kOwnerAccount);
    if (!item)
      continue;
    TerminalText::Line(stdout, "Title: " + item->title);
    ItemTreePrinter::printAnalysis(db, item, 2);
    for (const MediaItemPtr& media : item->mediaItems)
      for (const MediaPartPtr& part : media->mediaParts)
        TerminalText::Line(stdout, "  Part: " + part->file);
  }
}

void ListingActions::PrintTree(const Database& db, int sectionID)
{
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllInSection(db, items, sectionID, -1, kOwnerAccount);
  for (const MetadataItemPtr& item : items)
  {
    std::string line = "* " + item->getTitle();
    if (item->year > 0)
      line += StringFormat(" [%d]", item->year);
    TerminalText::Line(stdout, line);
    // dumpItem starts below the item it is given, so the title line has to be printed first. A
    // year of 0 or less adds no brackets; 1999 adds " [1999]".
    ItemTreePrinter::dumpItem(db, item, 2);
  }
}

void ListingActions::ResetSection(const Database& db, int sectionID)
{
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllItemsInSection(db, items, sectionID);

  // The save needs a change stamp from the running server. Taken before the
  // first deletion, so that a server that is down stops the reset while the
  // library is still whole; a reset that fails half-way leaves the section
  // marked unscanned, which the next scan puts right.
  LibrarySectionPtr section = LibrarySection::Find(db, sectionID);
  if (section)
  {
    section->scannedAt = Database::NullTm();
    section->save(db);
  }
  // Flushed at once, so that the count is seen before a long deletion even when standard output is
  // a buffered pipe or file.
  std::printf("Deleting %lu items.\n", static_cast<unsigned long>(items.size()));
  std::fflush(stdout);

  COCOA_DestructionBatchStart(sectionID);
  for (const MetadataItemPtr& item : items)
  {
    // One transaction per item keeps an item and its media together: if the third of five fails,
    // the first two stay deleted and the last two are not touched.
    db.runTransaction(__FILE__, __LINE__, [&] {
      // The listed item is loaded again for its media, which are destroyed before the item that
      // leads to them. An item no longer found has no media to walk.
      if (MetadataItemPtr full = MetadataItem::FindWithFullData(db, item->id, kOwnerAccount))
        for (const MediaItemPtr& media : full->mediaItems)
          MediaItem::Destroy(db, media->id);
      MetadataItem::Destroy(db, item->id);
      for (const DirPtr& dir : Dir::FindAllInSection(db, sectionID, ""))
        Dir::Destroy(db, dir->id);
    });
  }

  LibraryTimeline_CullTimeline(sectionID, std::time(nullptr));
  COCOA_DestructionBatchFlush(sectionID);
}

int ListingActions::CreateSection(const Database& db, const std::string& name, int sectionType,
                                  const std::string& location, const std::string& language,
                                  const std::string& agent)
{
  LibrarySectionPtr section = std::make_shared<LibrarySection>(name);
  section->sectionType = sectionType;
  section->language = language.empty() ? "en" : language;
  section->agent = agent.empty() ? LibrarySection::GetSectionAgent(sectionType, false) : agent;
  // The scanner is chosen from the type and the agent together, so the agent must have its default
  // by now.
  section->scanner = LibrarySection::GetSectionScanner(sectionType, section->agent);

  try
  {
    // Both rows are written in one transaction, so a location that cannot be saved does not leave
    // behind a section without a folder.
    db.runTransaction(__FILE__, __LINE__, [&] {
      section->save(db);
      SectionLocation sectionLocation;
      // The section's id is known only after its save, which is why the location is filled in
      // second.
      sectionLocation.librarySectionId = section->id;
      sectionLocation.rootPath = location;
      sectionLocation.save(db);
    });
    TerminalText::Line(stdout, "Created new section '" + name + StringFormat("' with ID %d.", section->id));
    return section->id;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception thrown while creating section: %s", e.what());
    RunReport::NoteFailure("the section '" + name + "' was not created", e);
    return -1;
  }
}

void ListingActions::DeleteSection(const Database& db, const LibrarySectionPtr& section)
{
  try
  {
    // The record in memory outlives the rows, so its name and id can still be printed afterwards.
    // The caller must pass a section, not null.
    LibrarySection::Destroy(db, section->id);
    // Said as a created section is: a deletion that printed nothing looked
    // like one that did nothing.
    TerminalText::Line(stdout, "Deleted section '" + section->name + StringFormat("' with ID %d.", section->id));
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception thrown while deleting section: %s", e.what());
    RunReport::NoteFailure(StringFormat("section %d was not deleted", section->id), e);
  }
}

void ListingActions::ReportErrors(const std::string& clause, const std::function<void()>& action)
{
  try
  {
    action();
  }
  catch (const std::exception& e)
  {
    RunReport::NoteFailure(clause, e);
  }
  // Reached after success and after a noted failure alike, so lines printed before an action
  // failed still come out. An exception not derived from std::exception passes through and skips
  // this.
  std::fflush(stdout);
}
