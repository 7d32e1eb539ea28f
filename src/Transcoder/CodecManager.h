#pragma once
// The keeper of codec libraries, one per process (`Get`).
//
// It owns the installation's device identifier (the name this machine gives
// itself to the online codec service) and the versioned codec folder, which
// holds only libraries of the current transcoder build, so libraries of
// another build never mix with them. Analysis threads ask it for a decoder per
// stream: a catalogue row is chosen (first matching row wins), and the row's
// library is made available. A decoder that the linked libavcodec provides is
// installed already; only a decoder it lacks is downloaded, verified by its
// SHA-1 and moved into place under its final name, so no reader ever sees a
// partly written library.
//
// Threads: the members are written by the constructor only and read freely
// afterwards. Downloads are serialised by one process-wide mutex held across
// the whole transfer (a second thread that needs the same library waits and
// then finds it in place). Trial opens of codecs are cached per process under
// their own mutex.
//
// Failure: a constructor that cannot set up the identifier or the folder is
// fatal (Log::FatalError, which throws); every other operation logs and
// answers false or an empty text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>

struct AVBufferRef;
struct AVCodec;
struct Codec;
struct CodecRequirements;
class Job;
class JobRunner;

class CodecManager
{
public:
  enum Type : int32_t
  {
    Decoder = 0,
    Encoder = 1,
    HWAccel = 2
  };

  // The transcoder build whose libraries the codec folder holds; it names the
  // folder and is sent as the version of every codec request.
  static const char* const kTranscoderVersion;

  // The process-wide manager, made on the first call (thread-safe). A failed
  // construction stores nothing: its error reaches the caller, and the next
  // call tries again.
  static CodecManager* Get();

  // The program uses Get(); tests build managers of their own over a
  // temporary application-support folder.
  CodecManager();
  CodecManager(const CodecManager&) = delete;
  CodecManager& operator=(const CodecManager&) = delete;

  const std::string& deviceId() const { return m_deviceId; }
  const boost::filesystem::path& codecDir() const { return m_codecDir; }

  // Decoder choice --------------------------------------------------------

  // The libavcodec decoder for a stream's codec and profile, its library
  // made available; "" (logged) when there is none or it cannot be had.
  static std::string chooseAndPrepareDecoder(const std::string& codecName, const std::string& profile);
  // The lavcName of the first qualifying row, or "". Hardware rows are tried
  // first, and only when the requirements enable them.
  static std::string chooseCodec(const CodecRequirements& requirements);
  // Makes the codec usable: downloads an external library that is missing.
  bool prepareCodec(const std::string& lavcName, Type type);
  // Whether the codec is usable without a download.
  bool hasCodec(const std::string& lavcName, Type type) const;

  // libavcodec's decoder for a catalogue lavcName. Some names are registered
  // under another name by the linked libavcodec ("fourxm" is "4xm"): those are
  // found through the codec id of the row's codec name. Null when absent.
  static const AVCodec* FindLinkedDecoder(const std::string& lavcName);
  // Whether the linked libavcodec provides the decoder: then it counts as
  // installed and nothing is downloaded for it.
  static bool LinkedLibraryProvides(const std::string& lavcName, Type type);
  // Test hook standing in for LinkedLibraryProvides; nothing in the program
  // installs one.
  static bool (*g_linkedLibraryProbe)(const std::string& lavcName, Type type);

  // Trial opens -------------------------------------------------------------

  static bool CodecIsFunctional(const std::string& lavcName, Type type);
  static bool CodecSatisfiesRequirements(const Codec& row, const CodecRequirements& requirements);
  static bool TestCodec(const std::string& lavcName, Type type);
  // Sets up a hardware device and a frames context of that size. With
  // framesContext the caller receives the frames context (and unrefs it).
  static bool CreateHwContexts(const std::string& hwType, int width, int height,
                               AVBufferRef** framesContext = nullptr);
  // The hardware interface ("vaapi") that can decode for this decoder, or "".
  static std::string chooseHWAccel(const std::string& decoderLavcName, const CodecRequirements& requirements);

  // Downloads ---------------------------------------------------------------

  // The library's full path in the codec folder, downloaded first when
  // missing; "" when the download failed.
  std::string fetchCodecIfNeeded(const std::string& lavcName, Type type);
  // Asks the online codec service for one library's description and
  // downloads the library to localPath.
  bool fetchComponent(const std::string& codecFileName, const std::string& version, const std::string& localPath);
  // Places the file at localPath only when its SHA-1 equals expectedSha1
  // (40 lower-case hex digits); a failed download leaves nothing behind.
  static bool DownloadFileWithSHA(const std::string& url, const std::string& localPath,
                                  const std::string& expectedSha1);
  // Fetches the current build's libraries for those found in codec folders of
  // older builds, then deletes the old folders this program owns.
  void updateCodecs();

  // Child jobs ----------------------------------------------------------------

  // Lets a transcoder job find the downloaded codec libraries:
  // FFMPEG_EXTERNAL_LIBS is the codec folder with a trailing separator, with
  // a backslash before each character the transcoder's option parser would
  // take for syntax; QXV_ROOT is the audio encoder's watch folder (empty here).
  void setJobEnvironment(Job& job) const;
  // Ends the audio encoder's runner and removes its watch folder; nothing
  // when none runs (always, in this program).
  void killProcesses();

  // Catalogue lookups (exact, case-sensitive; the first matching row) -------

  // Decoders for Decoder, Encoders for any other type.
  static const Codec* GetCodecByLavcName(const std::string& lavcName, Type type);
  static bool isCodecExternal(const std::string& lavcName, Type type);
  // "<stem>_decoder" or "<stem>_encoder" ("msmpeg4" gives "msmpeg4v3_decoder").
  static std::string GetCodecFileName(const std::string& lavcName, Type type);
  // "lib<GetCodecFileName>.so".
  static std::string GetFullCodecFileName(const std::string& lavcName, Type type);
  // The lavcName of the first row with this file stem, or "".
  static std::string MapCodecFilenameToLavcName(const std::string& stem, Type type);

private:
  static CodecManager* GetSingleton();
  static CodecManager* CreateSingletonStatic();
  static CodecManager*& GetSingletonPointerRef();

  void initialize();
  // False once a download failed: the migration stops, deleting nothing more.
  bool migrateCodecFolder(const boost::filesystem::path& oldFolder, const std::string& label, int currentBuild);

  std::string m_deviceId;
  boost::filesystem::path m_codecDir;
  // The audio encoder that only the media server runs; this program merely
  // knows where it would be.
  boost::filesystem::path m_qxvRoot;
  boost::filesystem::path m_qxvZip;
  boost::filesystem::path m_qxvBinary;
  boost::filesystem::path m_qxvWatchFolder;
  std::shared_ptr<JobRunner> m_qxvRunner;
  std::mutex m_qxvMutex;
};
