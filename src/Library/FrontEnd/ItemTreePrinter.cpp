#include "Library/FrontEnd/ItemTreePrinter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "CommonStrings.h"
#include "HTTP/RequestHandler.h"
#include "Library/Analysis/MetadataAnalysisTarget.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "MediaStreamType.h"
#include "MetadataType.h"
#include "TagType.h"
#include "TerminalText.h"

namespace
{
const int kAnalysisTagTypes[] = {TAG_TYPE_CHAPTER,  TAG_TYPE_CAMERA_MAKE, TAG_TYPE_CAMERA_MODEL, TAG_TYPE_APERTURE,
                                  TAG_TYPE_EXPOSURE, TAG_TYPE_ISO,         TAG_TYPE_LENS};

// The first name of a tag type, or "".
std::string FirstName(const std::map<int, std::vector<TagPtr>>& tags, int tagType)
{
  auto found = tags.find(tagType);
  return found == tags.end() || found->second.empty() ? std::string() : found->second.front()->tag;
}

// Milliseconds as H:MM:SS.mmm.
std::string ClockText(int milliseconds)
{
  if (milliseconds < 0)
    milliseconds = 0;
  const int seconds = milliseconds / 1000;
  return StringFormat("%d:%02d:%02d.%03d", seconds / 3600, seconds / 60 % 60, seconds % 60, milliseconds % 1000);
}

// One line of the outline, indented by offset blanks.
void PrintLine(int offset, const std::string& text)
{
  TerminalText::Line(stdout, std::string(static_cast<std::size_t>(std::max(0, offset)), ' ') + text);
}

void PrintImages(const MetadataItem& item, int offset)
{
  ItemTreePrinter::printIfNotEmpty("* Poster: %s", item.userThumbUrl, offset);
  ItemTreePrinter::printIfNotEmpty("* Art: %s", item.userArtUrl, offset);
  ItemTreePrinter::printIfNotEmpty("* Banner: %s", item.userBannerUrl, offset);
}

// imagesShown: the item's images stand above its title line already (a child
// of a level printed before it), and a second time was once one too many.
void PrintMedia(const Database& db, int itemID, int offset, bool imagesShown)
{
  // The children query brings no media: load the item once more with them.
  // It may have gone in between; then there is nothing left to show.
  MetadataItemPtr full = MetadataItem::FindWithFullData(db, itemID, 1);
  if (!full)
    return;

  if (!imagesShown)
    PrintImages(*full, offset + 2);
  ItemTreePrinter::printAnalysis(db, full, offset + 2);
  for (const MediaItemPtr& media : full->mediaItems)
  {
    std::map<std::string, std::string> hints;
    RequestHandler::ParseArguments(media->hints, hints);
    auto guid = hints.find("guid");
    for (const MediaPartPtr& part : media->mediaParts)
    {
      std::string line = "* Part: " + part->file;
      if (guid != hints.end())
        line += " [" + guid->second + "]";
      PrintLine(offset + 4, line);
      ItemTreePrinter::printIfNotEmpty("* Subtitles: %s", ItemTreePrinter::SubtitleText(*part), offset + 6);
    }
  }
}

// An album's tracks in the order they play: disc, then track. The children
// query orders tracks of several discs by title among equal track numbers.
void OrderTracks(const MetadataItem& album, std::vector<MetadataItemPtr>& tracks)
{
  if (album.metadataType != METADATA_ALBUM)
    return;
  std::stable_sort(tracks.begin(), tracks.end(), [](const MetadataItemPtr& a, const MetadataItemPtr& b) {
    return std::make_pair(a->absoluteIndex, a->index) < std::make_pair(b->absoluteIndex, b->index);
  });
}

// "* Episode 3", with " (2023-03-15)" after it when the episode has an air
// date; an episode known by its date alone (a daily show's) has no number to
// give, and "-1" was no number.
std::string EpisodeLine(const MetadataItem& episode)
{
  std::string line = "* Episode";
  if (episode.index >= 0)
    line += StringFormat(" %d", episode.index);
  if (episode.originallyAvailableAt.tm_year > 0)
    line += " (" + Database::TimeString(episode.originallyAvailableAt, false) + ")";
  return line;
}

void DumpItem(const Database& db, const std::shared_ptr<MetadataItem>& item, int offset, bool imagesShown)
{
  std::vector<MetadataItemPtr> children = item->findChildren(db);
  if (children.empty())
  {
    PrintMedia(db, item->id, offset, imagesShown);
    return;
  }

  OrderTracks(*item, children);
  for (const MetadataItemPtr& child : children)
  {
    // A child's images stand two columns left of its title line.
    PrintImages(*child, offset);
    std::string line = child->metadataType == METADATA_EPISODE ? EpisodeLine(*child) : "* " + child->getTitle();
    if (child->year > 0)
      line += StringFormat(" [%d]", child->year);
    PrintLine(offset + 2, line);
    DumpItem(db, child, offset + 4, true);
  }
}
} // namespace

void ItemTreePrinter::printIfNotEmpty(const char* text, const std::string& parameter, int offset)
{
  if (parameter.empty())
    return;
  std::string line = text;
  const std::string::size_type place = line.find("%s");
  if (place != std::string::npos)
    line.replace(place, 2, parameter);
  PrintLine(offset, line);
}

std::string ItemTreePrinter::CameraText(const std::map<int, std::vector<TagPtr>>& tags)
{
  // Models mostly repeat the make ("Canon EOS 80D"); some do not ("iPhone 12").
  const std::string make = FirstName(tags, TAG_TYPE_CAMERA_MAKE);
  std::string camera = FirstName(tags, TAG_TYPE_CAMERA_MODEL);
  if (camera.compare(0, make.size(), make) != 0)
    camera = camera.empty() ? make : make + " " + camera;
  std::vector<std::string> pieces;
  if (!camera.empty())
    pieces.push_back(camera);
  for (int tagType : {TAG_TYPE_LENS, TAG_TYPE_APERTURE})
    if (!FirstName(tags, tagType).empty())
      pieces.push_back(FirstName(tags, tagType));
  if (!FirstName(tags, TAG_TYPE_EXPOSURE).empty())
    pieces.push_back(FirstName(tags, TAG_TYPE_EXPOSURE) + " s");
  if (!FirstName(tags, TAG_TYPE_ISO).empty())
    pieces.push_back("ISO " + FirstName(tags, TAG_TYPE_ISO));
  std::string text;
  for (const std::string& piece : pieces)
    text += (text.empty() ? "" : ", ") + piece;
  return text;
}

std::string ItemTreePrinter::ChapterText(const Tag& chapter)
{
  const int index = chapter.tagging ? chapter.tagging->index : -1;
  const int start = chapter.tagging ? chapter.tagging->timeOffset : -1;
  const int end = chapter.tagging ? chapter.tagging->endTimeOffset : -1;
  std::string text = StringFormat("%d: ", index) + (chapter.tag.empty() ? "(untitled)" : chapter.tag) + " (" +
                     ClockText(start) + "-" + ClockText(end) + ")";
  if (chapter.tagging && !chapter.tagging->thumbUrl.empty())
    text += " " + chapter.tagging->thumbUrl;
  return text;
}

void ItemTreePrinter::printAnalysis(const Database& db, const std::shared_ptr<MetadataItem>& item, int offset)
{
  // The listings load items without their taggings: one read brings them.
  std::map<int, std::vector<TagPtr>>& tags = item->tags;
  for (int tagType : kAnalysisTagTypes)
    tags.erase(tagType);
  MetadataItem::ReadTaggings(db, item, false);
  printIfNotEmpty("* Camera: %s", CameraText(tags), offset);
  auto chapters = tags.find(TAG_TYPE_CHAPTER);
  if (chapters == tags.end())
    return;
  for (const TagPtr& chapter : chapters->second)
    printIfNotEmpty("* Chapter %s", ChapterText(*chapter), offset);
}

std::string ItemTreePrinter::SubtitleText(const MediaPart& part)
{
  std::string text;
  for (const MediaStreamPtr& stream : part.mediaStreams)
  {
    if (stream->streamTypeId != STREAM_SUBTITLE)
      continue;
    text += "(" + stream->codec;
    if (!stream->language.empty())
      text += ", " + stream->language;
    text += ")";
  }
  return text;
}

void ItemTreePrinter::dumpItem(const Database& db, const std::shared_ptr<MetadataItem>& item, int offset)
{
  DumpItem(db, item, offset, false);
}
