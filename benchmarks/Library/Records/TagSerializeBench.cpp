// Writing an item's cast: 1000 actors with their roles, in the form with the
// tagging, beside the bare formatter writing the same elements and attributes
// (the least any serialisation of them can cost).
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "SerializationFormatter.h"

namespace
{
// Ids start at 1 while names start at 0, so "actor number 0" has id 1. Every tag gets a tagging,
// which the bare formatter loop dereferences without a test.
std::vector<TagPtr> Cast(bool withExtraData)
{
  std::vector<TagPtr> tags;
  for (int i = 0; i < 1000; ++i)
  {
    auto tag = std::make_shared<Tag>("actor number " + std::to_string(i));
    tag->id = i + 1;
    tag->tagType = 6;
    tag->userThumbUrl = "http://people/" + std::to_string(i) + ".jpg";
    tag->tagging = std::make_shared<Tagging>();
    tag->tagging->text = "role " + std::to_string(i);
    if (withExtraData)
      tag->extraDataMap.set("at", "source", "agent");
    tags.push_back(tag);
  }
  return tags;
}

void BM_TagListWithTagging(benchmark::State& state)
{
  // The first argument picks the format; the second, when not 0, adds an extra data entry to each
  // tag.
  const auto format = static_cast<SerializationFormat>(state.range(0));
  const auto tags = Cast(state.range(1) != 0);
  HttpRequest request{UserPtr()};
  for (auto _ : state)
  {
    // A fresh stream per iteration keeps the output from growing across iterations. Creating the
    // formatter and copying the text out with str() are timed in both benchmarks, so they cancel
    // out in a comparison.
    std::stringstream out;
    auto f = SerializationFormatter::Create(out, format, request);
    f->emitClassStart("MediaContainer", false);
    f->emitTagEnd();
    Tag::SerializeTagList(f, tags, Tag::SERIALIZE_WITH_TAGGING, "Role");
    f->emitFullClassEnd("MediaContainer");
    benchmark::DoNotOptimize(out.str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tags.size()));
}
BENCHMARK(BM_TagListWithTagging)->Args({SERIALIZATION_XML, 0})->Args({SERIALIZATION_JSON, 0})
  ->Args({SERIALIZATION_XML, 1})->Args({SERIALIZATION_JSON, 1});

void BM_TagListBareFormatter(benchmark::State& state)
{
  const auto format = static_cast<SerializationFormat>(state.range(0));
  // Built without extra data, as the loop below writes none. The fair counterparts are therefore
  // the runs above whose second argument is 0.
  const auto tags = Cast(false);
  HttpRequest request{UserPtr()};
  for (auto _ : state)
  {
    std::stringstream out;
    auto f = SerializationFormatter::Create(out, format, request);
    f->emitClassStart("MediaContainer", false);
    f->emitTagEnd();
    for (const TagPtr& tag : tags)
    {
      // Called before each Role is started, since it applies to the class that follows.
      f->groupNextClass();
      f->emitClassStart("Role", false);
      f->emitAttribute("id", tag->id);
      // These five attributes are the baseline's whole output per tag; for id 1 the filter reads
      // "actor=1". To stay comparable they must follow what SerializeTagList writes.
      f->emitAttribute("filter", "actor=" + std::to_string(tag->id));
      f->emitAttribute("tag", tag->tag);
      f->emitAttribute("role", tag->tagging->text);
      f->emitAttribute("thumb", tag->userThumbUrl);
      // A Role holds attributes only, so it is closed directly, whereas the container ends its
      // opening tag first and is closed in full after its children.
      f->emitClassEnd();
    }
    f->emitFullClassEnd("MediaContainer");
    benchmark::DoNotOptimize(out.str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tags.size()));
}
BENCHMARK(BM_TagListBareFormatter)->Arg(SERIALIZATION_XML)->Arg(SERIALIZATION_JSON);
} // namespace
