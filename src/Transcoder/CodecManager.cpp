/*
 * Looks up decoders and encoders in the constant catalogue, makes their libraries available and
 * checks by trial opens whether a hardware codec works on this machine. chooseAndPrepareDecoder
 * shows the main path: chooseCodec picks a row, then prepareCodec accepts what the linked
 * libavcodec provides or downloads the library through fetchCodecIfNeeded. The constructor sets
 * the codec folder and the device identifier that those downloads use, so instance methods are
 * reached through Get(). Downloads run one at a time under a process-wide mutex, and most trial
 * results are kept in a shared map under a second one. updateCodecs carries the libraries of other
 * builds over to the current one and removes outdated folders.
 */
#include "Transcoder/CodecManager.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>

#include "AppVersion.h"
#include "CommonFiles.h"
#include "CommonStrings.h"
#include "Crypto/CryptoHash.h"
#include "HttpClient.h"
#include "Log.h"
#include "MachineId.h"
#include "MediaCommon.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "Transcoder/CodecCatalogue.h"
#include "Transcoder/CodecRequirements.h"
#include "UnicodeUtils.h"
#include "ZarnClient/QueryStringBuilder.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "ZarnClient/ZarnServerInfo.h"

namespace fs = boost::filesystem;
using boost::algorithm::contains;
using boost::algorithm::ends_with;

// The shape matters: seven characters, a dash, then the build number. updateCodecs reads 1192
// after the dash, and migrateCodecFolder reads the number from the ninth character of a folder
// name. The text also names the codec folder and is sent with each download request.
const char* const CodecManager::kTranscoderVersion = "e8ffcad-1192";
// When set, its answer replaces the libavcodec lookup in LinkedLibraryProvides entirely, for
// encoders as well as decoders.
bool (*CodecManager::g_linkedLibraryProbe)(const std::string& lavcName, Type type) = nullptr;

namespace
{
const char* const kDeviceIdFile = ".device-id";

// The identifier file holds the identifier alone. One trailing line end is no
// part of it (a file saved by a text editor or written with echo has one):
// taking it for damage would replace the installation's identity with a new one.
bool AcceptDeviceId(std::string& text)
{
  // The work is done on a copy, so a rejected text is handed back exactly as it was read.
  std::string id = text;
  // The two-character ending is tested first: a text ending in "\r\n" also ends in "\n", and the
  // other order would leave the "\r" in the identifier.
  if (ends_with(id, "\r\n"))
    id.resize(id.size() - 2);
  else if (ends_with(id, "\n"))
    id.resize(id.size() - 1);
  if (id.empty() || !isAsciiSafeText(id))
    return false;
  text = id;
  return true;
}

std::string TrimAsciiSpace(const std::string& text)
{
  const char* const space = " \t\r\n\v\f";
  std::string::size_type first = text.find_first_not_of(space);
  if (first == std::string::npos)
    return "";
  // The last position is valid because a non-space character was found above. For " ab " first is
  // 1 and last is 2, which gives a length of 2.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// ReadFile logs an unreadable file; a missing one is simply empty.
std::string ReadIdentifier(const fs::path& file)
{
  // With an error code exists() does not throw; a path that cannot be examined counts as missing.
  boost::system::error_code ec;
  if (!fs::exists(file, ec))
    return "";
  return ReadFile(file.string());
}

// Returns a pointer into the constant table, or null when no row has this name. The pointer stays
// valid for the whole run and must not be freed.
template <std::size_t N>
const Codec* FindRow(const std::array<Codec, N>& table, const std::string& lavcName)
{
  for (const Codec& row : table)
    if (lavcName == row.lavcName)
      return &row;
  return nullptr;
}

// A row without profiles accepts any profile. Otherwise one piece of the list must equal the
// profile exactly, with case and blanks significant: "a, b" accepts " b" but not "b".
bool PassesProfileTest(const Codec& row, const std::string& profile)
{
  if (!row.profiles)
    return true;
  // Empty pieces are kept, so "a,,b" accepts the empty profile.
  const std::string profiles = row.profiles;
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, profiles, [](char c) { return c == ','; });
  for (const std::string& piece : pieces)
    if (piece == profile)
      return true;
  return false;
}

// Rows of type "qxv" count as software although they name a system type, so they are chosen in the
// second pass of ChooseFrom and need no trial open there.
bool IsSystemRow(const Codec& row)
{
  return row.systemType && std::string(row.systemType) != "qxv";
}

// Hardware rows are tried first, and only when the requirements enable them; the first one that
// opens and suits the stream wins. If none does, the first software row with a fitting name and
// profile is taken. Returns "" when neither pass finds a row.
template <std::size_t N>
std::string ChooseFrom(const std::array<Codec, N>& table, const CodecRequirements& requirements)
{
  if (requirements.enableSystem)
  {
    for (const Codec& row : table)
    {
      // The comparisons of plain text come before CodecIsFunctional, which may have to open a
      // device.
      if (requirements.name != row.codecName || !IsSystemRow(row) || !PassesProfileTest(row, requirements.profile))
        continue;
      if (CodecManager::CodecIsFunctional(row.lavcName, requirements.type) &&
          CodecManager::CodecSatisfiesRequirements(row, requirements))
        return row.lavcName;
    }
  }
  // This row is returned without a trial. Whether its library is present is settled later by
  // prepareCodec.
  for (const Codec& row : table)
    if (requirements.name == row.codecName && !IsSystemRow(row) && PassesProfileTest(row, requirements.profile))
      return row.lavcName;
  return "";
}

const char* KindName(CodecManager::Type type)
{
  return type == CodecManager::Decoder ? "decoder" : "encoder";
}

// One download at a time in the whole process, across the network transfer:
// a second thread that needs the same library finds it in place afterwards.
std::mutex& DownloadMutex()
{
  // Allocated once and never destroyed, so a thread still running while the process exits can lock
  // it without touching a dead object.
  static std::mutex* s_mutex = new std::mutex;
  return *s_mutex;
}

// Trial opens are slow and their outcome does not change while the process
// runs: each codec is tried once.
struct TestMap
{
  // Guards results; CodecIsFunctional holds it for both the lookup and the insertion.
  std::mutex mutex;
  std::map<std::pair<std::string, CodecManager::Type>, bool> results;
};

TestMap& GetTestMap()
{
  static TestMap* s_map = new TestMap;
  return *s_map;
}
} // namespace

// Singleton --------------------------------------------------------------------

CodecManager*& CodecManager::GetSingletonPointerRef()
{
  static CodecManager* s_manager = nullptr;
  return s_manager;
}

// The pointer is stored only after the constructor has returned, so it stays null if construction
// throws.
CodecManager* CodecManager::CreateSingletonStatic()
{
  CodecManager* manager = new CodecManager();
  GetSingletonPointerRef() = manager;
  return manager;
}

CodecManager* CodecManager::GetSingleton()
{
  // call_once leaves the flag unset when the constructor throws, so a later
  // call tries again.
  static std::once_flag s_once;
  std::call_once(s_once, [] { CreateSingletonStatic(); });
  return GetSingletonPointerRef();
}

CodecManager* CodecManager::Get()
{
  return GetSingleton();
}

// Construction -----------------------------------------------------------------

CodecManager::CodecManager()
{
  // Boost filesystem errors derive from std::exception, so a folder that cannot be created ends up
  // here just like a failed identifier file.
  try
  {
    initialize();
  }
  catch (const std::exception& e)
  {
    Log::FatalError("Codecs: Initialize: '%s'", e.what());
  }
}

// Searches for the device identifier in this program's own file first, then in two other folders,
// and makes a new one last. An identifier found elsewhere or newly made is written to the own
// file, so the next start finds it at the first place.
void CodecManager::initialize()
{
  const fs::path supportRoot = GetRizoRivDataPath(false, false);
  const fs::path serverFolder = GetRizoRivDataPath(true, false);
  const fs::path codecsFolder = serverFolder / "Codecs";
  const fs::path ownIdFile = codecsFolder / kDeviceIdFile;

  m_deviceId = ReadIdentifier(ownIdFile);
  const bool acceptedOwn = AcceptDeviceId(m_deviceId);
  if (!acceptedOwn)
  {
    m_deviceId = ReadIdentifier(supportRoot / "Zarn" / "Codecs" / kDeviceIdFile);
    if (!AcceptDeviceId(m_deviceId))
      m_deviceId = ReadIdentifier(supportRoot / "Zarn Media Player" / "codecs" / kDeviceIdFile);
  }
  // The last place searched has not been tested yet. Trimming first lets an identifier surrounded
  // by blanks or several line ends still pass the check below.
  m_deviceId = TrimAsciiSpace(m_deviceId);

  // Version and build type are part of the folder name, so each transcoder version starts with a
  // folder of its own and never picks up libraries made for another.
  m_codecDir = codecsFolder / StringFormat("%s-%s", kTranscoderVersion, GetBuildType());
  // This also creates codecsFolder, the parent, which must exist before the identifier file is
  // written into it.
  fs::create_directories(m_codecDir);

  m_qxvRoot = codecsFolder / StringFormat("Sonvale-%s-%s", "invalid", GetBuildType());
  m_qxvBinary = m_qxvRoot / "Sonvale" / "Sonvale";
  m_qxvZip = m_qxvRoot.parent_path() / (m_qxvRoot.filename().string() + ".zip");

  // An accepted file is never rewritten, even when trimming changed the
  // identifier in memory: the file stays as the user or another program left it.
  if (acceptedOwn)
    return;
  if (m_deviceId.empty() || !isAsciiSafeText(m_deviceId))
    m_deviceId = CreateUuid();
  // Without the file the next start would find no identifier here and could end up with a
  // different one, so the failure is raised instead of ignored.
  if (!SafelyWriteFile(ownIdFile, m_deviceId))
    throw std::runtime_error("Failed to create UUID file");
}

// Catalogue lookups ------------------------------------------------------------

const Codec* CodecManager::GetCodecByLavcName(const std::string& lavcName, Type type)
{
  return type == Decoder ? FindRow(CodecCatalogue::Decoders, lavcName) : FindRow(CodecCatalogue::Encoders, lavcName);
}

// A name that the catalogue lacks counts as not external, so nothing is ever downloaded for it.
bool CodecManager::isCodecExternal(const std::string& lavcName, Type type)
{
  const Codec* row = GetCodecByLavcName(lavcName, type);
  return row && row->external != 0;
}

// The file stem comes from the row and may differ from the libavcodec name; a name without a row
// serves as its own stem. A stem "aac" gives "aac_decoder", which is also the component name asked
// for in a download.
std::string CodecManager::GetCodecFileName(const std::string& lavcName, Type type)
{
  const Codec* row = GetCodecByLavcName(lavcName, type);
  return std::string(row ? row->name : lavcName.c_str()) + (type == Decoder ? "_decoder" : "_encoder");
}

std::string CodecManager::GetFullCodecFileName(const std::string& lavcName, Type type)
{
  return StringFormat("lib%s.so", GetCodecFileName(lavcName, type).c_str());
}

// The reverse of GetCodecFileName, for the stem alone. Where rows share a stem the first one
// answers; "" means no row uses it.
std::string CodecManager::MapCodecFilenameToLavcName(const std::string& stem, Type type)
{
  // A generic lambda, because the two tables have different lengths and are therefore different
  // types.
  auto find = [&stem](const auto& table) -> std::string {
    for (const Codec& row : table)
      if (stem == row.name)
        return row.lavcName;
    return "";
  };
  return type == Decoder ? find(CodecCatalogue::Decoders) : find(CodecCatalogue::Encoders);
}

// Decoder choice ---------------------------------------------------------------

std::string CodecManager::chooseAndPrepareDecoder(const std::string& codecName, const std::string& profile)
{
  std::string choice = chooseCodec(CodecRequirements(false, codecName, Decoder, profile));
  if (choice.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "CodecManager: did not find decoder for %s", codecName.c_str());
    return "";
  }
  // A catalogue row says nothing about the machine, so the name is handed out only after its
  // library is known to be available.
  if (!Get()->prepareCodec(choice, Decoder))
  {
    Log::Out(LOG_LEVEL_ERROR, "CodecManager: failed to install codec for %s", codecName.c_str());
    return "";
  }
  return choice;
}

std::string CodecManager::chooseCodec(const CodecRequirements& requirements)
{
  if (requirements.type == Decoder)
    return ChooseFrom(CodecCatalogue::Decoders, requirements);
  return ChooseFrom(CodecCatalogue::Encoders, requirements);
}

// Returns true when the codec can be used now, downloading it if need be. The call may therefore
// block for a whole network transfer, unlike hasCodec, which only looks.
bool CodecManager::prepareCodec(const std::string& lavcName, Type type)
{
  if (isCodecExternal(lavcName, type))
  {
    // Only what the linked libavcodec lacks is downloaded, so analysis works
    // on a machine that never reaches the online codec service.
    if (LinkedLibraryProvides(lavcName, type))
      return true;
    return !fetchCodecIfNeeded(lavcName, type).empty();
  }
  if (ends_with(lavcName, "_qxv"))
  {
    Log::Out(LOG_LEVEL_ERROR, "CodecManager: can only use QXV codecs from server");
    return false;
  }
  return hasCodec(lavcName, type);
}

bool CodecManager::hasCodec(const std::string& lavcName, Type type) const
{
  // This test precedes the catalogue: for such names only the presence of the separate binary
  // counts, not a library in the codec folder.
  if (ends_with(lavcName, "qxv"))
    return FileExists(m_qxvBinary);
  if (isCodecExternal(lavcName, type))
    return LinkedLibraryProvides(lavcName, type) || FileExists(m_codecDir / GetFullCodecFileName(lavcName, type));
  return true;
}

// Falls back from the exact decoder name to the codec it decodes, so the result may carry another
// name than lavcName. If the library has no decoder of the given name but the row says "h264", its
// default H.264 decoder is returned. Null when neither route finds one.
const AVCodec* CodecManager::FindLinkedDecoder(const std::string& lavcName)
{
  if (const AVCodec* codec = avcodec_find_decoder_by_name(lavcName.c_str()))
    return codec;
  const Codec* row = GetCodecByLavcName(lavcName, Decoder);
  // The catalogue's codec name goes first, since libavcodec's descriptors are listed by codec and
  // not by decoder name; lavcName helps when the two are the same or there is no row.
  for (const char* name : {row ? row->codecName : nullptr, lavcName.c_str()})
  {
    const AVCodecDescriptor* descriptor = name ? avcodec_descriptor_get_by_name(name) : nullptr;
    if (const AVCodec* codec = descriptor ? avcodec_find_decoder(descriptor->id) : nullptr)
      return codec;
  }
  return nullptr;
}

// Without a probe this is false for every encoder, so an external encoder has to come from the
// codec folder or a download.
bool CodecManager::LinkedLibraryProvides(const std::string& lavcName, Type type)
{
  if (g_linkedLibraryProbe)
    return g_linkedLibraryProbe(lavcName, type);
  return type == Decoder && FindLinkedDecoder(lavcName) != nullptr;
}

// Trial opens ------------------------------------------------------------------

bool CodecManager::CodecSatisfiesRequirements(const Codec& row, const CodecRequirements& requirements)
{
  // Held as a string so that the comparisons below compare text and not pointers.
  const std::string lavcName = row.lavcName;
  if (requirements.type == Decoder && lavcName == "aac_mf")
  {
    // Each set bit of the layout mask is one channel: 0x3F has six bits and passes, 0x63F has
    // eight and is refused. An empty mask counts as 0 channels and passes.
    int channels = av_popcount64(requirements.channelLayout);
    return channels <= 6 && requirements.samplingRate >= 8000 && requirements.samplingRate <= 48000;
  }
  if (requirements.type == Encoder && lavcName == "h264_videotoolbox")
    return requirements.res.x >= 32 && requirements.res.y >= 480;
  return true;
}

bool CodecManager::CodecIsFunctional(const std::string& lavcName, Type type)
{
  // These encoders depend on a device that can come and go (a driver update,
  // another session holding the encoder), so they are tried on every call.
  if (type == Encoder &&
      (ends_with(lavcName, "_nvenc") || ends_with(lavcName, "_mf") || ends_with(lavcName, "_videotoolbox")))
    return TestCodec(lavcName, type);

  TestMap& map = GetTestMap();
  // Held during the trial open too, so two threads never try the same codec at once; requests for
  // other cached codecs wait as well.
  std::lock_guard<std::mutex> lock(map.mutex);
  // The type belongs to the key because one name, such as "aac", can be both a decoder and an
  // encoder.
  auto key = std::make_pair(lavcName, type);
  auto it = map.results.find(key);
  if (it != map.results.end())
    return it->second;
  bool result = TestCodec(lavcName, type);
  // Failures are kept like successes: a codec that failed once is not tried again until the
  // process restarts.
  map.results.emplace(key, result);
  return result;
}

bool CodecManager::TestCodec(const std::string& lavcName, Type type)
{
  Log::Out(LOG_LEVEL_DEBUG, "Codecs: testing %s %s", lavcName.c_str(), type == Encoder ? "(encoder)" : "(decoder)");
  // Reported as working without a trial open; hasCodec is what checks for the binary behind these
  // names.
  if (ends_with(lavcName, "_qxv"))
    return true;

  // Decoders go through the same fallback as LinkedLibraryProvides, so the trial opens the decoder
  // that would stand in for a missing name.
  const AVCodec* codec =
      type == Encoder ? avcodec_find_encoder_by_name(lavcName.c_str()) : FindLinkedDecoder(lavcName);
  if (!codec)
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to find %s '%s'", KindName(type), lavcName.c_str());
    return false;
  }
  const bool mfVideoEncoder = type == Encoder && (lavcName == "h264_mf" || lavcName == "hevc_mf");

  // The stock libavcodec offers no probe operation on its codec descriptors,
  // so every codec that is found gets the trial open.
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context)
  {
    Log::Out(LOG_LEVEL_ERROR, "avcodec_get_context_defaults3 failed for %s '%s'", KindName(type), lavcName.c_str());
    return false;
  }

  if (codec->type == AVMEDIA_TYPE_VIDEO)
  {
    // Encoders refuse to open without a frame size, time base and pixel format, so the trial
    // describes an ordinary 720p stream at 30 frames per second.
    context->width = context->coded_width = 1280;
    context->height = context->coded_height = 720;
    context->time_base = AVRational{1, 30};
    const bool nv12 = ends_with(lavcName, "_mf") || ends_with(lavcName, "_qsv") || ends_with(lavcName, "_nvenc");
    context->pix_fmt = nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  }
  else if (codec->type == AVMEDIA_TYPE_AUDIO)
  {
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = 44100;
    // A channel layout can own memory, and setting the default overwrites it without freeing, so
    // it is released first.
    av_channel_layout_uninit(&context->ch_layout);
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = AVRational{1, 44100};
  }

  std::string hwType = ends_with(lavcName, "_vaapi") ? "vaapi" : ends_with(lavcName, "_qsv") ? "qsv" : "";
  AVBufferRef* frames = nullptr;
  if (!hwType.empty())
  {
    if (!CreateHwContexts(hwType, 1280, 720, &frames))
    {
      avcodec_free_context(&context);
      return false;
    }
    // For this interface, creating the contexts is itself the test of the device. The codec is
    // then opened with the NV12 format set above, in system memory. Unreferencing also sets frames
    // to null, which makes the later release harmless.
    if (hwType == "qsv")
    {
      av_buffer_unref(&frames);
    }
    else
    {
      // A hardware encoder opens only with the frames it will be fed.
      context->pix_fmt = static_cast<AVPixelFormat>(reinterpret_cast<AVHWFramesContext*>(frames->data)->format);
      // The context gets a reference of its own, which is released with it; the local one is
      // released after the trial.
      context->hw_frames_ctx = av_buffer_ref(frames);
    }
  }
  // The option belongs to the encoder's private data, so it is found only when child objects are
  // searched. Without it the Media Foundation encoder could open in software and the trial would
  // say nothing about the hardware.
  if (mfVideoEncoder)
    av_opt_set_int(context, "hw_encoding", 1, AV_OPT_SEARCH_CHILDREN);

  int result = avcodec_open2(context, codec, nullptr);
  avcodec_free_context(&context);
  av_buffer_unref(&frames);
  if (result != 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "avcodec_open2 returned %i for %s '%s'", result, KindName(type), lavcName.c_str());
    return false;
  }
  return true;
}

// Opens the device and allocates a frame pool of the given size, which shows whether both work.
// With a non-null framesContext the caller receives the pool and must unreference it; with null
// the pool is dropped. On failure framesContext is left untouched, and so it is for
// "videotoolbox", which succeeds without creating anything.
bool CodecManager::CreateHwContexts(const std::string& hwType, int width, int height, AVBufferRef** framesContext)
{
  Log::Out(LOG_LEVEL_DEBUG, "Codecs: hardware transcoding: testing API %s", hwType.c_str());
  AVHWDeviceType deviceType;
  std::string device;
  AVPixelFormat hwFormat;
  if (hwType == "vaapi")
  {
    deviceType = AV_HWDEVICE_TYPE_VAAPI;
    // Only this interface takes a device path. An empty preference is passed on as null, which
    // lets libavutil choose the default device.
    device = Preferences::Get().getStringValue("HardwareDevicePath");
    hwFormat = AV_PIX_FMT_VAAPI;
  }
  else if (hwType == "dxva2")
  {
    deviceType = AV_HWDEVICE_TYPE_DXVA2;
    hwFormat = AV_PIX_FMT_DXVA2_VLD;
  }
  else if (hwType == "qsv")
  {
    deviceType = AV_HWDEVICE_TYPE_QSV;
    hwFormat = AV_PIX_FMT_QSV;
  }
  else if (hwType == "videotoolbox")
  {
    // Decided by size alone, without opening a device. The height limit is 1080 rounded up to
    // whole 16-line macroblocks: 68 times 16 is 1088. So 1920x1080 passes and 3840x2160 does not.
    return width <= 1920 && height <= 1088;
  }
  else
  {
    Log::Out(LOG_LEVEL_ERROR, "unknown hwaccel type '%s'", hwType.c_str());
    return false;
  }

  AVBufferRef* deviceRef = nullptr;
  int rc = av_hwdevice_ctx_create(&deviceRef, deviceType, device.empty() ? nullptr : device.c_str(), nullptr, 0);
  if (rc < 0)
  {
    Log::Out(LOG_LEVEL_DEBUG,
             "Codecs: hardware transcoding: opening hw device failed - probably not supported by this system, "
             "error: %s",
             err2str(rc).c_str());
    return false;
  }
  AVBufferRef* frames = av_hwframe_ctx_alloc(deviceRef);
  if (!frames)
  {
    Log::Out(LOG_LEVEL_ERROR, "Codecs: hardware transcoding: av_hwframe_ctx_alloc() failed");
    av_buffer_unref(&deviceRef);
    return false;
  }
  AVHWFramesContext* framesData = reinterpret_cast<AVHWFramesContext*>(frames->data);
  // These fields must be set before av_hwframe_ctx_init, which reads them. format is the opaque
  // hardware format, sw_format the pixel layout inside the surfaces.
  framesData->width = width;
  framesData->height = height;
  framesData->format = hwFormat;
  framesData->sw_format = AV_PIX_FMT_NV12;
  framesData->initial_pool_size = 1;
  rc = av_hwframe_ctx_init(frames);
  if (rc < 0)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Codecs: hardware transcoding: allocating frames failed, error: %s", err2str(rc).c_str());
    av_buffer_unref(&frames);
    av_buffer_unref(&deviceRef);
    return false;
  }
  if (framesContext)
    *framesContext = frames;
  else
    av_buffer_unref(&frames);
  // The frames context holds its own reference to the device, so dropping this one does not close
  // a device that the caller's frames still need.
  av_buffer_unref(&deviceRef);
  return true;
}

// Returns the first interface that can be opened for the decoder's codec and profile, or "" for
// plain software decoding. Rows are matched by the codec the decoder handles, so any decoder of
// that codec leads to the same interfaces.
std::string CodecManager::chooseHWAccel(const std::string& decoderLavcName, const CodecRequirements& requirements)
{
  const Codec* decoder = GetCodecByLavcName(decoderLavcName, Decoder);
  if (!decoder)
    return "";
  for (const Codec& row : CodecCatalogue::HWAccels)
  {
    if (std::string(row.codecName) != decoder->codecName || !PassesProfileTest(row, requirements.profile))
      continue;
    // Tested with the resolution from the requirements and not cached, so each call opens the
    // device again.
    if (CreateHwContexts(row.systemType, requirements.res.x, requirements.res.y))
      return row.systemType;
  }
  return "";
}

// Downloads --------------------------------------------------------------------

std::string CodecManager::fetchCodecIfNeeded(const std::string& lavcName, Type type)
{
  // Taken before the file is looked for. The mutex is not recursive, so no caller may already hold
  // it.
  std::lock_guard<std::mutex> lock(DownloadMutex());
  const std::string localPath = (m_codecDir / GetFullCodecFileName(lavcName, type)).string();
  // A library in place was verified when it arrived; it is not hashed again.
  if (FileExists(localPath))
    return localPath;
  Log::Out(LOG_LEVEL_INFO, "CodecManager: obtaining %s '%s'", KindName(type), lavcName.c_str());
  if (fetchComponent(GetCodecFileName(lavcName, type), kTranscoderVersion, localPath))
    return localPath;
  return "";
}

// Works in two steps: it asks the online service about the component, then downloads the file from
// the address in the answer and checks it against the checksum that came with it. An empty service
// address fails at once without any request.
bool CodecManager::fetchComponent(const std::string& codecFileName, const std::string& version,
                                  const std::string& localPath)
{
  std::string base = Preferences::Get().getStringValue("ZarnOnlineUrl");
  if (base.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "Codecs: Failed to download XML for codec '%s'", codecFileName.c_str());
    return false;
  }
  if (base.back() != '/')
    base += '/';
  ZarnServerInfo service(kOnlineServiceSentinelId, base, "", "", false, false);

  QueryStringBuilder arguments;
  arguments["deviceId"] = m_deviceId;
  arguments["version"] = version;
  arguments["build"] = GetBuildType();
  arguments["oldestPreviousVersion"] = Preferences::Get().getStringValue("OldestPreviousVersion");
  const std::string path =
      StringFormat("/api/codecs/%s%s", UrlEncode(codecFileName).c_str(), arguments.toString(true, true).c_str());

  ZarnClientPtr client = ZarnClient::Create(service, nullptr, 60, ZarnClientFlags_None);
  ZarnContainerPtr container = client->getContainer(path, PageRequest(0, 0), GetMyZarnHeaders());
  if (container && !container->children.empty() && container->children.front())
  {
    const ZarnItemPtr& item = container->children.front();
    return DownloadFileWithSHA(item->get("url"), localPath, item->get("fileSha"));
  }
  Log::Out(LOG_LEVEL_ERROR, "Codecs: Failed to download XML for codec '%s'", codecFileName.c_str());
  return false;
}

// Puts the file at localPath only after its SHA-1 has been verified. A file already there is kept
// if its sum matches and otherwise replaced. Sums are compared as exact text, so letter case
// counts. Failures are logged and returned as false, and the temporary file is deleted.
bool CodecManager::DownloadFileWithSHA(const std::string& url, const std::string& localPath,
                                       const std::string& expectedSha1)
{
  if (FileExists(localPath))
  {
    // An unreadable file hashes to "": that never matches, even a missing sum.
    std::string sha1 = CryptoHash(ALG_SHA1).hashFile(localPath);
    if (!sha1.empty() && sha1 == expectedSha1)
    {
      Log::Out(LOG_LEVEL_WARNING, "Already had matching file %s", localPath.c_str());
      return true;
    }
    Log::Out(LOG_LEVEL_DEBUG, "Had file for %s but sha1 sum mismatched", url.c_str());
  }

  // A name of its own for each transfer: another process filling the same
  // codec folder never writes into this file, and nobody reads it before the
  // rename.
  const std::string tempPath = localPath + ".tmp-" + fs::unique_path("%%%%-%%%%-%%%%-%%%%").string();
  FILE* file = safe_fopen(tempPath, "wb+");
  if (!file)
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to open tmp file: %s - %s", tempPath.c_str(), strerror(errno));
    return false;
  }

  auto context = std::make_shared<HttpContext>(url, "GET");
  context->downloadFile = file;
  // A slow line is fine, a dead one is not: no limit on the whole transfer.
  context->timeout = 30;
  context->timeoutOnStall = true;
  try
  {
    HttpClient::Request(context);
    // Checked before hashing, so an error page is reported by its status code and not as a
    // checksum mismatch.
    if (!HttpClient::IsSuccess(context->httpCode))
      throw std::runtime_error(StringFormat("Failed to download '%s': %ld", url.c_str(), context->httpCode));
    std::string sha1 = CryptoHash(ALG_SHA1).hashFile(tempPath);
    if (sha1.empty() || sha1 != expectedSha1)
      throw std::runtime_error("Failed to verify SHA1sum of update!");
    // Both names are in the same folder, so the rename swaps in the complete file in one step. If
    // it throws, the handler below removes the temporary file.
    fs::rename(tempPath, localPath);
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Codecs: Download failed: %s", e.what());
    // The handle may still be open when the request failed early. It is cleared after closing,
    // since the context outlives this block and must not keep a closed file.
    if (context->downloadFile)
    {
      fclose(context->downloadFile);
      context->downloadFile = nullptr;
    }
    DeleteFile(fs::path(tempPath), false);
    return false;
  }
}

// Migration of old codec folders -------------------------------------------------

void CodecManager::updateCodecs()
{
  const std::string version = kTranscoderVersion;
  // Takes the digits after the dash: "e8ffcad-1192" gives 1192.
  const int currentBuild = atoi(version.substr(version.find('-') + 1).c_str());
  const fs::path supportRoot = GetRizoRivDataPath(false, false);
  for (const char* folder : {"Zarn Media Server/Codecs", "Zarn Media Player/codecs", "ZarnMediaPlayer/codecs",
                             "Zarn/Codecs"})
  {
    boost::system::error_code ec;
    if (!fs::is_directory(supportRoot / folder, ec))
      continue;
    // One failed download ends the whole migration. The remaining folders stay as they are, so a
    // later run can still take their libraries into account.
    if (!migrateCodecFolder(supportRoot / folder, folder, currentBuild))
      return;
  }
}

// For each folder of another build, fetches the current version of the libraries found in it and
// only then deletes the folder if it is older. Folders of newer builds are read in the same way
// but kept. Returns false only when a download fails.
bool CodecManager::migrateCodecFolder(const fs::path& oldFolder, const std::string& label, int currentBuild)
{
  // The entries are listed first: old folders are deleted as the walk goes.
  std::vector<fs::path> entries;
  boost::system::error_code ec;
  for (fs::directory_iterator entry(oldFolder, ec), end; !ec && entry != end; entry.increment(ec))
    entries.push_back(entry->path());
  if (ec)
    Log::Out(LOG_LEVEL_WARNING, "Codecs: Error iterating old directory '%s': %s", label.c_str(), ec.message().c_str());

  for (const fs::path& entry : entries)
  {
    const std::string entryName = entry.filename().string();
    boost::system::error_code entryEc;
    // A usable name has eight characters before the build number and at least one after them. This
    // also keeps the offset of 8 below inside the string.
    if (!fs::is_directory(entry, entryEc) || entryName.size() < 9)
      continue;
    // atoi stops at the first non-digit, so "e8ffcad-1192-" followed by a build type gives 1192. A
    // name without digits there gives 0 and counts as older.
    const int build = atoi(entryName.c_str() + 8);
    if (build == currentBuild)
      continue;
    // Libraries of the player and of the audio encoder belong to other programs.
    const bool markedForDeletion = build < currentBuild && !contains(entryName, "zmp") &&
                                   !contains(label, "Player") && !contains(entryName, "Sonvale");

    boost::system::error_code walkEc;
    for (fs::directory_iterator file(entry, walkEc), fileEnd; !walkEc && file != fileEnd; file.increment(walkEc))
    {
      const std::string name = file->path().filename().string();
      // The search starts after the "lib" prefix. In "libaac_decoder.so" p is 6 and the dot is at
      // 14, so the stem is "aac" and the kind "decoder". Names that do not fit this pattern are
      // passed over.
      const std::string::size_type p = name.find('_', 3);
      if (p == std::string::npos || p + 1 >= name.size())
        continue;
      const std::string::size_type d = name.find('.', p + 1);
      if (d == std::string::npos)
        continue;
      const std::string stem = name.substr(3, p - 3);
      const std::string kind = name.substr(p + 1, d - p - 1);
      Type type;
      if (kind == "decoder")
        type = Decoder;
      else if (kind == "encoder")
        type = Encoder;
      else
        continue;
      const std::string lavcName = MapCodecFilenameToLavcName(stem, type);
      // Skips libraries the catalogue does not know, those never downloaded, and those already
      // available, including through the linked libavcodec.
      if (lavcName.empty() || !isCodecExternal(lavcName, type) || hasCodec(lavcName, type))
        continue;
      Log::Out(LOG_LEVEL_DEBUG, "Codecs: Downloading current version of %s %s", stem.c_str(), kind.c_str());
      if (fetchCodecIfNeeded(lavcName, type).empty())
      {
        Log::Out(LOG_LEVEL_WARNING, "Codecs: Failed to download %s %s; bailing out", stem.c_str(), kind.c_str());
        return false;
      }
    }

    // After a broken walk some libraries may not have been seen, so the folder is kept even if it
    // was marked for deletion.
    if (walkEc)
    {
      Log::Out(LOG_LEVEL_WARNING, "Codecs: Error iterating old directory '%s': %s", entryName.c_str(),
               walkEc.message().c_str());
      continue;
    }
    // Reached only when the walk was complete and every library needed from this folder has its
    // current version. A failed removal is logged and the next folder follows.
    if (markedForDeletion)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Codecs: Deleting old directory at '%s'", entry.c_str());
      boost::system::error_code removeEc;
      fs::remove_all(entry, removeEc);
      if (removeEc)
        Log::Out(LOG_LEVEL_WARNING, "Codecs: Failed to delete old directory at '%s': %s", entry.c_str(),
                 removeEc.message().c_str());
    }
  }
  return true;
}
