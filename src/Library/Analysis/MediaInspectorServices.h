#pragma once
// What the FFmpeg inspector needs from other subsystems, behind one small
// interface: making a decoder available (the codec manager may download it),
// naming the libavcodec decoder to use, normalising language codes and the
// lowest H.264 level that holds a stream's reference frames.
//
// The base class is the stand-alone behaviour: libavcodec's built-in decoders,
// language codes lower-cased, no level derived from the picture buffer. The
// program installs the implementation backed by the codec manager and the
// language table at start-up; tests install fakes. Install and Get may be
// called from any thread; an inspector keeps the services it started with.

#include <memory>
#include <string>

class MediaInspectorServices
{
public:
  virtual ~MediaInspectorServices() = default;

  // The decoder for a stream of this codec and profile, made available (for
  // an external library: present and verified); empty when there is none.
  virtual std::string chooseAndPrepareDecoder(const std::string& codec, const std::string& profile);
  // The libavcodec decoder name to decode this codec with; empty lets the
  // inspector take libavcodec's default decoder of the stream's codec id.
  virtual std::string chooseDecoder(const std::string& codec);
  // A stream's language tag as the library stores it ("deu" -> "ger").
  virtual std::string normalizeLanguage(const std::string& code);
  // The lowest H.264 level (times ten) whose decoded picture buffer holds
  // refFrames frames of this size; 0 when not known.
  virtual int minLevelForDpb(int width, int height, int refFrames);

  static std::shared_ptr<MediaInspectorServices> Get();
  // An empty pointer restores the stand-alone behaviour.
  static void Install(const std::shared_ptr<MediaInspectorServices>& services);
};
