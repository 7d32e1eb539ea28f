#pragma once
// Client profiles from XML files. The format (root element "Client"):
//
//   <Client name="Living room TV" flags="0" timelineBufferOffset="0"
//           randomAccessDataModel="full" albumArtPN="JPEG_TN"
//           iconResolution="120x120" albumArtResolution="160x160" redirect="">
//     <Identification>
//       <Header name="User-Agent" substring="LivingRoomTV"/>      (or regex=)
//       <DeviceDescription type="urn:schemas-upnp-org:device:MediaRenderer:1">
//         <Field name="modelName" regex="^TV-[0-9]+"/>
//       </DeviceDescription>
//     </Identification>
//     <DeviceDescription friendlyName="..." manufacturer="..." .../>
//     <ProtocolInfo source="http-get:*:video/mp4:*"/>
//     <ConsiderProfile name="Generic"/>
//     <DirectPlayProfiles>
//       <VideoProfile protocol="http" container="mp4,mkv" codec="h264,hevc"
//                     audioCodec="aac,ac3" subtitleCodec="srt"/>
//       <MusicProfile protocol="http" container="mp3" codec="mp3"/>
//       <PhotoProfile container="jpeg,png"/>
//       <SubtitleProfile protocol="http" container="srt" codec="srt"/>
//     </DirectPlayProfiles>
//     <TranscodeProfiles>       (in order of preference; same four kinds)
//       <VideoProfile id="hls" context="streaming" protocol="hls" container="mpegts"
//                     codec="h264" audioCodec="aac" subtitleSize="100" ...>
//         <Limitation .../>
//       </VideoProfile>
//     </TranscodeProfiles>
//     <TranscodeTargets>
//       <VideoTarget protocol="hls" context="streaming">
//         <VideoCodec name="h264"><Limitation .../></VideoCodec>
//         <AudioCodec name="aac"/>
//       </VideoTarget>
//       <MusicTarget .../>
//     </TranscodeTargets>
//     <CodecProfiles>   VideoCodec, VideoAudioCodec, MusicCodec, SubtitleCodec
//     <ContainerProfiles>   VideoContainer, MusicContainer, PhotoContainer
//     <ProtocolProfiles>    Protocol
//       (each with name="..." ("*" for any) and Limitation children)
//     <DlnaMediaProfiles>   VideoProfile, MusicProfile, PhotoProfile with
//       container, videoCodec, audioCodec ("*" for any), mimeType, extension,
//       pn="NAME|NAME" and Limitation children
//   </Client>
//
// A limitation: <Limitation scope="video" name="height" operator="lessThanOrEquals"
//   value="1080"/> with scope one of part, video, audio, subtitle, media,
//   synthetic; operator one of equals, notEquals, lessThan, lessThanOrEquals,
//   greaterThan, greaterThanOrEquals; exactly one of value, substring or
//   list="a|b"; optional types="string,double,integer" (by default what the
//   value admits, text for substrings and lists), required, allStreams and
//   onlyTranscodes ("0" or "1"), and reason (a decision code 3000-4999).
//
// Reading never throws. Every fault (a text that is not a "Client" document,
// an unknown element or attribute, a number out of range, an expression that
// does not compile, an ordering operator on text) is logged as one ERROR line
// naming the source, the element and the fault, and may be collected by the
// caller; the whole document is still read so that all faults show at once.
// A profile with any fault is returned empty: one that plays nothing
// directly, rather than one missing a limitation its author meant.

#include <string>
#include <vector>

#include "ClientProfile/ClientProfile.h"

class ClientProfileReader
{
public:
  // Never an empty pointer.
  static ClientProfilePtr Read(const std::string& xml, const std::string& source,
                               std::vector<std::string>* errors = nullptr);
  static ClientProfilePtr ReadFile(const std::string& path, std::vector<std::string>* errors = nullptr);

  // Bounds on what one profile may hold: a profile file is read whole, and
  // larger ones are refused before parsing.
  static const size_t kMaxFileSize = 4 * 1024 * 1024;
  static const size_t kMaxElements = 100000;
};
