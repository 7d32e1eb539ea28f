// Writing a "Media" element of 200 parts with six streams each (video, three
// audio and two subtitle languages) as XML, the shape of a reply that lists
// a season's episodes:
//
// - AutomaticChoice: every part chooses its audio and subtitle stream for the
//   account (its language preferences read from the library), marks them and
//   orders its streams.
// - ChoiceMade: the parts' settings already name both streams, as for an
//   account that chose them before: the marking and the order alone.
// - BareFormatter: the formatter writing the same elements and attributes
//   from prepared values, the least the reply costs.
//
// Counter: StmtsPerPart, the SQLite statements per part of the automatic
// choice (the account's row; the chosen audio stream is the part's own).

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/Account.h"
#include "Library/Records/MediaPartSetting.h"
#include "Network/User.h"
#include "SerializationFormatter.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StreamRecords.h"
#include "tests/support/TestSupport.h"

namespace
{
constexpr int kParts = 200;
constexpr int kAccount = 2;

struct Library
{
  Library()
  {
    AccountPtr account = Account::FindOrCreate(db, kAccount, "viewer");
    account->autoSelectAudio = true;
    account->defaultAudioLanguage = "de";
    account->defaultSubtitleLanguage = "en";
    account->subtitleMode = 1;
    account->save(db);

    media.id = 1;
    int id = 0;
    for (int p = 0; p < kParts; ++p)
    {
      auto part = std::make_shared<MediaPart>("", "/tv/Show/S01E" + std::to_string(p) + ".mkv");
      part->id = p + 1;
      part->file = "/tv/Show/S01E" + std::to_string(p) + ".mkv";
      part->size = 700000000;
      part->duration = 2700000;
      part->extraDataMap.set("ma", "container", "mkv");
      using zarn_test::MakeStream;
      part->mediaStreams = {MakeStream(++id, STREAM_SUBTITLE, -1, "srt", "eng", -1, "file:///tv/Show/a.eng.srt"),
                            MakeStream(++id, STREAM_SUBTITLE, 5, "srt", "fre"),
                            MakeStream(++id, STREAM_AUDIO, 3, "aac", "jpn", 2),
                            MakeStream(++id, STREAM_AUDIO, 2, "ac3", "fre", 6),
                            MakeStream(++id, STREAM_AUDIO, 1, "aac", "eng", 2),
                            MakeStream(++id, STREAM_VIDEO, 0, "h264")};
      media.mediaParts.push_back(part);
    }
  }

  void resetChoices(bool chosen)
  {
    for (const MediaPartPtr& part : media.mediaParts)
    {
      part->mediaPartSetting.reset();
      for (const MediaStreamPtr& stream : part->mediaStreams)
        stream->selected = false;
      if (chosen)
      {
        part->mediaPartSetting = std::make_shared<MediaPartSetting>();
        part->mediaPartSetting->selectedAudioStreamId = part->mediaStreams[4]->id;
        part->mediaPartSetting->selectedSubtitleStreamId = part->mediaStreams[0]->id;
      }
    }
  }

  zarn_test::LibraryTemplateSandbox sandbox;
  Database db;
  MediaItem media;
};

void SerializeParts(benchmark::State& state, bool chosen)
{
  // The choice logs a line or two per part, written as by the server.
  zarn_test::StartLogWriterOnce();
  Library library;
  HttpRequest request{std::make_shared<User>(kAccount)};
  request.args["X-Zarn-Internal-Request"] = "1";
  long statements = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    library.resetChoices(chosen);
    state.ResumeTiming();
    zarn_test::StatementCounter counter(library.db);
    std::stringstream out;
    auto formatter = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
    library.media.serialize(formatter);
    benchmark::DoNotOptimize(out.str());
    statements += counter.count();
  }
  state.SetItemsProcessed(state.iterations() * kParts);
  state.counters["StmtsPerPart"] = static_cast<double>(statements) / (state.iterations() * kParts);
}

void BM_PartsAutomaticChoice(benchmark::State& state)
{
  SerializeParts(state, false);
}
BENCHMARK(BM_PartsAutomaticChoice)->Unit(benchmark::kMillisecond);

void BM_PartsChoiceMade(benchmark::State& state)
{
  SerializeParts(state, true);
}
BENCHMARK(BM_PartsChoiceMade)->Unit(benchmark::kMillisecond);

void BM_PartsBareFormatter(benchmark::State& state)
{
  HttpRequest request{UserPtr()};
  const char* const languages[] = {"eng", "fre", "jpn", "fre", "eng", ""};
  for (auto _ : state)
  {
    std::stringstream out;
    auto f = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
    f->emitClassStart("Media", false);
    f->emitAttribute("id", 1);
    f->emitTagEnd();
    int id = 0;
    for (int p = 0; p < kParts; ++p)
    {
      f->groupNextClass();
      f->emitClassStart("Part", true);
      f->emitAttribute("id", p + 1);
      f->emitAttribute("key", "/library/parts/" + std::to_string(p + 1) + "/0/file.mkv");
      f->emitAttribute("duration", 2700000);
      f->emitAttribute("file", "/tv/Show/S01E" + std::to_string(p) + ".mkv");
      f->emitAttribute("size", static_cast<long>(700000000));
      f->emitAttribute("container", "mkv");
      f->emitTagEnd();
      for (int s = 0; s < 6; ++s)
      {
        f->groupNextClass();
        f->emitClassStart("Stream", true);
        f->emitAttribute("id", ++id);
        f->emitAttribute("streamType", s == 0 ? 1 : s < 4 ? 2 : 3);
        if (s == 1 || s == 4)
          f->emitAttribute("selected", true);
        f->emitAttribute("codec", "aac");
        f->emitAttribute("index", s);
        if (*languages[s])
        {
          f->emitAttribute("language", languages[s]);
          f->emitAttribute("languageCode", languages[s]);
        }
        f->emitClassEnd();
      }
      f->emitFullClassEnd("Part");
    }
    f->emitFullClassEnd("Media");
    benchmark::DoNotOptimize(out.str());
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_PartsBareFormatter)->Unit(benchmark::kMillisecond);
} // namespace
