// The record: metadata types, construction and copying, the GUID helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/Clip.h"
#include "Library/MetadataTypes/Episode.h"
#include "Library/MetadataTypes/Movie.h"
#include "Library/MetadataTypes/Photo.h"
#include "Library/MetadataTypes/Track.h"
#include "Library/Records/Tag.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Checks the numbered metadata types, how items of those types are built and copied, and what is
// read out of an item's GUID. The rows declared here drive the static lookups, so a new type
// number needs a row before those tests cover it. Later tests follow an item from Create, which
// leaves its type at -1, through syncWithHints, which fills it in. The rest builds items directly
// and looks at their defaults, at what two copies share, and at GUID parsing, none of which uses a
// library database.
struct TypeRow
{
  int type;
  const char* name;
  const char* className;
  // True for types that hold no other items and have a class of their own in Create. A childType
  // of -1 is not enough: trailer (5) and podcast (17) have no child type, yet are not leaves.
  bool leaf;
  // The type found at the bottom of the hierarchy: show (2) gives 4 directly, not its season. A
  // leaf names itself, and -1 means there is none.
  int leafType;
  // One level down only, so show 2 gives 3, season 3 gives 4 and episode 4 ends the chain with -1.
  int childType;
};

// Every numbered type, plus numbers outside the table.
const TypeRow kTypes[] = {
  {1, "movie", "Video", true, 1, -1},          {2, "show", "Directory", false, 4, 3},
  {3, "season", "Directory", false, 4, 4},     {4, "episode", "Video", true, 4, -1},
  {5, "trailer", "Video", false, -1, -1},      {8, "artist", "Directory", false, 10, 9},
  {9, "album", "Directory", false, 10, 10},    {10, "track", "Track", true, 10, -1},
  {12, "clip", "Video", true, 12, -1},         {13, "photo", "Photo", true, 13, -1},
  {14, "photo", "Directory", false, 13, 13},   {15, "playlist", "Playlist", false, -1, -1},
  {16, "directory", "Directory", false, -1, -1}, {17, "podcast", "Media", false, 10, -1},
  {42, "playlist", "Playlist", false, -1, -1}, {50, "common", "Common", false, -1, -1},
  {0, "unknown", "Media", false, -1, -1},      {6, "unknown", "Media", false, -1, -1},
  {-1, "unknown", "Media", false, -1, -1}};
} // namespace

TEST(MetadataTypeTest, EveryTypeAnswersFromTheTable)
{
  for (const TypeRow& row : kTypes)
  {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(row.name, MetadataItem::GetType(row.type));
    EXPECT_EQ(row.className, MetadataItem::GetClassName(row.type));
    EXPECT_EQ(row.leaf, MetadataItem::IsLeafType(row.type));
    EXPECT_EQ(row.leafType, MetadataItem::GetLeafType(row.type));
    EXPECT_EQ(row.childType, MetadataItem::GetChildType(row.type));
  }
  // Only numbers outside the table are reported.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Asked for unknown type: 0"));
  // A negative number must get the same answer as an unused one such as 0, not reach outside the
  // table.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Asked for unknown type: -1"));
  // The loop has asked for 42 as well, so the missing line proves that it counts as known, even
  // though it shares its name and class with 15.
  EXPECT_FALSE(HasLogLine(LOG_LEVEL_DEBUG, "Asked for unknown type: 42"));
}

TEST(MetadataTypeTest, ParseTypeTakesWholeClassNamesIgnoringCase)
{
  // Parsing is not the reverse of GetType: 14 is named "photo" there but is reached only as
  // "photoalbum" here, and "trailer" and "podcast" are names GetType gives that parse to -1. Part
  // of a name, a plural or a leading blank fails too.
  const std::pair<const char*, int> cases[] = {
    {"PHOTOALBUM", 14}, {"photoalbum", 14}, {"Photo", 13},   {"movie", 1},    {"EPISODE", 4},  {"Track", 10},
    {"season", 3},      {"Show", 2},        {"album", 9},    {"artist", 8},   {"Clip", 12},    {"playlist", 15},
    {"", -1},           {"trailer", -1},    {"Directory", -1}, {"PODCAST", -1}, {"Movies", -1}, {" Movie", -1},
    {"Mov", -1}};
  // The quotes in the failure message make an empty input or a leading blank visible.
  for (const auto& c : cases)
    EXPECT_EQ(c.second, MetadataItem::ParseType(c.first)) << "'" << c.first << "'";
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown metadata type: "));
  // Two blanks follow the colon: one belongs to the message and one to the input, which is
  // reported untrimmed.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown metadata type:  Movie"));
}

TEST(MetadataTypeTest, CreateMakesTheLeafClassesOnly)
{
  MetadataItemPtr clip = MetadataItem::Create(12);
  ASSERT_TRUE(clip);
  EXPECT_TRUE(std::dynamic_pointer_cast<Clip>(clip));
  // A clip also passes a cast to Photo, so code that tells the two apart has to test for Clip
  // first. The plain photo below shows that the reverse does not hold.
  EXPECT_TRUE(std::dynamic_pointer_cast<Photo>(clip));
  EXPECT_EQ("Media", clip->className()); // until the hints set its type
  EXPECT_EQ(-1, clip->metadataType);
  EXPECT_EQ(-1, clip->librarySectionId);

  EXPECT_TRUE(std::dynamic_pointer_cast<Movie>(MetadataItem::Create(1)));
  EXPECT_TRUE(std::dynamic_pointer_cast<Episode>(MetadataItem::Create(4)));
  EXPECT_TRUE(std::dynamic_pointer_cast<Track>(MetadataItem::Create(10)));
  MetadataItemPtr photo = MetadataItem::Create(13);
  EXPECT_TRUE(std::dynamic_pointer_cast<Photo>(photo));
  EXPECT_FALSE(std::dynamic_pointer_cast<Clip>(photo));

  // Show, album and photo album are containers. Create answers with an empty pointer and a log
  // line instead of throwing, so callers must test the result.
  for (int type : {2, 9, 14})
  {
    EXPECT_FALSE(MetadataItem::Create(type)) << type;
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Unknown metadata type: " + std::to_string(type)));
  }
}

TEST(MetadataTypeTest, HintsSetTheTypeOfEachLeafClass)
{
  // The flag is the value expected of both provisional and local: movies, clips and photos get
  // true, episodes and tracks keep false.
  const std::pair<int, bool> cases[] = {{1, true}, {4, false}, {10, false}, {12, true}, {13, true}};
  for (const auto& c : cases)
  {
    MetadataItemPtr item = MetadataItem::Create(c.first);
    // Even an empty set of hints makes each class fill in its own type. Until then className()
    // answers "Media", because metadataType is still -1.
    item->syncWithHints({});
    EXPECT_EQ(c.first, item->metadataType);
    EXPECT_EQ(c.second, item->provisional) << c.first;
    EXPECT_EQ(c.second, item->local) << c.first;
    EXPECT_EQ(MetadataItem::GetClassName(c.first), item->className());
  }
}

TEST(MetadataItemRecordTest, ConstructionDefaults)
{
  // A null media pointer must leave the list empty and the count at 0. Storing it would give later
  // loops over mediaItems a null entry.
  MetadataItem item(3, 4, MediaItemPtr());
  EXPECT_EQ(-1, item.id);
  EXPECT_EQ(3, item.librarySectionId);
  EXPECT_EQ(4, item.metadataType);
  EXPECT_EQ(0, item.mediaItemCount);
  EXPECT_TRUE(item.mediaItems.empty());
  // A plain item starts at index 1, whereas a default Episode or Track starts at -1, which stands
  // for no known number.
  EXPECT_EQ(1, item.index);
  for (int value : {item.year, item.absoluteIndex, item.duration, item.contentRatingAge, item.parentYear,
                    item.parentIndex, item.grandparentId, item.leafCount, item.playlistItemId, item.parentId})
    EXPECT_EQ(-1, value);
  EXPECT_EQ(-1.0, item.rating);
  EXPECT_EQ(-1.0, item.audienceRating);
  EXPECT_EQ(-1, item.changedAt);
  EXPECT_EQ(-1, item.resourcesChangedAt);
  // tm_year counts from 1900, so 0 is what a zeroed tm holds.
  EXPECT_EQ(0, item.createdAt.tm_year);
  // The user fields have not been decoded yet; the first lock query moves the state on to CLEAN.
  EXPECT_EQ(MetadataItem::UNINITIALIZED, item.parameterState());

  auto media = std::make_shared<MediaItem>();
  MetadataItem withMedia(3, 1, media);
  ASSERT_EQ(1u, withMedia.mediaItems.size());
  // The item holds the very object it was given, not a copy, so later changes to media show
  // through the item.
  EXPECT_EQ(media, withMedia.mediaItems[0]);
  EXPECT_EQ(1, withMedia.mediaItemCount);
  // Being the first in the list does not make a media item the current one.
  EXPECT_FALSE(withMedia.currentMediaItem);

  Episode episode;
  EXPECT_EQ(-1, episode.index);
  EXPECT_EQ(-1, episode.season);
  EXPECT_EQ(-1, episode.episode);
  Track track;
  EXPECT_EQ(-1, track.index);
  EXPECT_EQ(1, track.discNumber);
  EXPECT_EQ(-1, track.albumYear);
}

TEST(MetadataItemRecordTest, CopiesShareRecordsButNotLists)
{
  MetadataItem source;
  source.mediaItems.push_back(std::make_shared<MediaItem>());
  source.tags[1].push_back(std::make_shared<Tag>("Drama"));

  // The list and the tag map are copied, but their entries are shared pointers. A write through an
  // entry therefore reaches both items, while adding an entry changes one item only.
  MetadataItem copy(source);
  copy.mediaItems[0]->width = 1920;
  copy.tags[1][0]->tag = "Comedy";
  EXPECT_EQ(1920, source.mediaItems[0]->width);
  EXPECT_EQ("Comedy", source.tags[1][0]->tag);

  copy.mediaItems.push_back(std::make_shared<MediaItem>());
  copy.tags[2].push_back(std::make_shared<Tag>("Set"));
  EXPECT_EQ(1u, source.mediaItems.size());
  // count() is used because source.tags[2] would itself insert an empty list under that key.
  EXPECT_EQ(0u, source.tags.count(2));
}

TEST(MetadataItemGuidTest, ProvisionalPersonalAgent)
{
  struct Row
  {
    const char* guid;
    bool provisional;
    bool personal;
    const char* agent;
  };
  const Row rows[] = {
    {"", true, false, "default"},
    {"local://12", true, false, "default"},
    {"vud.udozadi.dorevu.reve://34", false, true, "vud.udozadi.dorevu.reve"},
    {"xlocal://12", false, false, "xlocal"},
    {"com.agent.movies://tt0001?lang=en", false, false, "com.agent.movies"},
    {"noColonHere", false, false, "default"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.guid);
    MetadataItem item;
    item.guid = row.guid;
    EXPECT_EQ(row.provisional, item.isProvisional());
    // The static form works on bare text and must agree with the member on every row.
    EXPECT_EQ(row.provisional, MetadataItem::IsProvisional(row.guid));
    EXPECT_EQ(row.personal, item.isPersonalMedia());
    EXPECT_EQ(row.agent, item.getAgent("default"));
  }

  MetadataItem item;
  item.id = 77;
  EXPECT_EQ("local://77", item.buildProvisionalGuid());
}

// The language is one query argument; it used to run on over every later
// argument of the GUID ("fr&x=1").
TEST(MetadataItemGuidTest, GetLanguageStopsAtTheNextAmpersand)
{
  // The argument may stand anywhere in the query, and the first one wins:
  // "?x=1&lang=pt&y=2&lang=es" gives "pt".
  const std::pair<const char*, const char*> cases[] = {
    {"com.agent://1?lang=de", "de"},
    {"com.agent://1?lang=fr&x=1", "fr"},
    {"com.agent://1?x=1&lang=pt&y=2&lang=es", "pt"},
    {"com.agent://1?lang=", ""},
    {"com.agent://1", ""},
    {"", ""}};
  for (const auto& c : cases)
  {
    MetadataItem item;
    item.guid = c.first;
    EXPECT_EQ(c.second, item.getLanguage()) << c.first;
    // An empty "lang=" is treated like a missing one, so both yield the fallback "en".
    EXPECT_EQ(*c.second ? c.second : "en", item.getLanguage("en")) << c.first;
  }
}

TEST(MetadataItemGuidTest, BundleHashIsTheSha1OfTheGuid)
{
  MetadataItem item;
  item.guid = "local://1";
  // The digest is written out as 40 lower-case hex digits rather than computed here, so a change
  // in the hashed text or in the letter case fails the test.
  EXPECT_EQ("198909504e0ddbe47e762e6c09f8a4b434d34100", item.getMetadataBundleHash());
}
