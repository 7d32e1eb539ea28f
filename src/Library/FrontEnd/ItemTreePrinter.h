#pragma once
// The outline that -t prints: every level of an item's subtree with its images
// and title line, and at the bottom of the hierarchy the media files with their
// GUID hint and subtitle streams. For people to read: nothing is logged and
// nothing in the library changes. Database errors go to the caller.

#include <memory>
#include <string>

class Database;
class MediaPart;
class MetadataItem;

class ItemTreePrinter
{
public:
  // Prints the subtree below item, indented by offset blanks (the tree action
  // passes 2).
  static void dumpItem(const Database& db, const std::shared_ptr<MetadataItem>& item, int offset);

  // Prints offset blanks and text (one "%s") formatted with parameter, or
  // nothing at all when parameter is empty.
  static void printIfNotEmpty(const char* text, const std::string& parameter, int offset);

  // The subtitle streams of a part as "(codec, language)" entries side by
  // side, the language left out where there is none: "(srt, eng)(ass)".
  static std::string SubtitleText(const MediaPart& part);
};
