/*
 * Makes small media files on demand by running ffmpeg and exiftool through the shell, and hands
 * out their paths. Recipes() maps each fixture name to a function that writes that file; building
 * the map runs none of them. MediaFixtures::path() looks in its own map first, then make() looks
 * on disk, and only then does the recipe run, on a temporary name that is renamed into place. Some
 * recipes edit the bytes of another fixture and fetch it through path(), so calls nest on one
 * thread while the lock is held.
 */
#include "tests/support/MediaFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/support/Mp4Boxes.h"

namespace fs = boost::filesystem;

namespace zarn_test
{
namespace
{
// These parts end in a space so that they can be joined directly. -y lets ffmpeg overwrite a
// leftover temporary file instead of refusing.
const char* const kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
const char* const kVideo = "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 ";
const char* const kAudio = "-f lavfi -i sine=frequency=440:duration=1 ";
const char* const kH264 = "-pix_fmt yuv420p -c:v libx264 -preset ultrafast ";

// A recipe writes the fixture to the path it is given.
typedef std::function<void(const std::string& out)> Recipe;

// The arguments reach the shell as they stand, so callers quote what needs it; only out is quoted
// here. Without -f, ffmpeg picks the container by the extension of out.
void Ffmpeg(const std::string& arguments, const std::string& out)
{
  if (!RunCommand(kFfmpeg + arguments + " " + Quote(out)))
    throw std::runtime_error("ffmpeg failed: " + arguments);
}

Recipe FfmpegRecipe(const std::string& arguments)
{
  return [arguments](const std::string& out) { Ffmpeg(arguments, out); };
}

// The process id in the name keeps test processes running side by side from overwriting each
// other's chapter files.
std::string ChapterFile(const std::string& dir, const std::string& name, const std::string& chapters)
{
  const std::string path = dir + "/" + name + "-" + std::to_string(getpid()) + ".ffmeta";
  WriteBinaryFile(path, ";FFMETADATA1\n" + chapters);
  return path;
}

// Times are in units of 1/10000 s: start 5000 and end 10000 cover 0.5 s to 1 s.
std::string Chapter(long start, long end, const std::string& title)
{
  std::ostringstream text;
  text << "[CHAPTER]\nTIMEBASE=1/10000\nSTART=" << start << "\nEND=" << end << "\ntitle=" << title << "\n";
  return text.str();
}

// A file made by ffmpeg, its boxes edited.
Recipe EditedMp4(const std::string& source, const std::function<std::string(std::vector<Mp4Box>&)>& edit)
{
  return [source, edit](const std::string& out) {
    // The source is asked for when the recipe runs, not when the map is built. path() makes it
    // first if need be, re-entering the lock that the outer path() holds.
    std::vector<Mp4Box> boxes = ParseMp4Boxes(ReadBinaryFile(MediaFixtures::Get().path(source)));
    WriteBinaryFile(out, edit(boxes));
  };
}

// moov-last.mp4 with a free box before mdat, sized so that moov starts at
// moovOffset; the chunk offsets follow the media data. The free box is a hole
// in the file, so it costs no disk.
Recipe MoovAt(uint64_t moovOffset)
{
  return [moovOffset](const std::string& out) {
    std::vector<Mp4Box> boxes = ParseMp4Boxes(ReadBinaryFile(MediaFixtures::Get().path("moov-last.mp4")));
    // head collects the boxes other than free, mdat and moov in file order. moov points into
    // boxes, so that vector must not change before moov is written.
    std::string head, tail;
    Mp4Box* moov = nullptr;
    for (Mp4Box& box : boxes)
    {
      if (box.type == "moov")
        moov = &box;
      else if (box.type == "mdat")
        tail = WriteMp4Box(box);
      else if (box.type != "free")
        head += WriteMp4Box(box);
    }
    // The free box needs 8 bytes for its own size and type. Refusing less room also keeps the
    // subtraction below from wrapping.
    if (!moov || head.size() + tail.size() + 8 > moovOffset)
      throw std::runtime_error("cannot place moov");
    // With a head of 32 bytes, media data of 1000 and moovOffset 5000, the free box takes 3968
    // bytes: mdat starts at 4000 instead of 40, a shift of 3960, and moov at 5000.
    const uint64_t freeSize = moovOffset - head.size() - tail.size();
    // The old layout had an 8-byte free box between the head and the media data.
    ShiftChunkOffsets(*moov, static_cast<int64_t>(freeSize) - 8);

    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    // The size field has 32 bits, so the free box must stay below 4 GiB.
    file << head << BigEndian32(static_cast<uint32_t>(freeSize)) << "free";
    file.seekp(static_cast<std::streamoff>(head.size() + freeSize));
    file << tail << WriteMp4Box(*moov);
    if (!file)
      throw std::runtime_error("cannot write " + out);
  };
}

// A raw MPEG-4 part 2 stream without its first (and only) intra picture: the
// decoder sees only predicted pictures, none of them a key frame.
Recipe WithoutIntraPicture(int frames, int bframes)
{
  // frames counts the pictures encoded, one of which is cut out: 250 leaves 249. The huge -g keeps
  // the encoder from placing regular intra pictures after the first.
  return [frames, bframes](const std::string& out) {
    const std::string raw = out + ".full.m4v";
    Ffmpeg(std::string("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v ") + std::to_string(frames) +
               " -c:v mpeg4 -g 100000 -bf " + std::to_string(bframes) + " -f m4v",
           raw);
    const std::string bytes = ReadBinaryFile(raw);
    fs::remove(raw);
    // The start code of an MPEG-4 picture. Its length is given because the literal begins with NUL
    // bytes, where a plain conversion would stop.
    const std::string vop("\x00\x00\x01\xB6", 4);
    const std::size_t first = bytes.find(vop);
    const std::size_t second = first == std::string::npos ? first : bytes.find(vop, first + 4);
    if (second == std::string::npos)
      throw std::runtime_error("no pictures in the MPEG-4 stream");
    WriteBinaryFile(out, bytes.substr(0, first) + bytes.substr(second));
  };
}

// Edits the file in place; -overwrite_original stops exiftool from leaving a backup copy beside
// it.
void Exiftool(const std::string& arguments, const std::string& file)
{
  if (!RunCommand("exiftool -q -q -overwrite_original " + arguments + " " + Quote(file)))
    throw std::runtime_error("exiftool failed: " + arguments);
}

Recipe Photo(const std::string& exifArguments)
{
  return [exifArguments](const std::string& out) {
    Ffmpeg("-f lavfi -i testsrc=size=320x240 -frames:v 1 -f image2 -c:v mjpeg", out);
    if (!exifArguments.empty())
      Exiftool(exifArguments, out);
  };
}

// A photo with tags and the small JPEG that cameras keep in the Exif block,
// its directories in the given byte order ("II" or "MM").
Recipe ThumbnailPhoto(const std::string& byteOrder)
{
  return [byteOrder](const std::string& out) {
    Ffmpeg("-f lavfi -i testsrc=size=320x240 -frames:v 1 -f image2 -c:v mjpeg", out);
    const std::string thumbnail = out + ".thumbnail.jpg";
    Ffmpeg("-f lavfi -i testsrc=size=160x120 -frames:v 1 -f image2 -c:v mjpeg", thumbnail);
    // The # makes exiftool take the number 8 itself rather than a description.
    // '-ThumbnailImage<=file' takes the value from the file's contents, so the thumbnail must
    // exist until exiftool is done.
    Exiftool("-ExifByteOrder=" + byteOrder +
                 " -Make=Canon -Model='Canon EOS 5D' -Orientation#=8 -FNumber=4 -ExposureTime=1/60 -ISO=400 "
                 "-DateTimeOriginal='2016:05:04 18:30:00' -GPSLatitude=48.85 -GPSLatitudeRef=N "
                 "-GPSDateStamp=2016:05:04 -GPSTimeStamp=16:30:00 '-ThumbnailImage<=" +
                 thumbnail + "'",
             out);
    fs::remove(thumbnail);
  };
}

// A PGS (Blu-ray bitmap) subtitle stream as a ".sup" file: one display set
// showing a 16x8 box at 10,10 on a 320x240 screen, and one clearing it at
// half a second. Each segment is "PG", PTS and DTS (90 kHz), type and size.
std::string PgsSubtitles()
{
  const auto u16 = [](unsigned v) { return std::string{char(v >> 8), char(v & 0xff)}; };
  // A header of 2 + 4 + 4 + 1 + 2 = 13 bytes, then the data, whose size must fit in 16 bits.
  const auto segment = [&](uint32_t pts, char type, const std::string& data) {
    return "PG" + BigEndian32(pts) + BigEndian32(0) + std::string(1, type) + u16(unsigned(data.size())) + data;
  };
  const auto displaySet = [&](uint32_t pts, bool withObject) {
    // The last byte is the number of objects shown, 1 or 0. With 0 the set shows nothing, which is
    // what clears the box.
    std::string composition = u16(320) + u16(240) + '\x10' + u16(0) + '\x80' + '\0' + '\0' + char(withObject);
    if (withObject)
      composition += u16(0) + '\0' + '\0' + u16(10) + u16(10);
    std::string set = segment(pts, 0x16, composition);
    set += segment(pts, 0x17, std::string("\x01\x00", 2) + u16(10) + u16(10) + u16(16) + u16(8));
    if (withObject)
    {
      set += segment(pts, 0x14, std::string("\x00\x00\x01\xeb\x80\x80\xff", 7)); // palette: entry 1 white
      std::string lines;
      for (int line = 0; line < 8; ++line)
        lines += std::string("\x00\x90\x01\x00\x00", 5); // 16 pixels of entry 1, end of line
      // Eight lines of 5 bytes are 40; the 4 added are the width and height that stand before
      // them, so the three-byte length says 44.
      const uint32_t length = uint32_t(lines.size()) + 4;
      set += segment(pts, 0x15,
                     u16(0) + '\0' + '\xc0' + char(length >> 16) + u16(length & 0xffff) + u16(16) + u16(8) + lines);
    }
    return set + segment(pts, char(0x80), "");
  };
  // 45000 ticks of the 90 kHz clock are half a second.
  return displaySet(0, true) + displaySet(45000, false);
}

// One big-endian IFD entry whose value fits in its four bytes.
std::string IfdEntry(uint16_t tag, uint16_t type, uint32_t count, const std::string& value)
{
  // Twelve bytes in all. A short value is padded with NULs and a longer one cut: "EF" becomes 45
  // 46 00 00, which matches its count of 4.
  std::string entry;
  entry += static_cast<char>(tag >> 8);
  entry += static_cast<char>(tag & 0xff);
  entry += static_cast<char>(type >> 8);
  entry += static_cast<char>(type & 0xff);
  return entry + BigEndian32(count) + (value + std::string(4, '\0')).substr(0, 4);
}

// A two-byte count, the entries, and a zero offset meaning that no directory follows. The count's
// high byte is fixed at 0, so at most 255 entries fit. Entries stay in the order given, and TIFF
// wants them by rising tag. Two entries give 2 + 24 + 4 = 30 bytes.
std::string Ifd(const std::vector<std::string>& entries)
{
  std::string ifd(1, '\0');
  ifd += static_cast<char>(entries.size());
  for (const std::string& entry : entries)
    ifd += entry;
  return ifd + BigEndian32(0);
}

// A photo whose maker note carries a lens name. exiftool cannot create a
// maker note, only edit fields it already holds: the note is planted as a
// block (in the byte order exiftool gives a new Exif block) with a short
// placeholder, which exiftool then rewrites to the full name.
Recipe MakerNotePhoto(const std::string& makeAndModel, const std::string& block, const std::string& note,
                      const std::string& lensArgument)
{
  return [=](const std::string& out) {
    Ffmpeg("-f lavfi -i testsrc=size=320x240 -frames:v 1 -f image2 -c:v mjpeg", out);
    const std::string notePath = out + ".makernote";
    WriteBinaryFile(notePath, note);
    // The note's file can go once this run has read it. The second run must come after, as it
    // edits the lens field planted here.
    Exiftool(makeAndModel + " '-" + block + "<=" + notePath + "'", out);
    fs::remove(notePath);
    Exiftool(lensArgument, out);
  };
}

// kVideo and kAudio, seconds long.
std::string VideoOf(int seconds)
{
  const std::string length = std::to_string(seconds);
  return "-f lavfi -i testsrc=size=160x120:rate=25:duration=" + length + " -f lavfi -i sine=frequency=440:duration=" +
         length + " ";
}

std::map<std::string, Recipe> Recipes(const std::string& dir)
{
  std::map<std::string, Recipe> recipes;
  // 270 pixels at a sample aspect of 32/27 display as 320, so the picture shows as 320x240.
  recipes["video.mkv"] = FfmpegRecipe(
      std::string("-f lavfi -i testsrc=size=270x240:rate=25:duration=1 ") + kAudio +
      "-vf setsar=32/27 " + kH264 + "-c:a aac -ac 2 -metadata:s:a:0 language=eng -metadata:s:v:0 title=Main");
  // The std::string is needed because two C strings cannot be joined with +. +faststart moves moov
  // ahead of the media data; without it, as in the next recipe, moov comes last.
  recipes["faststart.mp4"] = FfmpegRecipe(std::string(kVideo) + kAudio + kH264 + "-c:a aac -movflags +faststart");
  recipes["moov-last.mp4"] = FfmpegRecipe(std::string(kVideo) + kAudio + kH264 + "-c:a aac");
  recipes["wide-mdat.mp4"] = EditedMp4("moov-last.mp4", [](std::vector<Mp4Box>& boxes) {
    // The 8-byte free box before mdat becomes the room for a 64-bit size.
    std::vector<Mp4Box> out;
    for (Mp4Box& box : boxes)
    {
      if (box.type == "free")
        continue;
      // Dropping the 8-byte box and growing mdat's header from 8 to 16 bytes cancel out, so the
      // media data stays put and the chunk offsets hold.
      if (box.type == "mdat")
        box.wide = true;
      out.push_back(box);
    }
    return WriteMp4Boxes(out);
  });
  recipes["wide-moov.mp4"] = EditedMp4("moov-last.mp4", [](std::vector<Mp4Box>& boxes) {
    // moov follows mdat in this file, so the 8 bytes its header gains move no media data and the
    // chunk offsets still hold.
    FindMp4Box(boxes, "moov")->wide = true;
    return WriteMp4Boxes(boxes);
  });
  recipes["co64.mp4"] = EditedMp4("moov-last.mp4", [](std::vector<Mp4Box>& boxes) {
    ConvertChunkOffsetsTo64(*FindMp4Box(boxes, "moov"));
    return WriteMp4Boxes(boxes);
  });
  // 5242880 is 5 * 1024 * 1024; the pair puts moov exactly there and one byte before.
  recipes["moov-at-limit.mp4"] = MoovAt(5242880);
  recipes["moov-below-limit.mp4"] = MoovAt(5242879);
  recipes["chapters.mp4"] = [dir](const std::string& out) {
    const std::string meta =
        ChapterFile(dir, "chapters-mp4", Chapter(0, 5000, "Opening") + Chapter(5000, 10000, "Closing"));
    // Inputs count from 0: video, audio, chapter file. Hence -map_chapters 2 here, and 1 in the
    // recipes without audio.
    Ffmpeg(std::string(kVideo) + kAudio + "-i " + Quote(meta) + " -map 0 -map 1 -map_chapters 2 " + kH264 +
               "-c:a aac",
           out);
  };
  recipes["generic-chapters.mkv"] = [dir](const std::string& out) {
    const std::string meta =
        ChapterFile(dir, "generic", Chapter(0, 5000, "Chapter 1") + Chapter(5000, 10000, "Chapter 2"));
    Ffmpeg(std::string(kVideo) + "-i " + Quote(meta) + " -map 0 -map_chapters 1 " + kH264, out);
  };
  recipes["named-chapters.mkv"] = [dir](const std::string& out) {
    // These times run past the one second of video: the second chapter starts at 12.3456 s.
    const std::string meta =
        ChapterFile(dir, "named", Chapter(0, 123456, "Chapter 1") + Chapter(123456, 150000, "Intro"));
    Ffmpeg(std::string(kVideo) + "-i " + Quote(meta) + " -map 0 -map_chapters 1 " + kH264, out);
  };
  // 9 s with chapters at 0, 3 and 6 s: the images 2 s into each fall inside the file.
  recipes["chapters-9s.mkv"] = [dir](const std::string& out) {
    const std::string meta = ChapterFile(dir, "chapters-9s", Chapter(0, 30000, "Harbor at Dawn") +
                                                                Chapter(30000, 60000, "The Storm") +
                                                                Chapter(60000, 90000, "Homecoming"));
    Ffmpeg(VideoOf(9) + "-i " + Quote(meta) + " -map 0 -map 1 -map_chapters 2 " + kH264 + "-c:a aac", out);
  };
  recipes["generic-chapters-9s.mkv"] = [dir](const std::string& out) {
    const std::string meta = ChapterFile(dir, "generic-9s", Chapter(0, 31000, "Chapter 1") +
                                                               Chapter(31000, 62000, "Chapter 2") +
                                                               Chapter(62000, 90000, "Chapter 3"));
    Ffmpeg(VideoOf(9) + "-i " + Quote(meta) + " -map 0 -map 1 -map_chapters 2 " + kH264 + "-c:a aac", out);
  };
  // Cameras of several makes and where each names its lens.
  recipes["camera-canon.jpg"] = MakerNotePhoto(
      "-Make=Canon '-Model=Canon EOS 80D'", "MakerNoteCanon",
      Ifd({IfdEntry(0x0010, 4, 1, BigEndian32(0x80000350)), IfdEntry(0x0095, 2, 4, "EF")}),
      "'-Canon:LensModel=EF-S18-135mm f/3.5-5.6 IS USM'");
  // This note has a 12-byte header before its directory, while the Canon one starts with the
  // directory itself. The explicit length keeps the three NULs.
  recipes["camera-panasonic.jpg"] = MakerNotePhoto(
      "-Make=Panasonic -Model=DMC-GH2", "MakerNotePanasonic",
      std::string("Panasonic\0\0\0", 12) + Ifd({IfdEntry(0x0001, 7, 4, "0121"), IfdEntry(0x0051, 2, 4, "LU")}),
      "'-Panasonic:LensType=LUMIX G VARIO 14-42/F3.5-5.6'");
  recipes["camera-sony.jpg"] = Photo("-Make=SONY -Model=ILCE-7M3 -LensMake=Sony '-LensModel=FE 24-70mm F2.8 GM'");
  recipes["camera-nikon.jpg"] =
      Photo("'-Make=NIKON CORPORATION' '-Model=NIKON Z 6' '-LensModel=NIKKOR Z 24-70mm f/4 S'");
  recipes["camera-fujifilm.jpg"] = Photo("-Make=FUJIFILM -Model=X-T3 '-LensModel=XF16-55mmF2.8 R LM WR'");
  recipes["camera-apple.jpg"] =
      Photo("-Make=Apple '-Model=iPhone 12' '-LensModel=iPhone 12 back dual wide camera 4.2mm f/1.6' -ISO=32");
  // A manual lens: the camera writes a placeholder, not a name.
  recipes["camera-no-lens.jpg"] = Photo("-Make=SONY -Model=ILCE-6000 -LensModel=----");
  // 0.04 s at the source's default 25 pictures a second is one picture, which attached_pic stores
  // as the cover.
  recipes["cover.mp3"] = FfmpegRecipe(std::string(kAudio) +
                                      "-f lavfi -i color=c=red:size=64x64:duration=0.04 -map 0 -map 1 "
                                      "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -id3v2_version 3");
  // A cover as players fetch them: its tag outgrows the first buffers that
  // FFmpeg's probe reads.
  recipes["large-cover.mp3"] = FfmpegRecipe(std::string(kAudio) +
                                            "-f lavfi -i testsrc=size=400x400:duration=0.04 -map 0 -map 1 "
                                            "-c:a libmp3lame -c:v mjpeg -q:v 2 -disposition:v attached_pic "
                                            "-id3v2_version 3");
  recipes["video.ts"] = FfmpegRecipe(std::string(kVideo) + kAudio + kH264 + "-c:a aac -f mpegts");
  recipes["video.m2ts"] =
      FfmpegRecipe(std::string(kVideo) + kAudio + kH264 + "-c:a aac -f mpegts -mpegts_m2ts_mode 1");
  recipes["zero-stamps.m2ts"] = [](const std::string& out) {
    std::string bytes = ReadBinaryFile(MediaFixtures::Get().path("video.m2ts"));
    // A unit here is a 4-byte stamp and a 188-byte transport packet. Only the stamp is cleared,
    // and the bound skips an incomplete unit at the end.
    for (std::size_t offset = 0; offset + 192 <= bytes.size(); offset += 192)
      bytes.replace(offset, 4, std::string(4, '\0'));
    WriteBinaryFile(out, bytes);
  };
  recipes["audio-2-6.mkv"] = FfmpegRecipe(std::string(kAudio) + kAudio +
                                          "-map 0 -map 1 -c:a aac -ac:a:0 2 -ac:a:1 6");
  recipes["audio-6-6.mkv"] = FfmpegRecipe(std::string(kAudio) + kAudio +
                                          "-map 0 -map 1 -c:a aac -ac:a:0 6 -ac:a:1 6 "
                                          "-metadata:s:a:0 title=First -metadata:s:a:1 title=Second");
  recipes["pcm24.mkv"] = FfmpegRecipe(std::string(kAudio) + "-c:a pcm_s24le");
  // ffmpeg marks its DTS encoder as experimental and refuses it without -strict -2.
  recipes["dts.mkv"] = FfmpegRecipe(std::string(kAudio) + "-c:a dca -strict -2 -ac 2");
  recipes["audio.mka"] = FfmpegRecipe(std::string(kAudio) + "-c:a aac");
  recipes["rotated.mp4"] = [](const std::string& out) {
    Ffmpeg(std::string(kVideo) + kH264, out);
    Exiftool("-Rotation=90", out);
  };
  recipes["sar43.mkv"] =
      FfmpegRecipe(std::string("-f lavfi -i color=c=white:size=720x576:rate=25:duration=0.12 -vf setsar=4/3 ") + kH264);
  recipes["dated.mp4"] = FfmpegRecipe(std::string(kVideo) + kH264 + "-metadata creation_time=2014-03-08T19:30:21Z");
  // 20:30:21 at +0100 is 19:30:21 UTC, the same instant as in dated.mp4.
  recipes["dated.mov"] = FfmpegRecipe(std::string(kVideo) + kH264 +
                                      "-movflags use_metadata_tags "
                                      "-metadata com.apple.quicktime.creationdate=2014-03-08T20:30:21+0100");
  recipes["undated.mkv"] = FfmpegRecipe(std::string(kVideo) + kH264 + "-fflags +bitexact");
  recipes["no-keyframe.m4v"] = WithoutIntraPicture(250, 0);
  recipes["short-no-keyframe.m4v"] = WithoutIntraPicture(30, 2);
  recipes["resized.ts"] = [dir](const std::string& out) {
    // Every picture a key frame, so that any seek lands on one.
    const std::string pid = std::to_string(getpid());
    const std::string first = dir + "/resized-first-" + pid + ".ts", second = dir + "/resized-second-" + pid + ".ts";
    Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast "
           "-g 1 -f mpegts",
           first);
    // -output_ts_offset 2 starts the second part's clock where the first part's 2 s end, so time
    // runs on across the join. The chroma format changes there too.
    Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -pix_fmt yuv444p -c:v libx264 -preset ultrafast "
           "-g 1 -output_ts_offset 2 -f mpegts",
           second);
    // Transport streams can be joined byte by byte, as they consist of packets with no index over
    // the whole file.
    WriteBinaryFile(out, ReadBinaryFile(first) + ReadBinaryFile(second));
    fs::remove(first);
    fs::remove(second);
  };
  recipes["sar89.mkv"] =
      FfmpegRecipe(std::string("-f lavfi -i color=c=white:size=720x576:rate=25:duration=0.12 -vf setsar=8/9 ") + kH264);
  // 320 pixels at 100/1 display as 32000, against a height of 48.
  recipes["wide-sar.mkv"] =
      FfmpegRecipe(std::string("-f lavfi -i color=c=gray:size=320x48:rate=25:duration=0.12 -vf setsar=100/1 ") + kH264);
  recipes["video.avi"] = FfmpegRecipe(std::string(kVideo) + "-c:v mpeg4 -g 1");
  recipes["subtitles.mkv"] = [dir](const std::string& out) {
    const std::string pid = std::to_string(getpid());
    const std::string srt = dir + "/subtitles-" + pid + ".srt", note = dir + "/note-" + pid + ".txt";
    WriteBinaryFile(srt, "1\n00:00:00,000 --> 00:00:00,500\nHello\n");
    WriteBinaryFile(note, "attached\n");
    // The shell runs printf inside the double quotes, so the title becomes the bytes FF FE, which
    // are not valid UTF-8; passing it through Quote would stop that. The Matroska writer needs the
    // mimetype tag to accept an attachment.
    Ffmpeg(std::string(kVideo) + "-i " + Quote(srt) + " -map 0 -map 1 " + kH264 +
               "-c:s srt -metadata:s:v:0 language=und -metadata:s:s:0 language=GER -disposition:s:0 forced "
               "-metadata:s:s:0 title=\"$(printf '\\377\\376')\" -attach " + Quote(note) + " -metadata:s:t mimetype=text/plain",
           out);
    fs::remove(srt);
    fs::remove(note);
  };
  // One second of audio at 320 kbit/s is about 40 kB. Over the 10 s of black video that averages
  // 32 kbit/s, so the file's overall rate can fall below its audio track's rate.
  recipes["negative-estimate.mkv"] =
      FfmpegRecipe(std::string("-f lavfi -i color=c=black:size=160x120:rate=25:duration=10 ") + kAudio + kH264 +
                   "-c:a libmp3lame -b:a 320k");
  recipes["mp3-audio.mkv"] = FfmpegRecipe(std::string(kVideo) + kAudio + kH264 + "-c:a libmp3lame -b:a 64k");
  recipes["scaling-matrix.mkv"] =
      FfmpegRecipe(std::string("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 ") +
                   "-pix_fmt yuv420p -c:v libx264 -profile:v high -x264-params cqm=jvt:ref=3");
  recipes["unknown-codec.avi"] = [](const std::string& out) {
    // A four-character code that no decoder claims.
    const std::string avi = out + ".mpeg4.avi";
    Ffmpeg(std::string(kVideo) + "-c:v mpeg4", avi);
    std::string bytes = ReadBinaryFile(avi);
    fs::remove(avi);
    // Each occurrence is replaced. Both codes have four bytes, so no size or offset changes, and
    // the search moves on because ZZZZ no longer matches.
    for (std::size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at))
      bytes.replace(at, 4, "ZZZZ");
    WriteBinaryFile(out, bytes);
  };
  recipes["drm.mp4"] = EditedMp4("faststart.mp4", [](std::vector<Mp4Box>& boxes) {
    Mp4Box* stsd = FindMp4Box(boxes, "moov/trak/mdia/minf/stbl/stsd");
    const std::size_t at = stsd->payload.find("avc1");
    if (at == std::string::npos)
      throw std::runtime_error("no avc1 sample entry");
    // drmi is as long as avc1, so box sizes and chunk offsets hold although moov stands before the
    // media data here.
    stsd->payload.replace(at, 4, "drmi");
    return WriteMp4Boxes(boxes);
  });
  // Media for client decisions: each tiny, each with one trait a profile may refuse.
  recipes["decision-h264-high41-1080p.mkv"] =
      FfmpegRecipe("-f lavfi -i testsrc=size=1920x1080:rate=25:duration=0.12 -f lavfi -i sine=duration=0.12 "
                   "-pix_fmt yuv420p -c:v libx264 -preset veryfast -profile:v high -level 4.1 -c:a aac -ac 6");
  recipes["decision-hevc-main10.mkv"] =
      FfmpegRecipe("-f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 "
                   "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error -c:a aac -ac 2");
  recipes["decision-mpeg2-ac3.ts"] =
      FfmpegRecipe("-f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 "
                   "-c:v mpeg2video -c:a ac3 -ac 6 -f mpegts");
  recipes["decision-h264-dts.mkv"] = FfmpegRecipe(std::string(kVideo) + kAudio + kH264 + "-c:a dca -strict -2 -ac 6");
  recipes["decision-pgs.mkv"] = [dir](const std::string& out) {
    const std::string sup = dir + "/pgs-" + std::to_string(getpid()) + ".sup";
    WriteBinaryFile(sup, PgsSubtitles());
    // -c:s copy passes the hand-built segments through unencoded; the video has the 320x240 size
    // they name.
    Ffmpeg(std::string("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 ") + kAudio + "-i " + Quote(sup) +
               " -map 0 -map 1 -map 2 " + kH264 + "-c:a aac -ac 2 -c:s copy",
           out);
    fs::remove(sup);
  };
  // -g 25 at 25 pictures a second puts key frames at most one second apart.
  recipes["bench-720p.mp4"] = FfmpegRecipe(
      "-f lavfi -i testsrc=size=1280x720:rate=25:duration=4 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 25 "
      "-movflags +faststart");
  recipes["sixty-seconds.mp4"] = FfmpegRecipe(
      "-f lavfi -i testsrc=size=320x240:rate=5:duration=60 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 25 "
      "-movflags +faststart");
  // The camera's time is 12:00:20 and the GPS time, which is UTC, 10:00:00: they differ by 2 h 20
  // s. The space after CORPORATION is part of the value.
  recipes["photo.jpg"] = Photo("-Make='NIKON CORPORATION ' -Model='NIKON D750' -FNumber=2.8 -ApertureValue=2.8 "
                               "-ExposureTime=1/125 -ISO=100 -DateTimeOriginal='2014:03:08 12:00:20' "
                               "-GPSDateStamp=2014:03:08 -GPSTimeStamp=10:00:00 -Orientation#=6 "
                               "-LensModel='24.0-70.0 mm f/2.8'");
  recipes["photo-lens.jpg"] = Photo("-Make=Canon -LensModel='EF50mm f/1.8' -DateTimeOriginal='2014:07:01 09:15:00' "
                                    "-ExposureTime=5/2 -FNumber=1.4");
  recipes["photo-plain.jpg"] = Photo("");
  recipes["photo-thumbnail-intel.jpg"] = ThumbnailPhoto("II");
  recipes["photo-thumbnail-motorola.jpg"] = ThumbnailPhoto("MM");
  recipes["alpha.png"] =
      FfmpegRecipe("-f lavfi -i color=c=red@0.5:size=32x32,format=rgba -frames:v 1 -f image2 -c:v png");
  return recipes;
}

std::string RecipeKey(const std::string& name)
{
  // Recipes are code; the file name keeps the build's fixtures apart from an
  // older build's through the source file's own modification time.
  std::ostringstream key;
  // Saving this source changes the time, so every fixture then gets a new folder, even if its own
  // recipe stayed the same. last_write_time throws if the source is gone at run time.
  key << fs::last_write_time(fs::path(ZARN_SOURCE_DIR) / "tests/support/MediaFixtures.cpp") << "-" << name;
  return key.str();
}
} // namespace

// timeout ends the command after 120 s and exits with 124, which counts as failure like any other
// non-zero status. It guards one command, not a list.
bool RunCommand(const std::string& command)
{
  // A tool that hangs fails the fixture instead of the whole test run.
  return std::system(("timeout 120 " + command).c_str()) == 0;
}

// Only a single quote ends a single-quoted string, so each one is written as '\'': it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text)
{
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadBinaryFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file inserts nothing and sets the fail bit of bytes, yet str() still returns the
  // empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBinaryFile(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // If the open failed, this write does nothing and the stream stays failed, so one test covers
  // both.
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

MediaFixtures& MediaFixtures::Get()
{
  static MediaFixtures s_fixtures;
  return s_fixtures;
}

MediaFixtures::MediaFixtures() : m_dir(std::string(ZARN_BINARY_DIR) + "/test-media")
{
  fs::create_directories(m_dir);
}

std::string MediaFixtures::path(const std::string& name)
{
  // Held while the recipe runs, so another thread asking for the same name waits and then finds
  // the entry. It must be recursive, since recipes such as co64.mp4 call path() again.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto found = m_paths.find(name);
  if (found != m_paths.end())
    return found->second;
  // If make() throws, nothing is stored and the next call tries again.
  const std::string made = make(name);
  m_paths[name] = made;
  return made;
}

std::string MediaFixtures::make(const std::string& name)
{
  static const std::map<std::string, Recipe> s_recipes = Recipes(m_dir);
  auto recipe = s_recipes.find(name);
  if (recipe == s_recipes.end())
    throw std::runtime_error("no media fixture named " + name);

  // The key's hash names the folder, so processes share files as long as std::hash gives each of
  // them the same number.
  const fs::path folder = fs::path(m_dir) / std::to_string(std::hash<std::string>()(RecipeKey(name)));
  const fs::path target = folder / name;
  if (fs::exists(target))
    return target.string();
  fs::create_directories(folder);
  // Written under a name of this process and renamed, so that another test
  // process never reads a half-made file.
  const fs::path temporary = folder / ("tmp-" + std::to_string(getpid()) + "-" + name);
  // The temporary name ends in the fixture's name, which keeps the extension by which ffmpeg picks
  // the container.
  recipe->second(temporary.string());
  // Both names lie in one folder, so the rename is a single step. If two processes made the same
  // fixture, the later one replaces the earlier.
  fs::rename(temporary, target);
  return target.string();
}
} // namespace zarn_test
