#include "Library/FrontEnd/ItemTreePrinter.h"

#include <cstdio>
#include <map>

#include "HTTP/RequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "MediaStreamType.h"

namespace
{
void PrintBlanks(int count)
{
  for (int i = 0; i < count; ++i)
    std::putchar(' ');
}

void PrintImages(const MetadataItem& item, int offset)
{
  ItemTreePrinter::printIfNotEmpty("* Poster: %s\n", item.userThumbUrl, offset);
  ItemTreePrinter::printIfNotEmpty("* Art: %s\n", item.userArtUrl, offset);
  ItemTreePrinter::printIfNotEmpty("* Banner: %s\n", item.userBannerUrl, offset);
}

void PrintMedia(const Database& db, int itemID, int offset)
{
  // The children query brings no media: load the item once more with them.
  // It may have gone in between; then there is nothing left to show.
  MetadataItemPtr full = MetadataItem::FindWithFullData(db, itemID, 1);
  if (!full)
    return;

  PrintImages(*full, offset + 2);
  for (const MediaItemPtr& media : full->mediaItems)
  {
    std::map<std::string, std::string> hints;
    RequestHandler::ParseArguments(media->hints, hints);
    auto guid = hints.find("guid");
    for (const MediaPartPtr& part : media->mediaParts)
    {
      PrintBlanks(offset + 4);
      std::printf("* Part: %s", part->file.c_str());
      if (guid != hints.end())
        std::printf(" [%s]", guid->second.c_str());
      std::printf("\n");
      ItemTreePrinter::printIfNotEmpty("* Subtitles: %s\n", ItemTreePrinter::SubtitleText(*part), offset + 6);
    }
  }
}
} // namespace

void ItemTreePrinter::printIfNotEmpty(const char* text, const std::string& parameter, int offset)
{
  if (parameter.empty())
    return;
  PrintBlanks(offset);
  std::printf(text, parameter.c_str());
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
  std::vector<MetadataItemPtr> children = item->findChildren(db);
  if (children.empty())
  {
    PrintMedia(db, item->id, offset);
    return;
  }

  for (const MetadataItemPtr& child : children)
  {
    // A child's images stand two columns left of its title line.
    PrintImages(*child, offset);
    PrintBlanks(offset + 2);
    if (child->metadataType == METADATA_EPISODE)
    {
      std::printf("* Episode %d", child->index);
      if (child->originallyAvailableAt.tm_year > 0)
        std::printf(" (%s)", Database::TimeString(child->originallyAvailableAt, false).c_str());
    }
    else
    {
      std::printf("* %s", child->getTitle().c_str());
    }
    if (child->year > 0)
      std::printf(" [%d]", child->year);
    std::printf("\n");
    dumpItem(db, child, offset + 4);
  }
}
