#pragma once
// The receiving side of in-process server events. A sink overrides only the
// hooks it cares about; every hook has an empty default body. Hooks run on the
// raising thread, possibly on several threads at once: a sink that keeps state
// guards it itself. Its owner registers and unregisters it with the
// ServerEventManager and keeps it alive until deliveries that may still hold
// it have ended.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MetadataItem;
class PlayStatus;
class ZarnStatusPlayer;
class Activity;
class NetworkService;
class MediaGrabberDevice;

// Server-side objects that only pass through the hooks; the scanner knows no
// more of them than the event kinds below.
class TranscodeSession
{
public:
  enum EventType
  {
    StartEvent = 0,
    StopEvent = 1,
    UpdateEvent = 2
  };
};

struct BackgroundProcessingType
{
  enum Enum
  {
    None = -1,
    Sync = 1,
    Version = 42
  };
};

// Bit values; a change report carries one of them.
enum LibrarySectionChangeType : int32_t
{
  LibrarySectionItemsNone = 0,
  LibrarySectionItemsAdded = 1,
  LibrarySectionItemsDeleted = 2,
  LibrarySectionItemsViewed = 4,
  LibrarySectionItemsUnviewed = 8,
  LibrarySectionItemsSkipped = 16
};

class IServerEventSink
{
public:
  IServerEventSink() = default;
  virtual ~IServerEventSink() = default;

  virtual void onServerStartup() {}
  virtual void onServerShutdown() {}
  virtual void onDatabaseInitialized() {}
  virtual void onPluginsStarted() {}
  virtual void onPreferenceModified(const std::string& /*preferenceName*/) {}
  virtual void onValidatePreferences(std::map<std::string, std::string>& /*preferences*/) {}
  virtual void onMyZarnSignIn() {}
  virtual void onMyZarnSignOut() {}
  virtual void onMyZarnAccountUpdated() {}
  virtual void onMyZarnMappingSent() {}
  virtual void onTranscodeSessionStarted(const std::string& /*uuid*/) {}
  virtual void onTranscodeSessionStopped(const std::string& /*uuid*/) {}
  virtual void onTranscodeSessionsKilled() {}
  virtual void onStatusMessage(const std::string& /*title*/, const std::string& /*description*/,
                               const std::string& /*notificationName*/)
  {
  }
  virtual void onProgressMessage(const std::string& /*message*/, int /*count*/) {}
  virtual void onLibrarySectionChanged(int /*sectionId*/, LibrarySectionChangeType /*change*/, int /*itemsAdded*/,
                                       int /*itemsDeleted*/)
  {
  }
  virtual void onLibrarySectionDeleted(int /*sectionId*/, const std::string& /*uuid*/) {}
  virtual void onScannerStarted() {}
  virtual void onScannerStopped() {}
  virtual void onLogRotated() {}
  virtual void onSyncListsChanged(bool /*downloadedBefore*/, bool /*changed*/,
                                  bool /*requestingClientHasSmartPlaylists*/)
  {
  }
  virtual void onReachabilityUpdate(bool /*reachable*/, const std::string& /*host*/, int /*port*/) {}
  virtual void onTranscodeSessionEvent(const std::shared_ptr<TranscodeSession>& /*session*/,
                                       TranscodeSession::EventType /*event*/)
  {
  }
  virtual void onPlaySessionStateUpdate(const std::shared_ptr<PlayStatus>& /*status*/) {}
  virtual void onPlayQueueGeneratorCreated(int /*playlistID*/, int /*generatorID*/,
                                           BackgroundProcessingType::Enum /*type*/)
  {
  }
  virtual void onPlayQueueGeneratorEdited(int /*playlistID*/, int /*generatorID*/,
                                          BackgroundProcessingType::Enum /*type*/)
  {
  }
  virtual void onPlayQueueGeneratorsDeleted(const std::vector<int>& /*generatorIDs*/,
                                            BackgroundProcessingType::Enum /*type*/)
  {
  }
  virtual void onCurrentPlayQueueItemChanged(int /*playQueueID*/, int /*metadataType*/,
                                             int /*previousCurrentQueueItemID*/, int /*newCurrentQueueItemID*/)
  {
  }
  virtual void onPlayQueueCinemaTrailersGenerated(const std::vector<int>& /*playQueueItemIDs*/) {}
  virtual void onMediaPlayed(const std::shared_ptr<PlayStatus>& /*status*/) {}
  virtual void onMediaRated(const std::shared_ptr<ZarnStatusPlayer>& /*player*/,
                            const std::shared_ptr<MetadataItem>& /*item*/)
  {
  }
  virtual void onHttpServerConfigured() {}
  virtual void onPubSubStatusChanged(bool /*connected*/) {}
  virtual void onPubSubServerChanged(const std::string& /*server*/) {}
  virtual void onExternalIPChanged(const std::string& /*address*/) {}
  virtual void onActivityStarted(const std::shared_ptr<Activity>& /*activity*/) {}
  virtual void onActivityUpdated(const std::shared_ptr<Activity>& /*activity*/) {}
  virtual void onActivityEnded(const std::shared_ptr<Activity>& /*activity*/) {}
  virtual void onServiceAppeared(const std::shared_ptr<NetworkService>& /*service*/) {}
  virtual void onServiceDisappeared(const std::shared_ptr<NetworkService>& /*service*/) {}
  virtual void onMediaGrabberDeviceAppeared(const std::shared_ptr<MediaGrabberDevice>& /*device*/) {}
  virtual void onMediaGrabberDeviceDisappeared(const std::shared_ptr<MediaGrabberDevice>& /*device*/) {}
  virtual void onMediaProviderChange(bool /*added*/) {}
};
