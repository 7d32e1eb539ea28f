/*
 * Builds query strings by random descent through the grammar: next asks expression for the
 * conditions, which calls factor, which either adds one condition or opens a group and calls
 * expression again. Sort, limit, offset and group arguments follow by chance, and the pieces are
 * joined with "&". The hostile variant damages such a string or makes up random text. All choices
 * draw from one random engine, so an added or removed draw changes every string after it for the
 * same seed.
 */
#pragma once
// Seeded generators of query strings for the round-trip and fuzz tests: valid
// strings that use every column type, every operator, nested groups, sorts,
// limits, groups and offsets; and random or mutated texts.

#include <random>
#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"

namespace zarn_test
{
class QueryStringGenerator
{
public:
  explicit QueryStringGenerator(unsigned seed) : m_random(seed) {}

  // One valid query string for a query of the result type.
  std::string next(int resultType)
  {
    // Must be set before anything is built, since prefix compares against it.
    m_resultType = resultType;
    std::vector<std::string> args;
    expression(args, 0);
    if (chance(50))
      args.push_back("sort=" + keys(true));
    // Zero is a possible limit, while the offset below starts at 1.
    if (chance(30))
      args.push_back("limit=" + std::to_string(pick(0, 50)));
    if (chance(20))
      args.push_back("offset=" + std::to_string(pick(1, 30)));
    if (chance(15))
      args.push_back("group=" + keys(false));
    std::string text;
    for (const std::string& arg : args)
      text += (text.empty() ? "" : "&") + arg;
    return text;
  }

  // A valid string with a few random edits, or plain random text.
  std::string hostile(int resultType)
  {
    // A length of 0 is possible, so callers must cope with an empty string.
    if (chance(30))
      return randomText(pick(0, 120));
    std::string text = next(resultType);
    for (int edits = pick(1, 4); edits > 0; --edits)
    {
      // The position is drawn anew for each edit because the length changes. It may equal the
      // size, where insert appends and erase removes nothing.
      const std::size_t at = text.empty() ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(text.size())));
      switch (pick(0, 4))
      {
      case 0: text.insert(at, randomText(pick(1, 6))); break;
      case 1: text.erase(at, static_cast<std::size_t>(pick(1, 8))); break;
      case 2: text.insert(at, kPieces[pick(0, static_cast<int>(kPieces.size()) - 1)]); break;
      // Cuts the text at the position and repeats what is left: "year=2000" cut at 4 becomes
      // "year&year".
      case 3: text = text.substr(0, at) + "&" + text.substr(0, at); break;
      // Adds a lone push or pop, which leaves the groups unbalanced.
      default: text += "&" + std::string(pick(0, 1) ? "push=1" : "pop=1"); break;
      }
    }
    return text;
  }

  // Both ends are included, and low must not exceed high, which the distribution requires.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

private:
  // The kind picks the branch in condition, and with it the operators and values a field may get.
  // A letter without its own case falls to the default, as 'p' does, and gets only "=" with 1 or
  // 0.
  struct FieldKind
  {
    const char* name;
    char kind; // s text, t title-like, n number, d decade, r resolution, T time, g tag, i id, p pseudo, l language
  };

  inline static const std::vector<FieldKind> kFields = {
    {"title", 't'}, {"file", 't'}, {"guid", 't'}, {"titleSort", 's'}, {"originalTitle", 's'}, {"studio", 's'},
    {"tagline", 's'}, {"summary", 's'}, {"contentRating", 's'}, {"mediaContainer", 's'}, {"mediaVideoCodec", 's'},
    {"mediaAudioCodec", 's'}, {"agent", 's'}, {"rating", 'n'}, {"userRating", 'n'}, {"year", 'n'},
    {"duration", 'n'}, {"index", 'n'}, {"parent", 'n'}, {"absoluteIndex", 'n'}, {"ratingCount", 'n'},
    {"type", 'n'}, {"viewCount", 'n'}, {"unviewedLeafCount", 'n'}, {"viewedLeafCount", 'n'}, {"viewOffset", 'n'},
    {"skipCount", 'n'}, {"viewedOrInProgressLeafCount", 'n'}, {"mediaCount", 'n'}, {"mediaWidth", 'n'},
    {"mediaHeight", 'n'}, {"mediaSize", 'n'}, {"mediaAudioChannels", 'n'}, {"mediaBitrate", 'n'},
    {"mediaAnalysisVersion", 'n'}, {"taggingIndex", 'n'}, {"tagType", 'n'}, {"account", 'n'}, {"extraType", 'n'},
    {"random", 'n'}, {"decade", 'd'}, {"resolution", 'r'}, {"originallyAvailableAt", 'T'}, {"addedAt", 'T'},
    {"createdAt", 'T'}, {"updatedAt", 'T'}, {"lastViewedAt", 'T'}, {"lastSkippedAt", 'T'}, {"viewUpdatedAt", 'T'},
    {"beginsAt", 'T'}, {"endsAt", 'T'}, {"taggingCreatedAt", 'T'}, {"genre", 'g'}, {"collection", 'g'},
    {"director", 'g'}, {"writer", 'g'}, {"actor", 'g'}, {"tag", 'g'}, {"producer", 'g'}, {"country", 'g'},
    {"label", 'g'}, {"mood", 'g'}, {"autotag", 'g'}, {"make", 'g'}, {"similar", 'g'}, {"id", 'i'},
    {"unwatched", 'p'}, {"unwatchedLeaves", 'p'}, {"duplicate", 'p'}, {"audioLanguage", 'l'},
    {"subtitleLanguage", 'l'}};
  // Serves both sort and group keys, so a name added here must be valid in both clauses.
  inline static const std::vector<std::string> kSortable = {
    "title", "titleSort", "originalTitle", "studio", "rating", "year", "index", "addedAt", "updatedAt",
    "originallyAvailableAt", "viewCount", "lastViewedAt", "userRating", "duration", "mediaWidth", "random",
    "unviewedLeafCount", "mediaCount", "contentRating", "absoluteIndex"};
  inline static const std::vector<std::string> kTypes = {"movie", "show",   "season", "episode", "artist",
                                                         "album", "track",  "photo",  "photoalbum", "clip"};
  // The literal with \xA7 is split because a hex escape takes in every hex digit that follows, and
  // the "a" of "ais" is one.
  inline static const std::vector<std::string> kTexts = {
    "Star Wars", "a", "", "O'Brien", "'", "''", "50%_off", "x\\y", "Fran\xC3\xA7" "ais", "\xE6\x97\xA5\xE6\x9C\xAC",
    "a=b", "a&b", "a+b", "with, comma", "%41", "(x)", "--", "; drop table tags", "\"q\"", "Movie 1", "Episode"};
  // Signs, fractions, an exponent, leading zeros and a value beyond 32 bits.
  inline static const std::vector<std::string> kNumbers = {"0", "1", "-1", "7", "2000", "1.5", "-3.25", "1e3",
                                                           "+4", "007", "99999999999"};
  // Offsets with short and long unit names, "-45" and "+0" without a unit, plain dates and an
  // epoch number.
  inline static const std::vector<std::string> kTimes = {
    "-30d", "+2h", "now", "2015-06-01", "2024-03-10 02:30:00", "1000000000", "-3mon", "-1y", "-45", "+0",
    "-2w", "-90m", "-5s", "-1days", "+3weeks", "-2years", "-1hours", "-10minutes", "-7seconds", "-2months"};
  // Fragments that hit the grammar where it is sensitive: operators, group markers, an unclosed
  // "count(" and the cut-off escape "%2".
  inline static const std::vector<std::string> kPieces = {"&", "=", "%", "%2", "or=1", "and=1", "push=1", "pop=1",
                                                          "==", ">>", "!", "count(", ")", ".", ",", "+", "%3D"};

  // Everything the random text may hold: the grammar's characters among
  // letters, digits, blanks, quotes and bytes of UTF-8 and of nothing.
  std::string randomText(int length)
  {
    static const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789=&%!<>.,()-+:;'\"_\\/|#?\t";
    std::string text;
    for (int i = 0; i < length; ++i)
    {
      // Of 21 outcomes, one gives a byte from 0x80 up, one a control character and 19 a character
      // of the alphabet. Control characters start at 1, so no NUL gets into the text.
      const int which = pick(0, 20);
      if (which == 0)
        text += static_cast<char>(pick(0x80, 0xFF));
      else if (which == 1)
        text += static_cast<char>(pick(1, 0x1F));
      else
        text += kAlphabet[pick(0, static_cast<int>(kAlphabet.size()) - 1)];
    }
    return text;
  }

  // A type prefix other than the query's own type (which reads back as none).
  std::string prefix()
  {
    if (!chance(20))
      return std::string();
    const std::string& type = kTypes[pick(0, static_cast<int>(kTypes.size()) - 1)];
    // The query's own type would be lost on the way back and make the two descriptions differ, so
    // it is dropped here.
    if (MetadataItem::ParseType(type) == m_resultType)
      return std::string();
    return type + ".";
  }

  // Gives one to three comma-separated keys, possibly repeated. Only sort keys may carry ":desc".
  std::string keys(bool sort)
  {
    std::string text;
    for (int n = pick(1, 3); n > 0; --n)
    {
      text += (text.empty() ? "" : ",") + prefix() + kSortable[pick(0, static_cast<int>(kSortable.size()) - 1)];
      if (sort && chance(40))
        text += ":desc";
    }
    return text;
  }

  // The pool must not be empty: the range would become 0 to -1, which the distribution does not
  // allow.
  std::string value(const std::vector<std::string>& pool) { return pool[pick(0, static_cast<int>(pool.size()) - 1)]; }

  // Operator suffixes as a request writes them (the first "=" of a doubled
  // one is encoded, as the request decoding splits at a bare one).
  std::string suffix(const std::vector<const char*>& suffixes)
  {
    return suffixes[pick(0, static_cast<int>(suffixes.size()) - 1)];
  }

  std::string condition()
  {
    // Title-like fields go without ">>" and "<<", and tags take only "" and "!", so each kind gets
    // just the operators listed for it.
    static const std::vector<const char*> kAll = {"", "!", ">", ">>", "<", "<<", "%3D", "!%3D", "!<", "!>"};
    static const std::vector<const char*> kTitle = {"", "!", ">", "<", "%3D", "!%3D", "!<", "!>"};
    static const std::vector<const char*> kTag = {"", "!"};
    const FieldKind& field = kFields[pick(0, static_cast<int>(kFields.size()) - 1)];
    const std::string name = prefix() + field.name;
    switch (field.kind)
    {
    case 't': return name + suffix(kTitle) + "=" + UrlEncode(value(kTexts));
    case 's': return name + suffix(kAll) + "=" + UrlEncode(value(kTexts));
    case 'l': return name + suffix(kAll) + "=" + value({"en", "fr", "eng", "ger", "xx"});
    case 'n':
    {
      std::string text = value(kNumbers);
      if (chance(20))
        text += "," + value(kNumbers);
      return name + suffix(kAll) + "=" + UrlEncode(text);
    }
    case 'd': return name + suffix(kAll) + "=" + value({"1950", "1990", "2000", "-10", "0"});
    case 'r': return name + suffix(kAll) + "=" + value({"720", "1080", "4k", "sd", "2.7k", "16k"});
    case 'T': return name + suffix(kAll) + "=" + UrlEncode(value(kTimes));
    case 'g':
    {
      const std::string lower = field.name;
      // The count form wraps the prefix too, as in "count(show.genre)", and takes the full
      // operator list because it compares a number. Names with a capital letter never get it.
      if (chance(25) && lower.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos)
        return "count(" + name + ")" + suffix(kAll) + "=" + value({"0", "1", "2", "10"});
      // Half the values are tag ids and half are texts, and a second id may follow, so a list can
      // mix a text with an id.
      std::string text = chance(50) ? std::to_string(pick(100, 115)) : value(kTexts);
      if (chance(20))
        text += "," + std::to_string(pick(100, 115));
      return name + suffix(kTag) + "=" + UrlEncode(text);
    }
    case 'i':
      return name + suffix({"", "!", ">", "<<"}) + "=" +
             UrlEncode(chance(50) ? std::to_string(pick(1, 400)) : "1,2," + std::to_string(pick(3, 400)));
    default: return name + "=" + value({"1", "0"});
    }
  }

  // Groups open only at depths 0 to 2, which ends the recursion after three nested pushes. Each
  // push gets its pop here, so valid strings are balanced.
  void factor(std::vector<std::string>& args, int depth)
  {
    if (depth < 3 && chance(20))
    {
      args.push_back("push=1");
      expression(args, depth + 1);
      args.push_back("pop=1");
      return;
    }
    args.push_back(condition());
  }

  // Terms are joined by "or=1" and factors within a term by "and", mostly left implicit. Two terms
  // of two and one factors give "a&b&or=1&c", meaning (a and b) or c. Both joiners are added only
  // when something follows, so no expression ends on one.
  void expression(std::vector<std::string>& args, int depth)
  {
    for (int terms = pick(1, depth == 0 ? 3 : 2); terms > 0; --terms)
    {
      for (int factors = pick(1, 3); factors > 0; --factors)
      {
        factor(args, depth);
        if (factors > 1 && chance(30))
          args.push_back("and=1");
      }
      if (terms > 1)
        args.push_back("or=1");
    }
  }

  std::mt19937 m_random;
  int m_resultType = -1;
};
} // namespace zarn_test
