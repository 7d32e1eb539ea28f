#pragma once
// The outline that -t prints: every level of an item's subtree with its images
// and title line, and at the bottom of the hierarchy what analysis found (the
// camera of a photo, the chapters of a file) and the media files with their
// GUID hint and subtitle streams. For people to read: nothing is logged and
// nothing in the library changes. Database errors go to the caller. Every
// line goes out through TerminalText: titles and file names are shown with
// their control characters escaped.

#include <map>
#include <memory>
#include <string>
#include <vector>

class Database;
class MediaPart;
class MetadataItem;
class Tag;

class ItemTreePrinter
{
public:
  // Prints the subtree below item, indented by offset blanks (the tree action
  // passes 2). Each item's images are printed once: above the title line of
  // a child, below the title line of the item given. An album's tracks come
  // by disc and track; an episode without a number by its air date alone.
  static void dumpItem(const Database& db, const std::shared_ptr<MetadataItem>& item, int offset);

  // Prints one line: offset blanks and text with its "%s" replaced by
  // parameter (shown as TerminalText shows it), or nothing at all when
  // parameter is empty.
  static void printIfNotEmpty(const char* text, const std::string& parameter, int offset);

  // The item's camera and chapter lines, each after offset blanks:
  //   * Camera: Canon EOS 80D, EF-S18-135mm f/3.5-5.6 IS USM, f/5.6, 1/250 s, ISO 200
  //   * Chapter 1: Opening (0:00:00.000-0:00:05.000) /library/media/7/chapterImages/1
  // Reads the item's taggings into its tags; prints nothing when it has none
  // of these.
  static void printAnalysis(const Database& db, const std::shared_ptr<MetadataItem>& item, int offset);
  // The camera text of tags by type (TAG_TYPE_CAMERA_MAKE ... TAG_TYPE_LENS); "" without any.
  static std::string CameraText(const std::map<int, std::vector<std::shared_ptr<Tag>>>& tags);
  // One chapter (a tag holding its tagging): "1: Opening (0:00:00.000-0:00:05.000)",
  // then the image address when it has one.
  static std::string ChapterText(const Tag& chapter);

  // The subtitle streams of a part as "(codec, language)" entries side by
  // side, the language left out where there is none: "(srt, eng)(ass)".
  static std::string SubtitleText(const MediaPart& part);
};
