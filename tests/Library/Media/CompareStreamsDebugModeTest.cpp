// The stream order under the standard library's debug mode (this file alone is
// built with _GLIBCXX_DEBUG): the debug sort checks that the order is
// irreflexive, a checking wrapper that no pair is ordered both ways at any call
// the sort makes, and the count of calls that the sort neither runs away nor
// loops. Lists of thousands of equal streams, of streams where only some carry
// a stream identifier, and of every mix of the order's keys, shuffled.
//
// A plain program, not a GoogleTest one: the test framework is built in the
// normal mode, and this file shares no container with anything built so.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/OrderingStreams.h"

using zarn_test::MakeOrderingStream;
using zarn_test::OrderingStreamId;

namespace
{
typedef std::shared_ptr<MediaStream> StreamPtr;

// The stream types by number (the type header is not included here).
const int Video = 1;
const int Audio = 2;
const int Subtitle = 3;
const int Lyric = 4;

int g_failures = 0;

void Check(bool ok, const char* list, const char* what)
{
  if (ok)
    return;
  // The first few say what broke; a broken order fails thousands of checks.
  if (++g_failures <= 10)
    std::fprintf(stderr, "FAILED [%s]: %s\n", list, what);
}

struct CheckingOrder
{
  const char* list;
  long* calls;

  bool operator()(const StreamPtr& a, const StreamPtr& b) const
  {
    ++*calls;
    const bool before = CompareStreams(a, b);
    if (before && CompareStreams(b, a))
    {
      std::fprintf(stderr, "FAILED [%s]: streams %d and %d are each ordered before the other\n", list,
                   OrderingStreamId(a), OrderingStreamId(b));
      std::abort();
    }
    return before;
  }
};

// Sorts with the checking order, plainly and stably, and checks that the
// result is a sorted permutation of the list.
void SortChecked(std::vector<StreamPtr> streams, const char* list)
{
  std::vector<int> before;
  for (const StreamPtr& stream : streams)
    before.push_back(OrderingStreamId(stream));
  std::sort(before.begin(), before.end());

  const double n = static_cast<double>(streams.size());
  // Introsort makes O(n log n) calls; ten times that is far above what a
  // sound order needs and far below an endless loop.
  const long bound = static_cast<long>(10 * n * (std::log2(n + 1) + 1)) + 100;
  for (int stable = 0; stable < 2; ++stable)
  {
    std::vector<StreamPtr> sorted = streams;
    long calls = 0;
    if (stable)
      std::stable_sort(sorted.begin(), sorted.end(), CheckingOrder{list, &calls});
    else
      std::sort(sorted.begin(), sorted.end(), CheckingOrder{list, &calls});
    Check(calls <= bound, list, "the sort took too many comparisons");
    Check(std::is_sorted(sorted.begin(), sorted.end(), CompareStreams), list, "the result is not in order");
    std::vector<int> after;
    for (const StreamPtr& stream : sorted)
      after.push_back(OrderingStreamId(stream));
    std::sort(after.begin(), after.end());
    Check(after == before, list, "the sort lost or duplicated streams");
  }
}

// Every pair and triple of a small list keeps the rules of a strict weak
// ordering (also checked in the normal mode; here on the same code the debug
// sorts use).
void CheckAxioms(const std::vector<StreamPtr>& streams, const char* list)
{
  auto equivalent = [](const StreamPtr& a, const StreamPtr& b) {
    return !CompareStreams(a, b) && !CompareStreams(b, a);
  };
  for (const StreamPtr& a : streams)
  {
    Check(!CompareStreams(a, a), list, "a stream ordered before itself");
    for (const StreamPtr& b : streams)
    {
      if (!CompareStreams(a, b))
        continue;
      for (const StreamPtr& c : streams)
        if (CompareStreams(b, c) && !CompareStreams(a, c))
          Check(false, list, "the order is not transitive");
    }
    for (const StreamPtr& b : streams)
      if (equivalent(a, b))
        for (const StreamPtr& c : streams)
          if (equivalent(b, c) && !equivalent(a, c))
            Check(false, list, "equivalence is not transitive");
  }
}
} // namespace

int main()
{
  std::mt19937 random(20261212);
  int id = 0;

  std::vector<StreamPtr> equalEmbedded;
  for (int i = 0; i < 5000; ++i)
    equalEmbedded.push_back(MakeOrderingStream(++id, Subtitle, 3, -1, nullptr, nullptr, false));
  SortChecked(equalEmbedded, "5000 equal embedded subtitles");

  std::vector<StreamPtr> equalSidecars;
  for (int i = 0; i < 5000; ++i)
    equalSidecars.push_back(MakeOrderingStream(++id, Subtitle, -1, 7, "file:///m/same.srt", nullptr, false));
  SortChecked(equalSidecars, "5000 equal sidecar subtitles with one identifier");

  std::vector<StreamPtr> equalLyrics;
  for (int i = 0; i < 5000; ++i)
    equalLyrics.push_back(MakeOrderingStream(++id, Lyric, -1, -1, "media://a/b.bundle/Contents/l.txt",
                                             "an.agent", true));
  SortChecked(equalLyrics, "5000 equal lyrics");

  // Only some streams of one type and location carry an identifier: the
  // lists where comparing identifiers only when both have one is not transitive.
  std::vector<StreamPtr> mixedIdentifiers;
  for (int i = 0; i < 3000; ++i)
  {
    const int identifier = i % 2 ? static_cast<int>(random() % 5) : -1;
    const int index = static_cast<int>(random() % 5);
    mixedIdentifiers.push_back(MakeOrderingStream(++id, Audio, index, identifier, nullptr, nullptr, false));
    mixedIdentifiers.push_back(MakeOrderingStream(++id, Subtitle, -1, identifier,
                                                  index % 2 ? "file:///m/a.srt" : "file:///m\\b.srt", nullptr,
                                                  false));
  }
  std::shuffle(mixedIdentifiers.begin(), mixedIdentifiers.end(), random);
  SortChecked(mixedIdentifiers, "streams where only some carry an identifier");

  // Every mix of the order's keys, an empty stream pointer among them.
  std::vector<StreamPtr> keys;
  for (int type : {-1, Video, Audio, Subtitle, Lyric})
    for (int index : {-1, 1, 2})
      for (int identifier : {-1, 3, 7})
        for (const char* url : {"file:///a.srt", "file:///b/", "media://x//a.srt", static_cast<const char*>(nullptr)})
          for (const char* provider : {"zav.ivezavo.vivido.localmedia", "other"})
            for (bool timed : {false, true})
              keys.push_back(MakeOrderingStream(++id, type, index, identifier, url, provider, timed));
  keys.push_back(StreamPtr());
  // The triples of a smaller mix: the keys that decide within one type.
  std::vector<StreamPtr> fewKeys;
  for (int type : {Audio, Lyric})
    for (int index : {-1, 1})
      for (int identifier : {-1, 3, 7})
        for (const char* url : {"file:///a.srt", "file:///b/", "media://x//a.srt"})
          for (const char* provider : {"zav.ivezavo.vivido.localmedia", "other"})
            for (bool timed : {false, true})
              fewKeys.push_back(MakeOrderingStream(++id, type, index, identifier, url, provider, timed));
  fewKeys.push_back(StreamPtr());
  CheckAxioms(fewKeys, "a mix of keys");
  std::vector<StreamPtr> manyKeys;
  for (int copy = 0; copy < 20; ++copy)
    manyKeys.insert(manyKeys.end(), keys.begin(), keys.end());
  std::shuffle(manyKeys.begin(), manyKeys.end(), random);
  SortChecked(manyKeys, "every mix of keys, twenty times");

  if (g_failures)
    std::fprintf(stderr, "%d checks failed\n", g_failures);
  else
    std::printf("the stream order held under the debug mode\n");
  return g_failures ? 1 : 0;
}
