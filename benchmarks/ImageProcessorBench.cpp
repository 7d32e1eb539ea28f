// A photo's thumbnail through ImageProcessor::saveToThumbnail (decode, cut and
// scale into the box, strip, encode, measure brightness), beside the floor of
// the same job done bare with FreeImage: decode from memory and encode the
// JPEG. A 640x480 picture that fits the 720x512 box as it is and one that is
// scaled down into a 320x240 box; and a camera's 6000x4000 photo decoded at
// 1/8 and at full size, beside djpeg -scale 1/8.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <FreeImage.h>
#include <boost/filesystem.hpp>

#include "ImageProcessor.h"

namespace
{
// A 640x480 JPEG with a gradient, made once.
const std::string& PhotoJpeg()
{
  static const std::string jpeg = [] {
    ImageProcessor::Get();
    std::string ppm = "P6\n640 480\n255\n";
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
      {
        ppm += static_cast<char>(x * 255 / 640);
        ppm += static_cast<char>(y * 255 / 480);
        ppm += static_cast<char>((x + y) & 0xff);
      }
    FIMEMORY* source =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(ppm.data())), static_cast<DWORD>(ppm.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PPMRAW, source, 0);
    FreeImage_CloseMemory(source);
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
  }();
  return jpeg;
}

std::string Target()
{
  static const std::string path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-thumb-%%%%-%%%%.jpg")).string();
  return path;
}

void BM_SaveToThumbnail(benchmark::State& state)
{
  const std::string& jpeg = PhotoJpeg();
  const std::string target = Target();
  const int box = static_cast<int>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ImageProcessor::Get().saveToThumbnail(jpeg, target, 640, 480, box, box * 512 / 720, false, false, -1));
  boost::system::error_code ignored;
  boost::filesystem::remove(target, ignored);
}
BENCHMARK(BM_SaveToThumbnail)->Arg(720)->Arg(320)->Unit(benchmark::kMicrosecond);

void BM_BareFreeImageDecodeAndSave(benchmark::State& state)
{
  const std::string& jpeg = PhotoJpeg();
  const std::string target = Target();
  for (auto _ : state)
  {
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())), static_cast<DWORD>(jpeg.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
    benchmark::DoNotOptimize(FreeImage_Save(FIF_JPEG, bitmap, target.c_str(), 0));
    FreeImage_Unload(bitmap);
    FreeImage_CloseMemory(memory);
  }
  boost::system::error_code ignored;
  boost::filesystem::remove(target, ignored);
}
BENCHMARK(BM_BareFreeImageDecodeAndSave)->Unit(benchmark::kMicrosecond);

// A camera-size photo: a 6000x4000 JPEG of a gradient with fine detail, made
// once and kept in a file for djpeg.
const std::string& CameraJpegFile()
{
  static const std::string path = [] {
    ImageProcessor::Get();
    FIBITMAP* bitmap = FreeImage_Allocate(6000, 4000, 24);
    for (unsigned y = 0; y < 4000; ++y)
    {
      BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
      for (unsigned x = 0; x < 6000; ++x)
      {
        row[3 * x] = static_cast<BYTE>(x * 255 / 6000);
        row[3 * x + 1] = static_cast<BYTE>(y * 255 / 4000);
        row[3 * x + 2] = static_cast<BYTE>((x ^ y) & 0xff);
      }
    }
    const std::string file =
        (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zarn-camera-%%%%-%%%%.jpg"))
            .string();
    FreeImage_Save(FIF_JPEG, bitmap, file.c_str(), JPEG_QUALITYSUPERB);
    FreeImage_Unload(bitmap);
    return file;
  }();
  return path;
}

std::string ReadAll(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The thumbnail of the analysis (a 720x512 box) through the program's own
// path: with the header's size given the JPEG is decoded at 1/8 (range 1);
// without it (range 0), at full size, as before the decode was scaled.
void BM_CameraPhotoThumbnail(benchmark::State& state)
{
  const std::string jpeg = ReadAll(CameraJpegFile());
  const std::string target = Target();
  const int side = state.range(0) ? 1 : 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ImageProcessor::Get().saveToThumbnail(jpeg, target, 6000 * side, 4000 * side, 720, 512, false, true, -1));
  boost::system::error_code ignored;
  boost::filesystem::remove(target, ignored);
}
BENCHMARK(BM_CameraPhotoThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: libjpeg-turbo's own tool decoding the same file at 1/8, a
// process per decode (its start is part of the figure).
void BM_CameraPhotoDjpegEighth(benchmark::State& state)
{
  const std::string command = "djpeg -scale 1/8 '" + CameraJpegFile() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0)
    {
      state.SkipWithError("djpeg failed (package libjpeg-turbo-progs)");
      break;
    }
}
BENCHMARK(BM_CameraPhotoDjpegEighth)->Unit(benchmark::kMillisecond);
} // namespace
