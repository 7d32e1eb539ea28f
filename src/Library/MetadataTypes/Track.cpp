#include "Library/MetadataTypes/Track.h"

#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/Album.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// A hint's text; absent and empty are alike.
std::string Text(const std::map<std::string, std::string>& hints, const char* name)
{
  auto found = hints.find(name);
  return found == hints.end() ? std::string() : found->second;
}

void ReadInt(const std::map<std::string, std::string>& hints, const char* name, int& target)
{
  auto found = hints.find(name);
  if (found != hints.end())
    safe_lexical_cast(found->second, target);
}

// How many of a name's first ASCII letters its look-up ranges vary in case.
constexpr std::size_t kFoldedLetters = 4;
constexpr std::size_t kCaseVariants = std::size_t(1) << kFoldedLetters;

// The text just above every text that begins with `prefix`, in the indexes'
// byte order; false when there is none (an empty prefix, or 0xFF bytes only).
bool AboveEveryExtension(std::string prefix, std::string& above)
{
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
    prefix.pop_back();
  if (prefix.empty())
    return false;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  above = std::move(prefix);
  return true;
}

// [low, high) ranges of the title indexes that hold every text the name
// matches as a LIKE pattern without wildcards. LIKE folds the case of ASCII
// letters and of nothing else, and reads a text up to its first NUL, so a
// matching text begins with one of the case variants of the name's start
// (up to its kFoldedLetters-th ASCII letter): one range for each, narrow
// enough past the common first letters ("The ") that it holds few titles of
// any kind. The same ranges serve a column that compares without case (the
// sort titles): there the all-lower-case variant's range holds every match.
// Empty when a range has no upper end.
std::vector<std::pair<std::string, std::string>> CaseVariantRanges(const std::string& name)
{
  std::string start = name.substr(0, name.find('\0'));
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < start.size() && letters.size() < kFoldedLetters; ++i)
    if ((start[i] >= 'a' && start[i] <= 'z') || (start[i] >= 'A' && start[i] <= 'Z'))
      letters.push_back(i);
  if (letters.size() == kFoldedLetters)
    start.resize(letters.back() + 1);
  std::vector<std::pair<std::string, std::string>> ranges;
  for (unsigned variant = 0; variant < (1u << letters.size()); ++variant)
  {
    std::string low = start;
    for (std::size_t bit = 0; bit < letters.size(); ++bit)
    {
      char& letter = low[letters[bit]];
      const char lower = static_cast<char>(letter | 0x20);
      letter = ((variant >> bit) & 1) ? static_cast<char>(lower - 0x20) : lower;
    }
    std::string high;
    if (!AboveEveryExtension(low, high))
      return {};
    ranges.emplace_back(std::move(low), std::move(high));
  }
  return ranges;
}

// The section's artist whose title or sort title is the name, ignoring the
// case of ASCII letters; "%" and "_" in a name match only themselves. When
// several match, the one filed first (the lowest id).
//
// A pattern match cannot use the title indexes, and through the section's
// index every artist of the section was tested for every track: the look-ups
// grew with the artists (about a millisecond per track at 5,000 of them).
// The title indexes are read instead over the ranges where a match can lie,
// and the same patterns are tested there.
MetadataItemPtr FindArtist(const Database& db, int sectionId, const std::string& name, const std::string& sortName)
{
  // A pattern that is a bare parameter makes SQLite prepare the statement
  // again for every new value (to weigh an index for the pattern's prefix,
  // which this query never takes): the pattern is an expression instead.
  static const std::string matches = "(title like (? || '') escape '\\' or title_sort like (? || '') escape '\\')";
  const std::vector<std::pair<std::string, std::string>> titleRanges = CaseVariantRanges(name);
  const std::vector<std::pair<std::string, std::string>> sortRanges = CaseVariantRanges(sortName);
  const std::string namePattern = Database::LikePattern(name, DbWildcardType::None, false);
  const std::string sortPattern = Database::LikePattern(sortName, DbWildcardType::None, false);
  if (titleRanges.empty() || sortRanges.empty())
  {
    // No range holds them all: every artist of the section is tested.
    static const std::string everyArtist = "select " + MetadataItem::SelectList() +
                                           " from metadata_items where metadata_type=? and library_section_id=? and " +
                                           matches + " limit 1";
    SqliteCachedStatement statement(*db.get(), everyArtist);
    statement.bind(1, static_cast<int>(METADATA_ARTIST));
    statement.bind(2, sectionId);
    statement.bind(3, namePattern);
    statement.bind(4, sortPattern);
    return MetadataItem::LoadFirst(statement);
  }

  // The type and section are kept off the index choice ("+"): their index
  // would take SQLite through every artist again.
  static const std::string inRanges = [] {
    std::string sql = "select id from metadata_items where (";
    for (const char* column : {"title", "title_sort"})
      for (std::size_t i = 0; i < kCaseVariants; ++i)
        sql += std::string(sql.back() == '(' ? "" : " or ") + "(" + column + ">=? and " + column + "<?)";
    return sql + ") and +metadata_type=? and +library_section_id=? and " + matches;
  }();
  SqliteCachedStatement statement(*db.get(), inRanges);
  int parameter = 1;
  for (const auto* ranges : {&titleRanges, &sortRanges})
    for (std::size_t i = 0; i < kCaseVariants; ++i)
    {
      // A name with fewer letters has fewer variants: its first range fills
      // the slots left.
      const std::pair<std::string, std::string>& range = i < ranges->size() ? (*ranges)[i] : ranges->front();
      statement.bind(parameter++, range.first);
      statement.bind(parameter++, range.second);
    }
  statement.bind(parameter++, static_cast<int>(METADATA_ARTIST));
  statement.bind(parameter++, sectionId);
  statement.bind(parameter++, namePattern);
  statement.bind(parameter, sortPattern);
  // The lowest id is taken here: asked for min(id), SQLite may walk the
  // table in id order instead of the ranges.
  long long first = -1;
  while (statement.step())
    if (first == -1 || statement.int64(0) < first)
      first = statement.int64(0);
  // None matched: the name's first track makes the artist.
  if (first == -1)
    return MetadataItemPtr();
  return MetadataItem::Find(db, static_cast<int>(first));
}
} // namespace

Track::Track()
{
  index = -1;
}

Track::~Track() = default;

void Track::syncWithHints(const std::map<std::string, std::string>& hints)
{
  MetadataItem::syncWithHints(hints);
  metadataType = METADATA_TRACK;

  const std::string hintGuid = Text(hints, "guid");
  if (!hintGuid.empty())
  {
    guid = hintGuid;
    hash = getMetadataBundleHash();
  }
  albumGUID = Text(hints, "album_guid");
  artistGUID = Text(hints, "artist_guid");
  albumThumbURL = Text(hints, "album_thumb_url");
  artistThumbURL = Text(hints, "artist_thumb_url");
  ReadInt(hints, "year", albumYear);

  // An album artist files the track; the track's own artist is then kept as
  // its original title.
  artist = Text(hints, "album_artist");
  if (artist.empty())
    artist = Text(hints, "artist");
  else
    originalTitle = Text(hints, "artist");
  album = Text(hints, "album");
  namedByFolders = Text(hints, "named_by_folders") == "1";
  ReadInt(hints, "index", index);
  ReadInt(hints, "disc", discNumber);
  absoluteIndex = discNumber;
}

MetadataItemPtr Track::findOrCreateArtist(const Database& db)
{
  MetadataItemPtr found = FindArtist(db, librarySectionId, artist, NormalizeForSorting(artist));
  if (!found)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Creating artist '%s'", artist.c_str());
    auto created = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
    created->librarySectionId = librarySectionId;
    created->metadataType = METADATA_ARTIST;
    created->title = artist;
    created->userThumbUrl = artistThumbURL;
    created->addedAt = addedAt;
    if (!artistGUID.empty())
    {
      created->guid = artistGUID;
      created->hash = created->getMetadataBundleHash();
    }
    created->save(db);
    return created;
  }

  Log::Out(LOG_LEVEL_DEBUG, "Found existing artist by name %d", found->id);
  // Only a "local://" guid gives way: an agent's stays, and so does an empty one.
  if (!artistGUID.empty() && found->guid.compare(0, 8, "local://") == 0)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Updating existing artist with guid: %s", artistGUID.c_str());
    if (found->userThumbUrl.empty())
      found->userThumbUrl = artistThumbURL;
    // In the transaction of the track's save: the artist's settings and
    // views move with the artist's row.
    found->setGuid(db, artistGUID);
    found->save(db);
  }
  return found;
}

void Track::save(const Database& db)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    if (parentId == -1)
    {
      int directoryId = -1;
      if (currentMediaItem && !currentMediaItem->mediaParts.empty())
        directoryId = currentMediaItem->mediaParts.front()->directoryId;
      // A guid names the artist and album for sure: the folder's guess
      // gives way to it.
      if (namedByFolders && directoryId != -1 && albumGUID.empty() && artistGUID.empty())
        parentId = Album::FindInFolder(db, directoryId, album);
      if (parentId == -1)
      {
        MetadataItemPtr artistItem = findOrCreateArtist(db);
        MetadataItemPtr albumItem = Album::FindOrCreate(db, artistItem, album, absoluteIndex, index, directoryId,
                                                        albumGUID, albumThumbURL, albumYear);
        parentId = albumItem->id;
      }
    }
    MetadataItem::save(db);
  });
}
