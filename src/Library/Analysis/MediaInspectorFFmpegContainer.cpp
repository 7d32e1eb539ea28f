// MediaInspectorFFmpeg: what the stream list does not tell - MP4 box facts,
// transport-stream packet layout and chapters.

#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Looks into the file's own bytes for facts to store in the part, and turns libavformat's chapters
// into a list sorted by start. The MP4 and transport-stream readers each open the file again by
// name, so they do not move the read position of the open input. Both return true without touching
// the part when the container is of another kind; false means the expected data could not be read.
// The MP4 reader goes by part.format, which must be filled in before the call. The chapter reader
// uses only what the open context already holds.
extern "C"
{
#include <libavformat/avformat.h>
}

#include <boost/regex.hpp>

#include "CommonFiles.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Log.h"
#include "Mp4AtomParser.h"
#include "UnicodeUtils.h"

namespace
{
const char* const kNs = "ma";

// Puts the first byte highest, so 00 00 01 02 gives 258. Reading byte by byte needs no alignment,
// but four bytes must be readable at p.
uint32_t ReadBE32(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A title is generic when it is empty, a bare timestamp such as "00:05:00.000", or a number equal
// to the 1-based position. "Chapter 3" is generic in third place but not in second.
bool IsGenericName(const std::string& name, int position)
{
  static const boost::regex numbered("(?:chapter)?\\.? ?(\\d+)", boost::regex::icase);
  static const boost::regex timestamp("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}");
  if (name.empty())
    return true;
  boost::smatch match;
  if (boost::regex_match(name, match, numbered))
  {
    long long number = 0;
    if (safe_lexical_cast(match[1].str(), number) && number == position)
      return true;
  }
  return boost::regex_match(name, timestamp);
}
} // namespace

bool ChapterTimeSort(const MediaInspectorFFmpegChapterPtr& a, const MediaInspectorFFmpegChapterPtr& b)
{
  // Strictly less, as std::sort requires: equal starts must compare false both ways. Neither
  // pointer may be null.
  return a->start < b->start;
}

bool MediaInspectorFFmpeg::getMp4Information(MediaAnalysisPart& part)
{
  const std::string container = toLower(part.format);
  if (!m_formatCtx || !m_formatCtx->iformat || (container != "mp4" && container != "mov"))
    return true;

  Log::Out(LOG_LEVEL_DEBUG, "[MI] Opening %s for MP4 atom parsing", m_file.c_str());
  Mp4AtomParserPtr moov = Mp4AtomParser::Create(m_file, "/moov");
  if (!moov)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Unable to find moov atom");
    return false;
  }
  // Stored before the tracks are looked at, so it stays set even when missing trak boxes make the
  // method return false.
  part.extraDataMap.set(kNs, "optimizedForStreaming",
                        moov->current.offset < static_cast<uint64_t>(STREAMING_MOOV_LIMIT));

  part.chapterStreamIds.clear();
  std::vector<Mp4AtomParserPtr> traks;
  moov->seekAtoms("trak", traks);
  if (traks.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Unable to find trak atoms");
    return false;
  }

  bool foundCo64 = false;
  for (const Mp4AtomParserPtr& trak : traks)
  {
    // One track with a 64-bit chunk offset table answers for the whole file; later tracks are
    // still searched for chapter references.
    if (!foundCo64)
    {
      if (Mp4AtomParserPtr co64 = trak->seekAtom("mdia/minf/stbl/co64"))
      {
        Log::Out(LOG_LEVEL_DEBUG, "[MI] File has co64 atom with size %lld at offset %lld",
                 static_cast<long long>(co64->current.size), static_cast<long long>(co64->current.offset));
        foundCo64 = true;
      }
    }
    if (Mp4AtomParserPtr chap = trak->seekAtom("tref/chap"))
    {
      const Mp4Atom& atom = chap->current;
      // After the box header comes an array of 32-bit track ids: 12 payload bytes give three ids,
      // and 10 give two, since the division drops an incomplete last one.
      const uint64_t payload = atom.size - atom.headerSize();
      for (uint64_t k = 0; k < payload / 4; ++k)
      {
        const uint32_t id = ReadBE32(atom.data + atom.headerSize() + 4 * k);
        Log::Out(LOG_LEVEL_DEBUG, "[MI] Determined stream id %d has chapters, not subtitles", static_cast<int>(id));
        part.chapterStreamIds[id] = 1;
      }
    }
  }
  part.extraDataMap.set(kNs, "has64bitOffsets", foundCo64);
  return true;
}

bool MediaInspectorFFmpeg::getMpegTSInformation(MediaAnalysisPart& part)
{
  if (!m_formatCtx || !m_formatCtx->iformat || !m_formatCtx->iformat->name ||
      strcmp(m_formatCtx->iformat->name, "mpegts") != 0)
    return true;

  const int fd = OpenFile(pathify(m_file), O_RDONLY);
  if (fd == -1)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Couldn't open %s for MPEG-TS container inspection (%d)", m_file.c_str(), errno);
    return false;
  }
  // The second scan can start as late as offset 191 and then reads timestamp bytes up to offset
  // 574, so 576 bytes keep both scans in range. A shorter file makes the method fail.
  const std::size_t probeSize = 3 * MPEGTS_TIMESTAMP_PACKET_LENGTH;
  std::string header;
  const bool complete = ReadFileAtLeast(fd, header, probeSize) && header.size() >= probeSize;
  // Saved first because close may overwrite errno before it is logged.
  const int readError = errno;
  close(fd);
  if (!complete)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Couldn't read MPEG-TS header (%d)", readError);
    return false;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header.data());

  MpegTsContainerType type = MPEGTS_CONTAINER_UNKNOWN;
  for (int i = 0; i < MPEGTS_PACKET_LENGTH; ++i)
  {
    if (bytes[i] == MPEGTS_SYNC_CODE && bytes[i + MPEGTS_PACKET_LENGTH] == MPEGTS_SYNC_CODE)
    {
      type = MPEGTS_CONTAINER_NOTIMESTAMP;
      break;
    }
  }
  if (type == MPEGTS_CONTAINER_UNKNOWN)
  {
    // Tried only when no pair of sync bytes lies 188 apart. With i = 4 the sync bytes are at 4 and
    // 196, and the timestamps read below start at 192 and 384.
    for (int i = 0; i < MPEGTS_TIMESTAMP_PACKET_LENGTH; ++i)
    {
      if (bytes[i] != MPEGTS_SYNC_CODE || bytes[i + MPEGTS_TIMESTAMP_PACKET_LENGTH] != MPEGTS_SYNC_CODE)
        continue;
      // The four bytes before the second and third sync bytes are the
      // timestamps of those packets.
      const uint32_t first = ReadBE32(bytes + i + MPEGTS_PACKET_LENGTH);
      const uint32_t second = ReadBE32(bytes + i + MPEGTS_PACKET_LENGTH + MPEGTS_TIMESTAMP_PACKET_LENGTH);
      type = (first || second) ? MPEGTS_CONTAINER_VALIDTIMESTAMP : MPEGTS_CONTAINER_ZEROTIMESTAMP;
      break;
    }
  }

  switch (type)
  {
  case MPEGTS_CONTAINER_NOTIMESTAMP: part.extraDataMap.set(kNs, "packetLength", "188"); break;
  case MPEGTS_CONTAINER_VALIDTIMESTAMP:
    part.extraDataMap.set(kNs, "packetLength", "192");
    part.extraDataMap.set(kNs, "timeStamp", true);
    break;
  case MPEGTS_CONTAINER_ZEROTIMESTAMP:
    part.extraDataMap.set(kNs, "packetLength", "192");
    part.extraDataMap.set(kNs, "timeStamp", false);
    break;
  case MPEGTS_CONTAINER_UNKNOWN: break;
  }
  return true;
}

std::vector<MediaInspectorFFmpegChapterPtr> MediaInspectorFFmpeg::getChapters() const
{
  std::vector<MediaInspectorFFmpegChapterPtr> chapters;
  if (!m_formatCtx)
    return chapters;
  if (m_formatCtx->nb_chapters > 0)
    Log::Out(LOG_LEVEL_DEBUG, "[MI] Importing %d media chapters.", static_cast<int>(m_formatCtx->nb_chapters));

  for (unsigned i = 0; i < m_formatCtx->nb_chapters; ++i)
  {
    const AVChapter* chapter = m_formatCtx->chapters[i];
    std::string name;
    const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
    // A title that is not valid UTF-8 leaves the name empty, which counts as generic below.
    if (title && IsValidUnicode(title->value, "UTF-8"))
      name = title->value;
    const double timeBase = av_q2d(chapter->time_base);
    chapters.push_back(std::make_shared<MediaInspectorFFmpegChapter>(name, chapter->start * timeBase,
                                                                     chapter->end * timeBase));
  }
  // Must come before the generic check, which compares each title's number with its place in time
  // order.
  std::sort(chapters.begin(), chapters.end(), ChapterTimeSort);

  bool allGeneric = true;
  // Stops at the first real title: names are cleared all together or not at all, so a mixed list
  // keeps its numbered ones too.
  for (std::size_t n = 0; n < chapters.size() && allGeneric; ++n)
    allGeneric = IsGenericName(chapters[n]->name, static_cast<int>(n + 1));
  if (allGeneric && !chapters.empty())
  {
    Log::Out(LOG_LEVEL_DEBUG, "[MI] Chapters had generic titles, clearing.");
    for (const MediaInspectorFFmpegChapterPtr& chapter : chapters)
      chapter->name.clear();
  }
  return chapters;
}
