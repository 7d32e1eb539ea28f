/*
 * Gives each test derived from it the same rows, computed from loop counters, so the result of a
 * query can be worked out by hand. SetUp writes them in one transaction and passes the items to
 * addItem, which spreads ratings, dates, languages and tags by remainders of its argument n. The
 * run overload for queries then emits a query, executes it on that database and returns the ids
 * found. Ids count up from 1 without gaps across all kinds of item, and itemCount keeps the last
 * one.
 */
#pragma once
// A library database from the program's template with a few hundred items of
// every kind the query language reaches: movies with media, streams, tags and
// settings; shows with seasons and episodes; artists with albums and tracks;
// photo albums with photos; relations, playlists and account lists. The
// emitted SQL of a query runs through the finder the browsing queries use.

#include <ctime>
#include <string>
#include <vector>

#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace zarn_test
{
class QueryLibraryTest : public MediaLibraryTest
{
protected:
  // Sections: 1 movies, 2 shows, 3 music, 4 photos.
  static int SectionOfType(int type)
  {
    switch (type)
    {
    case METADATA_SHOW:
    case METADATA_SEASON:
    case METADATA_EPISODE: return 2;
    case METADATA_ARTIST:
    case METADATA_ALBUM:
    case METADATA_TRACK: return 3;
    case METADATA_PHOTO:
    case METADATA_PHOTO_ALBUM: return 4;
    // Types without a case of their own, movies included, count as section 1.
    default: return 1;
    }
  }

  void SetUp() override
  {
    // This overload for SQL text comes from the base class; the using-declaration below keeps it
    // visible beside the one for queries, which would otherwise hide it. The transaction replaces
    // a commit per insert.
    run("begin");
    run("insert into library_sections (id, name, section_type, agent) values (1, 'Movies', 1, 'agent.movies'), "
        "(2, 'Shows', 2, 'agent.shows'), (3, 'Music', 8, 'agent.music'), (4, 'Photos', 13, 'agent.none')");
    // The names bring an ampersand, a non-ASCII letter and quotes into the data. The
    // third-language name is split in two literals because the hex escape would otherwise take in
    // the "a" that follows it.
    const char* genres[] = {"Drama", "Comedy", "Sci-Fi & Fantasy", "Fran\xC3\xA7" "ais", "O'Brien's"};
    for (int g = 0; g < 5; ++g)
      run("insert into tags (id, tag, tag_type) values (" + std::to_string(100 + g) + ", '" +
          Database::Esc(genres[g]) + "', 1)");
    run("insert into tags (id, tag, tag_type) values (110, 'Ann Director', 4), (111, 'Bo Actor', 6), "
        "(112, 'Chill', 300), (113, 'Beach', 207), (114, 'Classics', 2)");

    // Movies get ids 1 to 120, the first show 121, its first season 122 and that season's episodes
    // 123 to 132. Changing a loop count shifts all later ids.
    int id = 1;
    for (int m = 0; m < 120; ++m, ++id)
      addItem(id, 1, 1, -1, "Movie " + std::to_string(m) + (m % 7 == 0 ? " Am\xC3\xA9lie" : ""), 1950 + m % 70, m);
    for (int s = 0; s < 6; ++s)
    {
      const int show = id++;
      addItem(show, 2, 2, -1, "Show " + std::to_string(s), 1990 + s, s);
      for (int n = 1; n <= 2; ++n)
      {
        const int season = id++;
        addItem(season, 2, 3, show, "Season " + std::to_string(n), 1990 + s, n);
        for (int e = 1; e <= 10; ++e, ++id)
          addItem(id, 2, 4, season, "Episode " + std::to_string(e), 1990 + s + n, e);
      }
    }
    for (int a = 0; a < 3; ++a)
    {
      const int artist = id++;
      // A year of -1 is stored as null, so artists have none.
      addItem(artist, 3, 8, -1, "Artist " + std::to_string(a), -1, a);
      for (int b = 1; b <= 3; ++b)
      {
        const int album = id++;
        addItem(album, 3, 9, artist, "Album " + std::to_string(b), 1970 + 10 * b, b);
        for (int t = 1; t <= 8; ++t, ++id)
          addItem(id, 3, 10, album, "Track " + std::to_string(t), 1970 + 10 * b, t);
      }
    }
    for (int p = 0; p < 2; ++p)
    {
      const int photoAlbum = id++;
      addItem(photoAlbum, 4, 14, -1, "Trip " + std::to_string(p), 2010 + p, p);
      for (int q = 1; q <= 10; ++q, ++id)
        addItem(id, 4, 13, photoAlbum, "IMG_" + std::to_string(q), 2010 + p, q);
    }
    // After the loops id is one past the last item: 120 movies, 138 rows for shows, 84 for music
    // and 22 for photos make 364.
    itemCount = id - 1;
    run("insert into metadata_relations (metadata_item_id, related_metadata_item_id, relation_type) values "
        "(1, 2, 5), (3, 4, 1)");
    run("insert into play_queue_generators (playlist_id, metadata_item_id, \"order\") values (9, 1, 1), (9, 2, 2)");
    run("insert into metadata_item_accounts (account_id, metadata_item_id) values (1, 1), (2, 3)");
    run("commit");
  }

  // The emitted SQL of a query run through the finder the browsing queries
  // use; throws the database's error when it does not run.
  std::vector<int> run(Query& query, time_t now)
  {
    // Account 1 is the one addItem writes settings for.
    QueryEmitterSQL emitter(1, QuerySchemaPtr());
    emitter.setCurrentTime(now);
    query.emit(emitter);
    std::vector<int> ids;
    // Limit and offset each begin with a blank, so they can be joined directly, as in " limit -1
    // offset 20".
    MetadataItem::FindAllIDsWhere(db, ids, query.mediaType, emitter.getCondition(), emitter.getOrder(),
                                  emitter.getLimit() + emitter.getOffset(), 1, "metadata_items.id",
                                  emitter.getGroup());
    return ids;
  }
  using MediaLibraryTest::run;

  int itemCount = 0;

private:
  void addItem(int id, int section, int type, int parent, const std::string& title, int year, int n)
  {
    const std::string ids = std::to_string(id);
    // Months run from 01 to 06 and days from 10 to 19, dates that exist in each of them. For n =
    // 13 this gives 2024-02-13.
    const std::string added = "2024-0" + std::to_string(1 + n % 6) + "-1" + std::to_string(n % 10) + " 10:00:00";
    // Titles go into the SQL unescaped, so they must not contain a single quote. Multiples of 5
    // have no rating, and n = 7 has 7.5.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, title_sort, "
        "original_title, studio, rating, content_rating, year, \"index\", absolute_index, added_at, created_at, "
        "updated_at, originally_available_at, duration, media_item_count, rating_count, tagline, summary) values (" +
        ids + ", " + std::to_string(section) + ", " + std::to_string(type) + ", " +
        (parent == -1 ? std::string("null") : std::to_string(parent)) + ", 'guid://" + ids + "', '" + title +
        "', '" + removeDiacritics(title) + "', '" + (n % 3 ? "" : "Original " + title) + "', '" +
        (n % 4 ? "Studio A" : "Studio B") +
        "', " + (n % 5 ? std::to_string(n % 10) + ".5" : std::string("null")) + ", '" +
        (n % 6 ? "PG" : "") + "', " + (year == -1 ? std::string("null") : std::to_string(year)) + ", " +
        std::to_string(n) + ", " + std::to_string(n) + ", '" + added + "', '" + added + "', '" + added + "', '" +
        added + "', " + std::to_string(1000 * n) + ", 1, " + std::to_string(n) + ", 'tag', 'summary')");
    // Movies, episodes, tracks and photos get media; the containers have no media rows.
    if (type == 1 || type == 4 || type == 10 || type == 13)
    {
      run("insert into media_items (id, metadata_item_id, library_section_id, width, height, size, bitrate, "
          "duration, container, video_codec, audio_codec, audio_channels, media_analysis_version, begins_at, "
          "ends_at, proxy_type) values (" +
          ids + ", " + ids + ", " + std::to_string(section) + ", " + std::to_string(640 + 320 * (n % 5)) + ", " +
          std::to_string(360 + 180 * (n % 5)) + ", " + std::to_string(1000000 * n) + ", 4000, " +
          std::to_string(1000 * n) + ", 'mkv', 'h264', 'aac', 2, 6, '" + added + "', '" + added + "', " +
          (n % 9 ? "null" : "42") + ")");
      run("insert into media_parts (media_item_id, file, size) values (" + ids + ", '/media/" + title + ".mkv', " +
          std::to_string(1000000 * n) + ")");
      run("insert into media_streams (media_item_id, media_part_id, stream_type_id, language) values (" + ids +
          ", " + ids + ", 2, '" + (n % 2 ? "eng" : "fre") + "'), (" + ids + ", " + ids + ", 3, 'ger')");
    }
    // Odd n has no settings row, which gives queries the null case. For even n the view count is 0
    // or 2.
    if (n % 2 == 0)
      run("insert into metadata_item_settings (account_id, guid, rating, view_count, view_offset, last_viewed_at, "
          "skip_count) values (1, 'guid://" +
          ids + "', " + std::to_string(n % 10) + ", " + std::to_string(n % 4) + ", " +
          (n % 3 ? "null" : "5000") + ", '" + added + "', " + std::to_string(n % 3) + ")");
    run("insert into taggings (metadata_item_id, tag_id, \"index\", created_at) values (" + ids + ", " +
        std::to_string(100 + n % 5) + ", 0, '" + added + "')");
    // The index 1200 lies within the range from 1000 to 8000 that conditions on tags of type 207
    // demand.
    if (n % 3 == 0)
      run("insert into taggings (metadata_item_id, tag_id, \"index\") values (" + ids + ", 110, 0), (" + ids +
          ", 111, 1), (" + ids + ", 112, 0), (" + ids + ", 113, 1200), (" + ids + ", 114, 0)");
  }
};
} // namespace zarn_test
