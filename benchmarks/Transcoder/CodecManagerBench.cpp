// Decoder choice runs once per stream of every analysed file: a walk over the
// catalogue, first row to last in the worst case. Side by side with the plain
// libavcodec name lookup (which walks libavcodec's own list of codecs) for a
// name near the front and one near the end of both lists.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>

#include "Transcoder/CodecManager.h"
#include "Transcoder/CodecRequirements.h"

namespace
{
const char* const kNames[] = {"h264", "westwood_snd1"};

void BM_ChooseCodec(benchmark::State& state)
{
  const CodecRequirements requirements(false, kNames[state.range(0)], CodecManager::Decoder, "high");
  for (auto _ : state)
    benchmark::DoNotOptimize(CodecManager::chooseCodec(requirements));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ChooseCodec)->Arg(0)->Arg(1);

void BM_FindLinkedDecoder(benchmark::State& state)
{
  const std::string lavcName = state.range(0) == 0 ? "h264" : "ws_snd1";
  for (auto _ : state)
    benchmark::DoNotOptimize(CodecManager::FindLinkedDecoder(lavcName));
  state.SetLabel(lavcName);
}
BENCHMARK(BM_FindLinkedDecoder)->Arg(0)->Arg(1);

void BM_AvcodecFindDecoderByName(benchmark::State& state)
{
  const std::string lavcName = state.range(0) == 0 ? "h264" : "ws_snd1";
  for (auto _ : state)
    benchmark::DoNotOptimize(avcodec_find_decoder_by_name(lavcName.c_str()));
  state.SetLabel(lavcName);
}
BENCHMARK(BM_AvcodecFindDecoderByName)->Arg(0)->Arg(1);
} // namespace
