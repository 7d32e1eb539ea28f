#pragma once
// One child element of a reply: its kind, the client that reaches it (the
// container's, or its own for an entry that describes another server or a
// device), the container path it was listed under, and its media, locations,
// thumbs, packages, extras and tags.

#include <string>
#include <vector>

#include "ChromaSubsampling.h"
#include "ZarnClient/ZarnItemType.h"
#include "ZarnClient/ZarnObject.h"

class MediaResolution;
class MediaSettings;
struct ZarnServerInfo;

class ZarnItem : public ZarnObject
{
public:
  // With a node: its attributes and children are read; without: an empty item.
  ZarnItem(const ZarnClientPtr& client, ZarnItemType type, const std::string& containerPath,
           const XmlNode* node = nullptr);
  // A bare item of that element name and kind: no attributes, no children.
  ZarnItem(const ZarnClientPtr& client, const std::string& elementName, ZarnItemType itemType);
  ~ZarnItem() override;

  // An independent copy: new media, parts, streams, locations, thumbs,
  // packages and tags carrying copies of the attributes; only the client is
  // shared. Extras and the container path are not copied.
  ZarnItemPtr clone() const;

  // The item for a child element of container; empty (and logged) for an
  // element whose kind is not known, empty for a "Device" without a
  // "Connection".
  static ZarnItemPtr Create(ZarnClientPtr client, const ZarnContainerPtr& container, const XmlNode& node);

  void serialize(const SerializationFormatterPtr& formatter) override;
  // Media, then tags. Locations, thumbs, packages and extras are never written.
  void serializeSubElements(const SerializationFormatterPtr& formatter);

  // Titles and display values (ZarnItemTitles.cpp) -------------------------
  // These read only the item, its children and the container that listed it
  // (may be empty); they never contact a server.

  // The item's title as a list line: the rule of its kind, then the server
  // name or the recommendation in parentheses. False (logged) and "" when
  // the item has none. verbose has no effect.
  bool getTitle(std::string* value, const ZarnContainerPtr& container, bool verbose = false) const;
  // Studio, artist, director or writer, as the kind has it; an album's comes
  // from its container ("title2"), so an album without one has none.
  bool getCreator(std::string* value, ZarnContainerPtr container) const;
  // "thumb", else the key of the first Thumb child.
  bool getThumb(std::string* value) const;

  // Identity, addresses and timeline (ZarnItemIdentity.cpp) ----------------

  // "path" (else "key") joined to the container path; "" without either.
  std::string getAddress() const;
  std::string makeAbsolutePath(const std::string& path) const;
  // On the server the item describes, when it is a server entry; else on the
  // item's own server.
  std::string makeAbsoluteUrl(const std::string& path, bool accessToken) const;
  // Fills id, url and token when the item has "host", "port" and
  // "machineIdentifier"; server is untouched otherwise.
  bool getServerInfo(ZarnServerInfo& server) const;
  // "ratingKey" as an int; -1 when absent or not a number.
  int getMetadataId() const;
  // The library type of the "type" attribute ("movie" is 1); -1 (logged) when unknown.
  int getMetadataType() const;
  // 1 video, 2 music, 3 photo, 0 any other item.
  int getMediaType() const;
  // The position of this very media object (not an equal one); -1 when absent.
  int getMediaIndex(const ZarnMediaPtr& mediaItem) const;
  bool isDirectory() const { return type >= ZarnDirectory; }
  bool isPagingDirectory() const;
  bool isAllLeavesDirectory() const;
  bool isVideoItem() const;
  bool isMusicItem() const { return type == ZarnItemTrack; }
  bool isPhotoItem() const { return type == ZarnItemPhoto; }
  bool isMovieItem() const { return type == ZarnItemMovie; }
  bool isEpisodeItem() const { return type == ZarnItemEpisode; }
  bool isMediaItem() const { return isVideoItem() || isMusicItem() || isPhotoItem(); }
  // Playback of video items is reported to the server's timeline.
  bool reportTimeline() const { return isVideoItem(); }
  // "?containerKey=...&duration=...&guid=...&key=...&ratingKey=...&url=..."
  // (those present, encoded); "" for an item that is not reported.
  std::string getTimelineQueryString() const;

  // Transcode addresses (ZarnItemTranscode.cpp) -----------------------------
  // Server paths with their query string, relative to the server the caller
  // talks to; nothing is sent. The start paths are "" for an item without a
  // "key"; settings must not be empty.

  std::string getVideoTranscodeAddress(const std::string& session, const std::shared_ptr<MediaSettings>& settings,
                                       int offsetSeconds, bool useAbsolutePath) const;
  std::string getMusicTranscodeAddress(const std::string& session, const std::shared_ptr<MediaSettings>& settings,
                                       int offsetSeconds, bool useAbsolutePath) const;
  static std::string GetStopTranscodeAddress(const std::string& session);
  static std::string GetPingTranscodeAddress(const std::string& session);
  // resolution must be an actual one (asserted).
  static std::string GetPhotoTranscodeAddress(const MediaResolution& resolution, const std::string& transcodeContainer,
                                              const std::string& url, ChromaSubsampling chroma);

  // Completes the media description before its media are analysed
  // (ZarnItemAnalysisFixup.cpp): a part without a video (video items) or
  // audio stream (video and music items) gets one made from its "Media"
  // element's codecs, a video stream without a frame size gets the media's,
  // and a track listed without media gets a media, part and stream guessed
  // from the extension of its "key". Never fails: what is missing stays unmade.
  void fixupForMediaAnalysis();

  ZarnMediaPtr makeMedia(const XmlNode& node);
  ZarnLocationPtr makeLocation(const XmlNode& node);
  ZarnThumbPtr makeThumb(const XmlNode& node);
  ZarnPackagePtr makePackage(const XmlNode& node);
  ZarnTagPtr makeTag(const XmlNode& node);

  ZarnClientPtr client;
  ZarnItemType type;
  std::string containerPath;
  bool serializeChildren = true;
  std::vector<ZarnMediaPtr> media;
  std::vector<ZarnLocationPtr> locations;
  std::vector<ZarnThumbPtr> thumbs;
  std::vector<ZarnPackagePtr> packages;
  std::vector<ZarnItemPtr> extras;

private:
  void readChildren(const XmlNode& node);
};
