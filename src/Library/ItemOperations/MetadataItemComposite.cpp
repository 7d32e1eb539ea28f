// Composite images: a grid of the posters (or art) of items chosen at random
// among those a condition selects, drawn by the image processor and cached
// under a digest of everything that determines it.
//
// Every request argument is bounded before use: the grid's size decides how
// many items are queried and how large a canvas is allocated. The image
// column comes from a fixed pair, never from the request's text, and the
// account id is bound; cond is SQL the caller built and trusts.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "CommonFiles.h"
#include "Crypto/CryptoHash.h"
#include "HTTP/HttpRequest.h"
#include "ImageProcessor.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "MetadataType.h"
#include "PathUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Left joins, so an item without a parent or grandparent stays in the result with nulls. The order
// matters: grandparents is joined on a column of parents. For an episode, parents is the season
// and grandparents the show.
const char* const kAncestorJoins = "   left join metadata_items as parents on parents.id=metadata_items.parent_id  "
                                   "left join metadata_items as grandparents on grandparents.id=parents.parent_id ";

bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

int Clamp(int value, int low, int high)
{
  return std::max(low, std::min(high, value));
}

unsigned ParseBackground(const HttpRequest& req)
{
  // No argument gives 0 silently; text that cannot be read gives 0 with a warning.
  if (!req.hasArg("background"))
    return 0;
  const std::string text = req.getArg("background", std::string());
  try
  {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 16);
    // The whole text must be consumed: for "ff00zz" stoul stops after 4 of 6 characters and the
    // value is refused. The upper bound matters where unsigned long has 64 bits, as a nine-digit
    // value would otherwise lose its top digits in the cast. Text that makes stoul throw ends at
    // the same warning.
    if (used == text.size() && value <= 0xffffffffUL)
      return static_cast<unsigned>(value);
  }
  catch (const std::exception&)
  {
  }
  Log::Out(LOG_LEVEL_WARNING, "Composite: background '%s' is no hexadecimal colour; using none.", text.c_str());
  return 0;
}

// The joins the condition needs, in a fixed order.
std::string JoinsFor(const std::string& cond)
{
  // Tables are recognised by their name and dot in the condition's text. Except for the settings,
  // these are inner joins, which drop items without a matching row and repeat those with several;
  // the queries select distinct ids for that reason.
  std::string joins;
  if (Has(cond, "play_queue_generators."))
    joins += " join play_queue_generators on play_queue_generators.metadata_item_id=metadata_items.id ";
  // A left join, so items the account has no settings for remain. This is the one place that
  // brings in the :account placeholder, so the test must stay the same as the one behind
  // bindsAccount in FindItemsToComposite.
  if (Has(cond, "metadata_item_settings."))
    joins += " left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid and "
             "metadata_item_settings.account_id=:account ";
  if (Has(cond, "media_items."))
    joins += " join media_items on media_items.metadata_item_id=metadata_items.id ";
  if (Has(cond, "synced_metadata_items."))
    joins += " join synced_metadata_items on synced_metadata_items.metadata_item_id=metadata_items.id ";
  // tags is reachable only through taggings, so a mention of either brings in both.
  if (Has(cond, "tags.") || Has(cond, "taggings."))
    joins += " join taggings on taggings.metadata_item_id=metadata_items.id join tags on tags.id=taggings.tag_id ";
  return joins;
}

// "metadata_items.metadata_type=<type>", as conditions name an item type.
std::string TypeIs(MetadataType type)
{
  return "metadata_items.metadata_type=" + std::to_string(type);
}

// Adds to ids without clearing it, so several queries can collect into one list. The account is
// bound only if the SQL has the placeholder, because a bound name and the statement's text must
// agree.
void AppendIds(const Database& db, const std::string& sql, bool bindsAccount, int accountId, std::vector<int>& ids)
{
  int id = 0;
  soci::statement st = bindsAccount ? (db.get()->prepare << sql, soci::into(id), soci::use(accountId, "account"))
                                    : (db.get()->prepare << sql, soci::into(id));
  // Without an argument, execute fetches no row yet, so the loop's first fetch gets the first one.
  // Each fetch overwrites id, which is copied into the list before the next.
  st.execute();
  while (st.fetch())
    ids.push_back(id);
}
} // namespace

// Runs one query per item type the condition names, or the movie, episode, track and photo queries
// when it names none, then mixes the ids and cuts them to count. The ids may be those of a show,
// album or artist instead of the item matched, and fewer than count may come back.
void MetadataItem::FindItemsToComposite(const Database& db, int accountId, std::vector<int>& ids, int count,
                                        const std::string& cond, int type, const std::string& media)
{
  // Each query may return twice the count. For a 3 by 3 grid that is 18 ids a query, so up to 72
  // for a condition without a type, of which 9 are kept.
  const std::string limit = " limit " + std::to_string(2 * std::max(count, 0));
  const std::string column = media == "thumb" ? "user_thumb_url" : "user_art_url";
  const std::string order = " order by random()";
  const std::string joins = JoinsFor(cond);
  const bool bindsAccount = Has(cond, "metadata_item_settings.");
  const bool typeless = !Has(cond, "metadata_items.metadata_type");
  auto where = [&](const std::string& own) { return Database::CombineConditions(cond, own); };

  // The closing parenthesis ends the number, so type 1 is not found in "metadata_type=12)". A
  // condition is therefore recognised only if its type comparison stands right before a
  // parenthesis.
  if (typeless || Has(cond, TypeIs(METADATA_MOVIE) + ")"))
    AppendIds(db,
              "select distinct metadata_items.id from metadata_items " + joins + " where " +
                where(TypeIs(METADATA_MOVIE) + " and length(metadata_items." + column + ") > 0") + order + limit,
              bindsAccount, accountId, ids);
  // Episodes are matched but their shows are collected, and it is the show's image that must
  // exist.
  if (typeless || Has(cond, TypeIs(METADATA_EPISODE) + ")"))
    AppendIds(db,
              "select distinct grandparents.id from metadata_items " + std::string(kAncestorJoins) + joins +
                "where " + where(TypeIs(METADATA_EPISODE) + " and length(grandparents." + column + ") > 0") +
                order + limit,
              bindsAccount, accountId, ids);
  // The album query hangs on this test's else: it runs only if the condition names albums and not
  // tracks, and never for a condition without a type.
  if (typeless || Has(cond, TypeIs(METADATA_TRACK) + ")"))
  {
    // A track is represented by its album, or by its artist when artists are asked for or the
    // image is art.
    const std::string owner = type == METADATA_ARTIST || media == "art" ? "grandparents" : "parents";
    AppendIds(db,
              "select distinct " + owner + ".id from metadata_items " + kAncestorJoins + joins + "where " +
                where(TypeIs(METADATA_TRACK) + " and length(" + owner + "." + column + ") > 0") + order + limit,
              bindsAccount, accountId, ids);
  }
  else if (Has(cond, TypeIs(METADATA_ALBUM) + ")"))
    AppendIds(db,
              "select distinct metadata_items.id from metadata_items " + std::string(kAncestorJoins) + joins +
                "where " + where("length(metadata_items." + column + ") > 0") + order + limit,
              bindsAccount, accountId, ids);
  if (typeless || Has(cond, TypeIs(METADATA_PHOTO)) ||
      Has(cond, "metadata_items.metadata_type in (" + MetadataTypeList({METADATA_PHOTO, METADATA_CLIP}) + ")"))
    AppendIds(db,
              "select distinct metadata_items.id from metadata_items " + std::string(kAncestorJoins) + joins +
                " where " +
                where("(" + TypeIs(METADATA_PHOTO) + " or " + TypeIs(METADATA_CLIP) + ") and length(metadata_items." +
                      column + ") > 0") +
                order + limit,
              bindsAccount, accountId, ids);

  // The ids arrive grouped by query. Cut unshuffled, 18 movies followed by 18 shows would fill a
  // grid of 9 with movies alone.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(std::random_device()()));
  if (ids.size() > static_cast<std::size_t>(std::max(count, 0)))
    ids.resize(static_cast<std::size_t>(std::max(count, 0)));
}

std::string MetadataItem::BuildComposite(const Database& db, const HttpRequest& req, const std::string& cond,
                                         int64_t updatedAt)
{
  int rows = req.getArg("rows", DefaultRows);
  int cols = req.getArg("cols", DefaultCols);
  // A count outside the range falls back to the default, whereas a width that is too large is cut
  // to the maximum.
  if (rows < 1 || rows > MaxCompositeCells)
    rows = DefaultRows;
  if (cols < 1 || cols > MaxCompositeCells)
    cols = DefaultCols;
  int width = req.getArg("width", DefaultWidth);
  if (width < 1)
    width = DefaultWidth;
  width = std::min(width, MaxCompositeSide);
  const int height = Clamp(req.getArg("height", DefaultWidth), 0, MaxCompositeSide);
  const int border = Clamp(req.getArg("border", 0), 0, MaxCompositeSide);
  const int type = req.getArg("type", -1);
  std::string format = req.getArg("format", std::string("jpg"));
  // The format becomes the file's extension and is handed to the image processor, so only these
  // three spellings get through.
  if (format != "png" && format != "jpg" && format != "jpeg")
    format = "jpg";
  const std::string crop = req.getArg("crop", std::string("center"));
  const std::string media = req.getArg("media", std::string("thumb"));
  const bool repeat = req.getArg("repeat", true);
  const unsigned background = ParseBackground(req);
  const int userId = req.user ? req.user->id : 0;

  char head[160];
  // Only numbers go through the fixed buffers, which hold them at their longest; cond, crop and
  // media have no set length and are joined as strings.
  snprintf(head, sizeof(head), "composite-%d-%d-%d-%d-%d-%p-", rows, cols, width, height, border,
           reinterpret_cast<void*>(static_cast<uintptr_t>(background)));
  char tail[96];
  snprintf(tail, sizeof(tail), "-%d-%" PRId64 "-%d-", userId, updatedAt, type);
  // Whatever changes the picture has to be part of this key, or a request would be answered with
  // another's file. A new updatedAt gives a new name and so a new drawing.
  const std::string key = head + cond + "-" + crop + tail + media + "-" + (repeat ? "1" : "0");

  const std::string name = CryptoHash::GetText(ALG_SHA1, key) + "." + format;
  // The digest's first two characters name the subfolder, which spreads the files over at most 256
  // folders.
  const fs::path folder = fs::path(GetZarnCachePath()) / "PhotoTranscoder" / name.substr(0, 2);
  CreateDirectories(folder);
  const std::string result = (folder / name).string();
  // A hit skips the queries, so the random choice stays the same for as long as the key does.
  if (FileExists(result))
    return result;

  std::vector<int> ids;
  FindItemsToComposite(db, userId, ids, rows * cols, cond, type, media);
  std::vector<std::string> files;
  for (int id : ids)
  {
    // Items that cannot be loaded or have no image file are passed over, so files may hold fewer
    // entries than the grid has cells, or none.
    MetadataItemPtr item = FindWithCompleteData(db, id, userId);
    if (!item)
      continue;
    const std::string file =
      item->getExistingFileFromMediaReference(db, media == "thumb" ? item->userThumbUrl : item->userArtUrl);
    if (!file.empty())
      files.push_back(file);
  }
  ImageProcessor::Get().composite(files, result, format, rows, cols, width, height, border,
                                  static_cast<int>(background), crop, repeat);
  return result;
}
