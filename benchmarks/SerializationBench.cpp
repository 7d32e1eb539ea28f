/*
 * Times the escaping of single strings and the building of a whole listing, each in XML and in
 * JSON. The benchmark's argument carries the format and is cast back to the enum. Both work on the
 * same 1000 texts, made before the timed loop, and count texts as items, so their rates can be set
 * side by side.
 */
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "SerializationFormatter.h"

namespace
{
// Titles, summaries and paths of the kind records carry.
std::vector<std::string> Texts()
{
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "e" is one. The modulo 5 below has to match the number of samples.
  const char* samples[] = {"The Matrix (1999)", "Tom & Jerry's \"Big\" <Day>",
                           "Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e \xF0\x9F\x8E\xAC",
                           "/data/Media/TV/Show Name/Season 01/S01E02.mkv",
                           "A long summary line\nwith\ttabs and breaks that goes on for a while."};
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i)
    texts.push_back(std::string(samples[i % 5]) + std::to_string(i));
  return texts;
}

void BM_Escape(benchmark::State& state)
{
  const auto format = static_cast<SerializationFormat>(state.range(0));
  const auto texts = Texts();
  for (auto _ : state)
    for (const auto& t : texts)
      benchmark::DoNotOptimize(Escape(t, format));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_Escape)->Arg(SERIALIZATION_XML)->Arg(SERIALIZATION_JSON);

// A container of 1000 items with a handful of attributes each, the shape of
// a section listing.
void BM_FormatterList(benchmark::State& state)
{
  const auto format = static_cast<SerializationFormat>(state.range(0));
  const auto texts = Texts();
  HttpRequest request{UserPtr()};
  for (auto _ : state)
  {
    // The stream and formatter are new in each iteration, so their setup is part of the figure, as
    // is the copy made by str() at the end.
    std::stringstream out;
    auto f = SerializationFormatter::Create(out, format, request);
    f->emitClassStart("MediaContainer", false);
    // The container's own attribute has to be written before emitTagEnd, since in XML nothing can
    // be added to a tag once its children begin.
    f->emitAttribute("size", static_cast<int>(texts.size()));
    f->emitTagEnd();
    int id = 0;
    for (const auto& t : texts)
    {
      f->groupNextClass();
      f->emitClassStart("Video", true);
      f->emitAttribute("ratingKey", ++id);
      f->emitAttribute("title", t);
      f->emitAttribute("duration", 5400000L);
      f->emitFloatAttribute("rating", 7.25, 1);
      f->emitAttribute("hasChapters", true);
      f->emitClassEnd();
    }
    f->emitFullClassEnd("MediaContainer");
    benchmark::DoNotOptimize(out.str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_FormatterList)->Arg(SERIALIZATION_XML)->Arg(SERIALIZATION_JSON);
} // namespace
