#pragma once
// A library database from the program's template holding a small library of
// every kind, with the viewing history of two accounts, for the browsing,
// viewing-state and paged-query tests. Everything is written with SQL, so no
// change stamp (and no running server) is needed to build it.
//
//   Section 1 "Movies" (movies 1-8), each with one media item, part and two
//     streams: 1 Alien, 2 Amélie, 3 Blade Runner, 4 12 Monkeys,
//     5 'Round Midnight, 6 Zodiac, 7 Élite, 8 The Matrix (sort "Matrix").
//   Section 2 "Shows": show 20 Alpha with season 21 (index 0: one special
//     22), season 23 (episodes 24, 25, 26) and season 27 (episodes 28, 29,
//     30); show 40 Beta with season 41 (episodes 42, 43).
//   Section 3 "Music": artist 60 with album 61 (tracks 62, 63) and album 64
//     (tracks 65, 66).
//   Section 4 "Photos": photo album 80 with photos 81-83 and clip 84.
//   Extras outside every section, with media: clips 90 (of movie 1,
//     relation type 1), 91 (of movie 8, type 5) and 92 (of artist 60, type 5).
//   Accounts 1 "Owner" and 2 "Guest". Account 1 watched movie 1 (30 days
//     ago) and episodes 24 and 25 (10 and 9 days ago), is part-way through
//     movie 3 (10 min, 2 days ago), movie 6 (100 s, 1 day ago) and episode
//     42 (60 s, 3 days ago). Account 2 watched movie 8, episode 28 (5 days
//     ago) and track 62.
// GUIDs are "guid://<id>" except shows ("show://alpha", "show://beta").

#include <string>
#include <utility>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace zarn_test
{
class BrowseLibraryTest : public MediaLibraryTest
{
protected:
  // An SQL expression for the local time some days (may be fractional) before now.
  static std::string DaysAgo(double days)
  {
    return "datetime('now', 'localtime', '-" + std::to_string(static_cast<long long>(days * 86400)) +
           " seconds')";
  }
  static std::string Quote(const std::string& text) { return "'" + Database::Esc(text) + "'"; }

  struct Item
  {
    // The fields after the title sort may be left out, in their order.
    Item(int id_, int section_, int type_, int parent_, std::string title_, std::string titleSort_, int year_ = -1,
         int index_ = -1, std::string studio_ = "", std::string contentRating_ = "")
      : id(id_), section(section_), type(type_), parent(parent_), title(std::move(title_)),
        titleSort(std::move(titleSort_)), year(year_), index(index_), studio(std::move(studio_)),
        contentRating(std::move(contentRating_))
    {
    }

    int id;
    int section; // -1: none
    int type;
    int parent; // -1: none
    std::string title;
    std::string titleSort;
    int year = -1;
    int index = -1;
    std::string studio;
    std::string contentRating;
    std::string addedAt = "'2024-01-01 12:00:00'"; // SQL expression
    std::string airedAt = "null";                 // SQL expression
    std::string guid;                             // empty: "guid://<id>"
  };

  void addItem(const Item& i)
  {
    const std::string id = std::to_string(i.id);
    run("insert into metadata_items (id, library_section_id, parent_id, metadata_type, guid, title, title_sort, "
        "studio, content_rating, year, \"index\", added_at, created_at, updated_at, originally_available_at, "
        "media_item_count) values (" +
        id + ", " + (i.section == -1 ? "null" : std::to_string(i.section)) + ", " +
        (i.parent == -1 ? "null" : std::to_string(i.parent)) + ", " + std::to_string(i.type) + ", " +
        Quote(i.guid.empty() ? "guid://" + id : i.guid) + ", " + Quote(i.title) + ", " +
        Quote(i.titleSort.empty() ? i.title : i.titleSort) + ", " + Quote(i.studio) + ", " +
        Quote(i.contentRating) + ", " + (i.year == -1 ? "null" : std::to_string(i.year)) + ", " +
        (i.index == -1 ? "null" : std::to_string(i.index)) + ", " + i.addedAt + ", " + i.addedAt + ", " +
        i.addedAt + ", " + i.airedAt + ", 0)");
  }

  // One media item (id = the item's id) with one part and, for video, two streams.
  void addMedia(int itemId, int section, int width, int height, const std::string& file)
  {
    const std::string id = std::to_string(itemId);
    run("insert into media_items (id, library_section_id, metadata_item_id, width, height, size, duration, "
        "bitrate, container, video_codec, audio_codec, audio_channels, display_aspect_ratio, "
        "optimized_for_streaming, created_at, updated_at) values (" +
        id + ", " + std::to_string(section) + ", " + id + ", " + std::to_string(width) + ", " +
        std::to_string(height) + ", 1000, 60000, 4000000, 'matroska,webm', 'h264', 'aac', 2, " +
        (width > 0 && height > 0 ? std::to_string(double(width) / height) : std::string("null")) +
        ", 1, '2024-01-01', '2024-01-01')");
    run("insert into media_parts (id, media_item_id, file, size, duration) values (" + id + ", " + id + ", " +
        Quote(file) + ", 1000, 60000)");
    if (width > 0)
      run("insert into media_streams (media_item_id, media_part_id, stream_type_id, codec, language) values (" +
          id + ", " + id + ", 1, 'h264', null), (" + id + ", " + id + ", 2, 'aac', 'eng')");
    run("update metadata_items set media_item_count=1 where id=" + id);
  }

  // The account's setting for a GUID; times are SQL expressions.
  void addSetting(int account, const std::string& guid, int viewCount, int viewOffset,
                  const std::string& lastViewedAt, const std::string& updatedAt)
  {
    run("insert into metadata_item_settings (account_id, guid, view_count, view_offset, last_viewed_at, "
        "created_at, updated_at, changed_at) values (" +
        std::to_string(account) + ", " + Quote(guid) + ", " + std::to_string(viewCount) + ", " +
        (viewOffset > 0 ? std::to_string(viewOffset) : std::string("null")) + ", " + lastViewedAt + ", " +
        updatedAt + ", " + updatedAt + ", 1)");
  }

  // A view record of an item as the view history writes it, with its parent
  // and grandparent as they stand.
  void addView(int account, int itemId, const std::string& viewedAt)
  {
    run("insert into metadata_item_views (account_id, guid, metadata_type, library_section_id, grandparent_title, "
        "grandparent_guid, parent_index, parent_title, \"index\", title, thumb_url, viewed_at, "
        "originally_available_at) select " +
        std::to_string(account) +
        ", i.guid, i.metadata_type, i.library_section_id, g.title, g.guid, p.\"index\", p.title, i.\"index\", "
        "i.title, i.user_thumb_url, " +
        viewedAt +
        ", i.originally_available_at from metadata_items i left join metadata_items p on p.id=i.parent_id "
        "left join metadata_items g on g.id=p.parent_id where i.id=" +
        std::to_string(itemId));
  }

  // Watched: a setting with one view and the view record.
  void watch(int account, int itemId, double daysAgo)
  {
    addSetting(account, guidOf(itemId), 1, 0, DaysAgo(daysAgo), DaysAgo(daysAgo));
    addView(account, itemId, DaysAgo(daysAgo));
  }

  std::string guidOf(int itemId) { return value("select guid from metadata_items where id=" + std::to_string(itemId)); }

  void SetUp() override
  {
    // The listing cache belongs to the process, not to this test's library.
    MetadataItem::FlushQueryCache();
    run("begin");
    run("insert into library_sections (id, name, section_type, agent, scanner, language, uuid, created_at, "
        "updated_at) values (1, 'Movies', 1, 'agent.movies', 'Movies', 'en', 'u1', '2024-01-01', '2024-01-01'), "
        "(2, 'Shows', 2, 'agent.shows', 'Series', 'en', 'u2', '2024-01-01', '2024-01-01'), "
        "(3, 'Music', 8, 'agent.music', 'Music', 'en', 'u3', '2024-01-01', '2024-01-01'), "
        "(4, 'Photos', 13, 'agent.none', 'Photos', 'xn', 'u4', '2024-01-01', '2024-01-01')");
    run("insert into accounts (id, name) values (1, 'Owner'), (2, 'Guest')");

    struct Movie
    {
      int id;
      const char* title;
      const char* sort;
      int year;
      const char* studio;
      const char* rating;
      int width, height;
    };
    const Movie movies[] = {
      {1, "Alien", "Alien", 1979, "Fox", "R", 1920, 800},
      {2, "Am\xC3\xA9lie", "Am\xC3\xA9lie", 2001, "UGC", "R", 1280, 720},
      {3, "Blade Runner", "Blade Runner", 1982, "Warner", "R", 3840, 1600},
      {4, "12 Monkeys", "12 Monkeys", 1995, "Universal", "", 720, 480},
      {5, "'Round Midnight", "'Round Midnight", 1986, "Warner", "PG", 720, 576},
      {6, "Zodiac", "Zodiac", 2007, "Paramount", "", 1920, 1080},
      {7, "\xC3\x89lite", "\xC3\x89lite", 2018, "", "None", 1280, 536},
      {8, "The Matrix", "Matrix", 1999, "Warner", "R", 1920, 800},
    };
    for (const Movie& m : movies)
    {
      Item item{m.id, 1, 1, -1, m.title, m.sort, m.year, -1, m.studio, m.rating};
      item.addedAt = "'2024-01-" + std::to_string(10 + m.id) + " 12:00:00'";
      addItem(item);
      addMedia(m.id, 1, m.width, m.height, std::string("/movies/") + m.title + ".mkv");
    }
    run("insert into tags (id, tag, tag_type) values (1, 'Sci-Fi', 1), (2, 'Drama', 1), (3, 'Ann Director', 4)");
    run("insert into taggings (metadata_item_id, tag_id, \"index\") values (1, 1, 0), (3, 1, 0), (8, 1, 0), "
        "(2, 2, 0), (6, 2, 0), (1, 3, 0), (3, 3, 0)");
    run("update metadata_items set tags_genre='Sci-Fi' where id in (1, 3, 8)");
    run("update metadata_items set tags_genre='Drama' where id in (2, 6)");

    addShow(20, "Alpha", "show://alpha", 2, "2020-01-01");
    addShow(40, "Beta", "show://beta", 1, "2021-03-01");

    addItem({60, 3, 8, -1, "Artist A", "", -1, -1});
    addItem({61, 3, 9, 60, "Album One", "", 1990, 1});
    addItem({62, 3, 10, 61, "Track 1", "", 1990, 1});
    addItem({63, 3, 10, 61, "Track 2", "", 1990, 2});
    addItem({64, 3, 9, 60, "Album Two", "", 2000, 2});
    addItem({65, 3, 10, 64, "Track 1", "", 2000, 1});
    addItem({66, 3, 10, 64, "Track 2", "", 2000, 2});
    for (int track : {62, 63, 65, 66})
      addMedia(track, 3, 0, 0, "/music/" + std::to_string(track) + ".mp3");

    addItem({80, 4, 14, -1, "Trip", "", 2010, -1});
    for (int photo : {81, 82, 83})
    {
      addItem({photo, 4, 13, 80, "IMG_" + std::to_string(photo), "", 2010, photo - 80});
      addMedia(photo, 4, 4000, 3000, "/photos/trip/IMG_" + std::to_string(photo) + ".jpg");
    }
    addItem({84, 4, 12, 80, "Clip", "", 2010, 4});
    addMedia(84, 4, 1920, 1080, "/photos/trip/clip.mp4");

    addItem({90, -1, 12, -1, "Alien Trailer", "", 1979, -1});
    addItem({91, -1, 12, -1, "Matrix Trailer", "", 1999, -1});
    addItem({92, -1, 12, -1, "Artist A Interview", "", 2000, -1});
    for (int extra : {90, 91, 92})
      addMedia(extra, 0, 1280, 720, "/extras/" + std::to_string(extra) + ".mp4");
    run("insert into metadata_relations (metadata_item_id, related_metadata_item_id, relation_type) values "
        "(1, 90, 1), (8, 91, 5), (60, 92, 5)");

    watch(1, 1, 30);
    watch(1, 24, 10);
    watch(1, 25, 9);
    addSetting(1, "guid://3", 0, 600000, DaysAgo(2), DaysAgo(2));
    addSetting(1, "guid://6", 0, 100000, DaysAgo(1), DaysAgo(1));
    addSetting(1, "guid://42", 0, 60000, DaysAgo(3), DaysAgo(3));
    watch(2, 8, 7);
    watch(2, 28, 5);
    watch(2, 62, 4);
    run("commit");
  }

private:
  // Season 0 with one special and seasons 1 and 2 with three episodes each
  // (Alpha), or season 1 with two (Beta); episodes aired a week apart.
  void addShow(int id, const std::string& title, const std::string& guid, int seasons, const std::string& firstAired)
  {
    Item show{id, 2, 2, -1, title, "", 2020, -1};
    show.guid = guid;
    addItem(show);
    int next = id + 1;
    auto episode = [&](int season, int index, int week) {
      Item e{next, 2, 4, season, title + " S" + value("select \"index\" from metadata_items where id=" +
                                                      std::to_string(season)) +
                                   "E" + std::to_string(index),
             "", 2020, index};
      e.airedAt = "datetime('" + firstAired + "', '+" + std::to_string(7 * week) + " days')";
      e.addedAt = "datetime('2024-03-01', '+" + std::to_string(next) + " hours')";
      addItem(e);
      addMedia(next, 2, 1280, 720, "/tv/" + title + "/" + std::to_string(next) + ".mkv");
      ++next;
    };
    if (seasons == 1)
    {
      const int season = next++;
      addItem({season, 2, 3, id, "Season 1", "", 2020, 1});
      episode(season, 1, 0);
      episode(season, 2, 1);
      return;
    }
    const int specials = next++;
    addItem({specials, 2, 3, id, "Specials", "", 2020, 0});
    episode(specials, 1, 0);
    for (int s = 1; s <= 2; ++s)
    {
      const int season = next++;
      addItem({season, 2, 3, id, "Season " + std::to_string(s), "", 2020, s});
      for (int e = 1; e <= 3; ++e)
        episode(season, e, (s - 1) * 4 + e - 1);
    }
  }
};
} // namespace zarn_test
