/*
 * Fills the registry with one row per server preference: key, default, flags and group. The rows
 * run top to bottom, and most defaults are constants, while a few are computed from the server
 * port, the database path or the transcoder's needs. One default is read back from two rows
 * defined earlier, so that part of the order matters for more than display. The labels and choices
 * in getPreferenceStrings are matched to these rows by exact key, and a default for a preference
 * with fixed choices should be one of the listed values.
 */
#include <string>

#include "CommonNetwork.h"
#include "Preferences.h"
#include "PathUtils.h"
#include "TranscodeKnowledge.h"

namespace
{
// Service endpoints of this build.
const char* const kOnlineServiceUrl = "https://accounts.zarn.tv";
const char* const kMetricsServiceUrl = "https://metrics.zarn.tv";
// A bare host name, unlike the two constants above, which carry a scheme.
const char* const kPubSubHost = "pubsub.zarn.tv";

// The role number of an ordinary user, as text.
const char* const kOrdinaryUserRole = "16";

// Read after both index-file switches are defined, so a stored value or an
// environment override of either one decides this default.
const char* IndexFileBehavior(const Preferences& prefs)
{
  // Tested first, so it wins when both switches are on: the result is then "asap", not
  // "scheduled". The three strings returned are the stored values listed in kGenerate, and a new
  // one would need a choice there too.
  if (prefs.getBoolValue("GenerateIndexFilesDuringAnalysis"))
    return "asap";
  if (prefs.getBoolValue("ButlerTaskGenerateMediaIndexFiles"))
    return "scheduled";
  return "never";
}
} // namespace

// Every server preference, once, in the order clients are shown them.
void Preferences::makeDefinitions()
{
  addPreference("FriendlyName", "", PREF_FLAGS_NONE, "general");
  addPreference("collectUsageData", true, PREF_FLAGS_NONE, "general");
  addPreference("FSEventLibraryUpdatesEnabled", false, PREF_FLAGS_NONE, "library");
  addPreference("FSEventLibraryPartialScanEnabled", false, PREF_FLAGS_ADVANCED, "library");
  addPreference("watchMusicSections", false, PREF_FLAGS_ADVANCED, "library");
  addPreference("ScheduledLibraryUpdatesEnabled", false, PREF_FLAGS_NONE, "library");
  // In seconds: 3600 is the entry labelled "hourly" in kIntervals.
  addPreference("ScheduledLibraryUpdateInterval", 3600, PREF_FLAGS_NONE, "library");
  addPreference("autoEmptyTrash", true, PREF_FLAGS_NONE, "library");
  addPreference("allowMediaDeletion", false, PREF_FLAGS_ADVANCED, "library");
  // Counted in weeks, as its summary tells the user.
  addPreference("OnDeckWindow", 16, PREF_FLAGS_ADVANCED, "library");
  // 1 selects "Only unwatched movies" in kTrailers.
  addPreference("CinemaTrailersType", 1, PREF_FLAGS_NONE, "extras");
  addPreference("CinemaTrailersFromLibrary", true, PREF_FLAGS_NONE, "extras");
  addPreference("CinemaTrailersFromTheater", false, PREF_FLAGS_NONE, "extras");
  addPreference("CinemaTrailersFromBluRay", false, PREF_FLAGS_NONE, "extras");
  addPreference("CinemaTrailersPrerollID", "", PREF_FLAGS_ADVANCED, "extras");
  addPreference("disableCapabilityChecking", false, PREF_FLAGS_ADVANCED, "channels");
  addPreference("MachineIdentifier", "", PREF_FLAGS_HIDDEN, "");
  addPreference("AllowHighOutputBitrates", false, PREF_FLAGS_HIDDEN, "");
  // The URL string is a temporary that lives until the end of this statement, so the pointer holds
  // for the call and no longer. The port is read once, here, when the row is defined.
  addPreference("ConfigurationUrl", GetBrowserFriendlyLoopbackUrl("/web", GetServerPort()).c_str(), PREF_FLAGS_HIDDEN,
                "network");
  addPreference("AnonymousMachineIdentifier", "", PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("ProcessedMachineIdentifier", "", PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("OldestPreviousVersion", "", PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("AcceptedEULA", false, PREF_FLAGS_HIDDEN, "");
  addPreference("LanguageInCloud", false, PREF_FLAGS_HIDDEN, "");
  addPreference("ArticleStrings", "the,das,der,a,an,el,la", PREF_FLAGS_HIDDEN, "");
  addPreference("TranscoderCanOnlyRemuxVideo", false, PREF_FLAGS_HIDDEN, "");
  addPreference("TranscoderVideoResolutionLimit", "0x0", PREF_FLAGS_HIDDEN, "");
  addPreference("EnableIPv6", false, PREF_FLAGS_ADVANCED, "network");

  // Asked once: it decides one default and the flags of two other rows.
  const bool hardwareCodecs = TranscodeKnowledge::RequireHardwareVideoCodecs();

  // 1 is "Preferred" in kSecure. PREF_FLAGS_SIGNED_IN is neither hidden nor advanced, so
  // doSerialize reports false for both attributes.
  addPreference("secureConnections", 1, PREF_FLAGS_SIGNED_IN, "network");
  addPreference("customCertificatePath", "", PREF_FLAGS_ADVANCED, "network");
  addPreference("customCertificateKey", "", PREF_FLAGS_ADVANCED, "network");
  addPreference("customCertificateDomain", "", PREF_FLAGS_ADVANCED, "network");
  addPreference("GdmEnabled", true, PREF_FLAGS_NONE, "network");
  addPreference("PublishServerOnZarnOnlineKey", false, PREF_FLAGS_HIDDEN, "");
  addPreference("ZarnOnlineMail", "", PREF_FLAGS_HIDDEN, "");
  addPreference("ZarnOnlineToken", "", PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("ZarnOnlineHome", false, PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("ZarnOnlineUsername", "", PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("ZarnOnlineUrl", kOnlineServiceUrl, PREF_FLAGS_HIDDEN, "");
  addPreference("ZarnMetricsUrl", kMetricsServiceUrl, PREF_FLAGS_HIDDEN, "");
  addPreference("ManualPortMappingMode", false, PREF_FLAGS_HIDDEN, "");
  // Starts out equal to the server's own port, again as it stands when the row is defined.
  addPreference("ManualPortMappingPort", GetServerPort(), PREF_FLAGS_HIDDEN, "");
  addPreference("LastAutomaticMappedPort", 0, PREF_FLAGS_HIDDEN, "");
  // 0 is "Automatic" in kQuality. The row is hidden when hardware codecs are required and
  // otherwise shown as a plain, not advanced, setting.
  addPreference("TranscoderQuality", 0, hardwareCodecs ? PREF_FLAGS_HIDDEN : PREF_FLAGS_NONE, "transcoder");
  addPreference("SegmentedTranscoderTimeout", 20, PREF_FLAGS_ADVANCED, "transcoder");
  addPreference("TranscoderTempDirectory", "", PREF_FLAGS_ADVANCED, "transcoder");
  // In minutes, so 120 is two hours, whereas the timeout and the two buffers around it are in
  // seconds according to their summaries.
  addPreference("TranscoderDefaultDuration", 120, PREF_FLAGS_ADVANCED, "transcoder");
  addPreference("TranscoderThrottleBuffer", 60, PREF_FLAGS_ADVANCED, "transcoder");
  addPreference("TranscoderPruneBuffer", 300, PREF_FLAGS_HIDDEN, "transcoder");
  addPreference("TranscoderH264Preset", "veryfast", PREF_FLAGS_HIDDEN, "transcoder");
  // Follows the same switch as TranscoderQuality, but falls back to advanced instead of plain. The
  // default has to be one of the values in kPresets to show up as a listed choice.
  addPreference("TranscoderH264BackgroundPreset", "veryfast", hardwareCodecs ? PREF_FLAGS_HIDDEN : PREF_FLAGS_ADVANCED,
                "transcoder");
  addPreference("TranscoderH264Options", "", PREF_FLAGS_HIDDEN, "transcoder");
  addPreference("TranscoderH264OptionsOverride", "", PREF_FLAGS_HIDDEN, "transcoder");
  // The decimal point matters: it makes the default a double, while 16 would be an int and
  // getDefaultDoubleValue returns 0.0 for int preferences.
  addPreference("TranscoderH264MinimumCRF", 16.0, PREF_FLAGS_HIDDEN, "transcoder");
  addPreference("TranscoderLogLevel", "error", PREF_FLAGS_HIDDEN, "transcoder");
  // Where hardware codecs are required this starts switched on; elsewhere the user has to turn it
  // on.
  addPreference("HardwareAcceleratedCodecs", hardwareCodecs, PREF_FLAGS_ADVANCED, "transcoder");
  addPreference("SystemAudioCodecs", true, PREF_FLAGS_HIDDEN, "transcoder");
  addPreference("HardwareDevicePath", "/dev/dri/renderD128", PREF_FLAGS_HIDDEN, "transcoder");
  addPreference("disableRemoteSecurity", false, PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("DisableHlsAuthorization", false, PREF_FLAGS_HIDDEN, "");
  addPreference("PluginsLaunchTimeout", 180, PREF_FLAGS_HIDDEN, "channels");
  addPreference("SyncMyZarnLoginGCDeferral", 14400, PREF_FLAGS_HIDDEN, "");
  addPreference("SyncPagingItemsLimit", 100, PREF_FLAGS_HIDDEN, "");
  addPreference("BackgroundQueueIdlePaused", false, PREF_FLAGS_HIDDEN, "");
  // Joining two flags relies on the operator| declared in Preference.h, since the built-in one
  // yields an int.
  addPreference("BackgroundQueueIdleInterval", 120, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("BackgroundQueueGCInterval", 43200, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("BackgroundTranscodeLowPriority", true, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "transcoder");
  addPreference("ScannerLowPriority", false, PREF_FLAGS_ADVANCED, "library");
  // 0 stands for no limit in this row and in the total rate below, and the per-user stream count
  // shows it as "Unlimited".
  addPreference("WanPerStreamMaxUploadRate", 0, PREF_FLAGS_HIDDEN, "");
  addPreference("WanTotalMaxUploadRate", 0, PREF_FLAGS_HIDDEN, "");
  addPreference("WanPerUserStreamCount", 0, PREF_FLAGS_ADVANCED, "network");
  addPreference("LanNetworksBandwidth", "", PREF_FLAGS_ADVANCED, "network");
  addPreference("forceAutoAdjustQuality", false, PREF_FLAGS_HIDDEN, "");
  addPreference("EnableABR", false, PREF_FLAGS_HIDDEN, "");
  addPreference("TranscodeCountLimit", 0, PREF_FLAGS_NONE, "transcoder");
  addPreference("CloudSyncLastUpdatedAt", 0, PREF_FLAGS_NO_SERIALIZATION, "");
  // In kilobits per second, with 0 again meaning no limit.
  addPreference("CloudSyncMaxUploadRate", 0, PREF_FLAGS_ADVANCED, "network");
  addPreference("CloudSyncNeedsUpdate", false, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("logDebug", true, PREF_FLAGS_ADVANCED, "general");
  addPreference("LogVerbose", false, PREF_FLAGS_ADVANCED, "general");
  addPreference("LogNumFiles", 5, PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("logTokens", false, PREF_FLAGS_ADVANCED, "general");
  addPreference("MinimumProgressTime", 60000, PREF_FLAGS_HIDDEN, "general");
  addPreference("customConnections", "", PREF_FLAGS_ADVANCED, "network");
  addPreference("allowedNetworks", "", PREF_FLAGS_ADVANCED, "network");
  addPreference("enableAirplay", false, PREF_FLAGS_HIDDEN, "network");
  addPreference("enableHttpPipelining", true, PREF_FLAGS_ADVANCED, "network");
  addPreference("WebHooksEnabled", true, PREF_FLAGS_ADVANCED, "network");
  // Hours on a 24-hour clock, stored as AddHours lists them: 2 shows as "2 am" and 5 as "5 am", so
  // maintenance runs in that window by default.
  addPreference("ButlerStartHour", 2, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerEndHour", 5, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskBackupDatabase", true, PREF_FLAGS_NONE, "butler");
  // As with ConfigurationUrl, the pointer refers to a temporary string that is gone once the
  // statement ends.
  addPreference("ButlerDatabaseBackupPath", GetZarnDatabasePath().string().c_str(), PREF_FLAGS_ADVANCED, "butler");
  addPreference("ButlerTaskOptimizeDatabase", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskCleanOldBundles", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskCleanOldCacheFiles", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskRefreshLocalMedia", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskRefreshLibraries", false, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskUpgradeMediaAnalysis", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskRefreshPeriodicMetadata", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskDeepMediaAnalysis", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskRefreshEpgGuides", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskGenerateAutoTags", true, PREF_FLAGS_NONE, "butler");
  addPreference("ButlerTaskCheckForUpdates", true, PREF_FLAGS_NONE, "general");
  // The default is the text "16", the value of the single entry in kChannel.
  addPreference("ButlerUpdateChannel", kOrdinaryUserRole, PREF_FLAGS_NONE, "general");
  // This row and the next must stay above GenerateBIFBehavior, whose default is worked out from
  // their current values.
  addPreference("GenerateIndexFilesDuringAnalysis", false, PREF_FLAGS_HIDDEN, "");
  addPreference("ButlerTaskGenerateMediaIndexFiles", false, PREF_FLAGS_HIDDEN, "");
  // The argument is evaluated before the row is added. With both switches off it is "never"; with
  // only the butler switch on it is "scheduled". It is computed once, so flipping a switch later
  // leaves this default as it was.
  addPreference("GenerateBIFBehavior", IndexFileBehavior(*this), PREF_FLAGS_NONE, "library");
  // A fixed default, though the choices are the same kGenerate list as for the row above.
  addPreference("GenerateChapterThumbBehavior", "scheduled", PREF_FLAGS_NONE, "library");
  addPreference("GracenoteUser", "", PREF_FLAGS_HIDDEN, "");
  addPreference("CertificateVersion", 2, PREF_FLAGS_HIDDEN, "");
  addPreference("LyricFindTerritory", "", PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("AutoTagIndexThreshold", 8000, PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("AutoTagIndexSearchThreshold", 9500, PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("MetricsEpoch", 0, PREF_FLAGS_NO_SERIALIZATION, "");
  addPreference("PubSubServer", kPubSubHost, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  // Another double default, kept so by its decimal point.
  addPreference("PubSubServerPing", 100000.0, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("PubSubServerRegion", "", PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("allowLocalhostOnly", false, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("TunerServicePort", 32600, PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN, "");
  addPreference("EyeQUser", "", PREF_FLAGS_HIDDEN, "");
  addPreference("DvrShowUnsupportedDevices", false, PREF_FLAGS_HIDDEN, "");
}
