// The user-facing texts of the server's preferences: labels, summaries and the
// labels of fixed choices. The English texts are the message ids of the
// catalogues; the stored values (the first member of each choice) are never
// translated.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>

#include "HTTP/HttpRequest.h"
#include "Preferences.h"

namespace
{
// One row of user-facing text for one preference. The English wording doubles as the lookup id in
// the translation catalogues, so rewording a label or summary makes its existing translations
// miss, and the new English text is shown until the catalogues are updated.
struct PreferenceText
{
  // Has to match the key in makeDefinitions letter for letter, including the mixed capitals of
  // "logDebug" and "LogVerbose". The same spelling is compared again in getPreferenceStrings to
  // find the choices.
  const char* key;
  // A null leaves the key out of the titles map instead of storing an empty title.
  // TranscoderLogLevel has neither label nor summary and is listed just so that its choices are
  // produced.
  const char* label;   // nullptr: none
  const char* summary; // nullptr: none
};

// In the order clients list them.
const PreferenceText kTexts[] = {
  {"FriendlyName", "Friendly name",
   "This name will be used to identify this media server to other computers on your network. If you leave it "
   "blank, your computer's name will be used instead."},
  {"collectUsageData", "Send anonymous usage data to Zarn",
   "This helps us improve your experience (for example, to help us match movies and TV shows)."},
  {"FSEventLibraryUpdatesEnabled", "Update my library automatically",
   "Your library will be updated automatically when changes to library folders are detected."},
  {"FSEventLibraryPartialScanEnabled", "Run a partial scan when changes are detected",
   "When changes to library folders are detected, only scan the folder that changed."},
  {"ScheduledLibraryUpdatesEnabled", "Update my library periodically", nullptr},
  {"ScheduledLibraryUpdateInterval", "Library update interval", nullptr},
  {"autoEmptyTrash", "Empty trash automatically after every scan", nullptr},
  {"watchMusicSections", "Include music libraries in automatic updates",
   "Linux systems limit the maximum number of watched directories; this may cause problems with large music "
   "libraries."},
  {"allowMediaDeletion", "Allow media deletion",
   "The owner of the server will be allowed to delete media files from disk."},
  {"OnDeckWindow", "Weeks to consider for On Deck",
   "Shows that have not been watched in this many weeks will not appear in On Deck."},
  {"GenerateBIFBehavior", "Generate video preview thumbnails",
   "Video preview thumbnails provide live updates in Now Playing and while seeking on supported apps. Thumbnail "
   "generation may take a long time, cause high CPU usage, and consume additional disk space."},
  {"GenerateChapterThumbBehavior", "Generate chapter thumbnails",
   "Chapter thumbnails provide images in the chapter view on supported apps. They can take a little time to "
   "generate and consume very little disk space."},
  {"CinemaTrailersType", "Choose Cinema Trailers from", nullptr},
  {"CinemaTrailersFromLibrary", "Include Cinema Trailers from movies in my library", nullptr},
  {"CinemaTrailersFromTheater", "Include Cinema Trailers from new and upcoming movies in theaters",
   "Trailers of movies that are in theaters now or coming soon are played before a movie. This requires a "
   "signed-in server."},
  {"CinemaTrailersFromBluRay", "Include Cinema Trailers from new and upcoming movies on Blu-ray",
   "Trailers of movies that have been or will soon be released on Blu-ray are played before a movie. This "
   "requires a signed-in server."},
  {"CinemaTrailersPrerollID", "Cinema Trailers pre-roll video",
   "Copy and paste the video's detail page URL into this field. Separate several videos with commas to play them "
   "in order, or with semicolons to play one of them at random."},
  {"disableCapabilityChecking", "Disable capability checking",
   "Capability checking ensures that plug-ins that are incompatible with this version of the server or the "
   "current client application you are using are hidden. Disabling capability checking is useful during "
   "development, but will enable access to plug-ins that may perform unreliably with certain client "
   "applications."},
  {"MachineIdentifier", "A unique identifier for the machine", nullptr},
  {"ConfigurationUrl", "Web Manager URL", nullptr},
  {"AcceptedEULA", "Has the user accepted the EULA", nullptr},
  {"LanguageInCloud", "Use the language preferences of your account at https://accounts.zarn.tv", nullptr},
  {"ArticleStrings",
   "Comma-separated list of strings considered articles when sorting titles. A server restart is required for a "
   "change to take effect.",
   nullptr},
  {"TranscoderCanOnlyRemuxVideo", "The transcoder can only remux video", nullptr},
  {"TranscoderVideoResolutionLimit", "Maximum video output resolution for the transcoder", nullptr},
  {"EnableIPv6", "Enable server support for IPv6", nullptr},
  {"secureConnections", "Secure connections",
   "When set to Required, apps that cannot connect securely are refused; when set to Preferred, secure "
   "connections are used where they are available."},
  {"customCertificatePath", "Custom certificate location",
   "Path to a PKCS #12 file containing a certificate and private key to enable TLS support on a custom domain."},
  {"customCertificateKey", "Custom certificate encryption key", nullptr},
  {"customCertificateDomain", "Custom certificate domain",
   "Domain name to be published to https://accounts.zarn.tv using a custom TLS certificate."},
  {"GdmEnabled", "Enable local network discovery (GDM)",
   "This enables the media server to discover other servers and players on the local network."},
  {"PublishServerOnZarnOnlineKey", "Publish server on Zarn Online",
   "Publishing the server makes it reachable from outside your network through your Zarn Online account."},
  {"TranscoderQuality", "Transcoder quality",
   "Quality profile used by the transcoder. Higher quality needs more processing power."},
  {"TranscoderLogLevel", nullptr, nullptr},
  {"SegmentedTranscoderTimeout", "Segmented transcoder timeout",
   "Timeout in seconds segmented transcodes wait for the transcoder to begin writing data."},
  {"TranscoderTempDirectory", "Transcoder temporary directory",
   "Directory to use when transcoding for sync, conversion or streaming."},
  {"TranscoderDefaultDuration", "Transcoder default duration",
   "Duration in minutes to use when transcoding something with an unknown duration."},
  {"TranscoderPruneBuffer", "Transcoder default prune buffer",
   "Amount in past seconds to retain before pruning segments from a transcode."},
  {"TranscoderThrottleBuffer", "Transcoder default throttle buffer",
   "Amount in seconds to buffer before throttling the transcoder."},
  {"HardwareAcceleratedCodecs", "Use hardware acceleration when available (Experimental)",
   "The server will use hardware-accelerated video codecs when they are available on this computer."},
  {"PluginsLaunchTimeout", "Number of seconds to wait before a plugin times out", nullptr},
  {"BackgroundTranscodeLowPriority", "Run background transcoding tasks at a lower priority than streaming transcodes",
   nullptr},
  {"ScannerLowPriority", "Run scanner tasks at a lower priority", nullptr},
  {"TranscoderH264BackgroundPreset", "Background transcoding x264 preset",
   "The x264 preset value used for background transcoding (sync and media optimisation). Slower values will "
   "result in better video quality and smaller file sizes, but will take significantly longer to complete."},
  {"WanPerStreamMaxUploadRate", "Limit remote stream bitrate",
   "Set the maximum bitrate of a remote stream from this server."},
  {"WanTotalMaxUploadRate", "External network total upload limit (kbps)",
   "Speed at which to limit the total bandwidth not on the local network in kilobits per second. Use 0 to set no "
   "limit."},
  {"WanPerUserStreamCount", "Remote streams allowed per user",
   "Maximum number of simultaneous streams each user is allowed when not on the local network."},
  {"CloudSyncMaxUploadRate", "Cloud Sync upload speed limit",
   "Speed at which to limit uploads to cloud storage in kilobits per second. Use 0 to set no limit."},
  {"TranscodeCountLimit", "Maximum simultaneous video transcode",
   "Limit the number of simultaneous video transcode streams your server can utilize."},
  {"LanNetworksBandwidth", "LAN Networks",
   "Comma separated list of IP addresses or IP/netmask entries for networks that will be considered to be on the "
   "local network when enforcing bandwidth restrictions."},
  {"LogNumFiles", "Number of log files to generate before cycling", nullptr},
  {"logDebug", "Enable Zarn Media Server debug logging", nullptr},
  {"LogVerbose", "Enable Zarn Media Server verbose logging", nullptr},
  {"logTokens", "Allow Zarn Media Server tokens in logs",
   "Media server tokens can be used to gain access to library content. Don't share logs containing tokens "
   "publicly. A server restart is required for a change to take effect."},
  {"customConnections", "Custom server access URLs",
   "A comma-separated list of URLs (http or https) which are published up to https://accounts.zarn.tv for "
   "server discovery."},
  {"allowedNetworks", "List of IP addresses and networks that are allowed without auth",
   "Comma separated list of IP addresses or IP/netmask entries for networks that are allowed to access Zarn "
   "Media Server without logging in. When the server is signed out and this value is set, only localhost and "
   "addresses on this list will be allowed."},
  {"enableHttpPipelining", "Enable HTTP Pipelining",
   "This feature can enable higher performance in the HTTP server component. A server restart is required for a "
   "change to take effect."},
  {"WebHooksEnabled", "Webhooks", "This feature enables your server to send events to external services."},
  {"ButlerStartHour", "Time at which tasks start to run",
   "The time at which the server starts running background maintenance tasks."},
  {"ButlerEndHour", "Time at which tasks stop running",
   "The time at which the background maintenance tasks stop running."},
  {"ButlerTaskBackupDatabase", "Backup database every three days", nullptr},
  {"ButlerDatabaseBackupPath", "Backup directory", "The directory in which database backups are stored."},
  {"ButlerTaskOptimizeDatabase", "Optimize database every week", nullptr},
  {"ButlerTaskCleanOldBundles", "Remove old bundles every week", nullptr},
  {"ButlerTaskCleanOldCacheFiles", "Remove old cache files every week", nullptr},
  {"ButlerTaskRefreshLocalMedia", "Refresh local metadata every three days", nullptr},
  {"ButlerTaskRefreshLibraries", "Update all libraries during maintenance", nullptr},
  {"ButlerTaskUpgradeMediaAnalysis", "Upgrade media analysis during maintenance", nullptr},
  {"ButlerTaskCheckForUpdates", "Automatically check for updates", nullptr},
  {"ButlerTaskRefreshPeriodicMetadata", "Refresh metadata periodically", nullptr},
  {"ButlerTaskDeepMediaAnalysis", "Perform extensive media analysis during maintenance", nullptr},
  {"ButlerTaskGenerateAutoTags", "Analyze and tag photos", nullptr},
  {"ButlerTaskRefreshEpgGuides", "Perform refresh of program guide data.", nullptr},
  {"ButlerUpdateChannel", "Update Channel", nullptr},
};

// The same type as the mapped type of the values argument in getPreferenceStrings, so the helpers
// below can append straight into the caller's map. A vector keeps the order in which choices are
// added, which a map sorted by value would lose: "10000" would come before "900".
typedef std::vector<std::pair<std::string, std::string>> Choices;

// Choices whose labels are translated; value and English label.
struct Choice
{
  // Text even when the preference is an int, since choices are passed around as strings; "3600"
  // here corresponds to the int default 3600.
  const char* value;
  // The English label, which is also the message id passed to Translate.
  const char* label;
};

// Values are seconds: 900 / 60 is 15 minutes, 7200 / 3600 is 2 hours and 86400 / 3600 is 24 hours.
// The default of 3600 is in the list and must stay there to have a label.
const Choice kIntervals[] = {{"900", "every 15 minutes"},  {"1800", "every 30 minutes"}, {"3600", "hourly"},
                             {"7200", "every 2 hours"},    {"21600", "every 6 hours"},   {"43200", "every 12 hours"},
                             {"86400", "daily"}};
// Shared by the preview and chapter thumbnail preferences. The values are the strings that
// IndexFileBehavior returns, so the two have to change together.
const Choice kGenerate[] = {
  {"never", "never"}, {"scheduled", "as a scheduled task"}, {"asap", "as a scheduled task and when media is added"}};
// The default stored for CinemaTrailersType is 1, the second entry.
const Choice kTrailers[] = {{"0", "All movies"}, {"1", "Only unwatched movies"}};
// Values are matched as text and not by position, so entries may be reordered for display, but
// renumbering them would change the meaning of settings already stored.
const Choice kSecure[] = {{"0", "Required"}, {"1", "Preferred"}, {"2", "Disabled"}};
// "0" is the default and leaves the choice to the server; 1 to 3 move from speed towards quality.
const Choice kQuality[] = {{"0", "Automatic"},
                           {"1", "Prefer higher speed encoding"},
                           {"2", "Prefer higher quality encoding"},
                           {"3", "Make my CPU hurt"}};
// Ordered from fastest to slowest encoding, as the summary of the preference describes the
// trade-off. The default "veryfast" is the third entry.
const Choice kPresets[] = {{"ultrafast", "Ultra fast"}, {"superfast", "Super fast"}, {"veryfast", "Very fast"},
                           {"faster", "Faster"},        {"fast", "Fast"},            {"medium", "Medium"},
                           {"slow", "Slow"},            {"slower", "Slower"},        {"veryslow", "Very slow"}};
// Values are kilobits per second, so "20000" is 20 Mbps and "1500" is 1.5 Mbps. The special value
// "0", no limit, comes first and the rest run downwards to 320.
const Choice kRates[] = {{"0", "Original (No limit)"}, {"20000", "20 Mbps (1080p)"}, {"12000", "12 Mbps (1080p)"},
                         {"10000", "10 Mbps (1080p)"},  {"8000", "8 Mbps (1080p)"},   {"4000", "4 Mbps (720p)"},
                         {"3000", "3 Mbps (720p)"},     {"2000", "2 Mbps (480p)"},    {"1500", "1.5 Mbps (480p)"},
                         {"720", "720 kbps"},           {"320", "320 kbps"}};
// A single entry, whose value equals the default given to ButlerUpdateChannel.
const Choice kChannel[] = {{"16", "Public"}};
// Plain strings instead of Choice rows, because these levels are sent without labels. The default
// "error" is among them.
const char* const kLogLevels[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};

std::string Translate(const HttpRequest& req, const char* english)
{
  // translate only builds a message object around the pointer; the lookup happens in str, within
  // the same statement. The result is an own std::string, so callers may pass a pointer to a
  // temporary, as AddCounts does.
  return boost::locale::translate(english).str(req.locale);
}

// Taking the array by reference lets the compiler deduce N, so tables of different length share
// this helper without a separate count. A pointer parameter would lose the length and the loop
// below would not compile.
template <std::size_t N>
void AddChoices(const HttpRequest& req, const Choice (&choices)[N], Choices& list)
{
  // Table order is display order, and entries are appended: anything already in the list stays in
  // front. The stored value goes in unchanged and only the label is translated.
  for (const Choice& choice : choices)
    list.emplace_back(choice.value, Translate(req, choice.label));
}

// Offers 0 to 20, which makes 21 entries, for the preferences that limit a number of streams.
void AddCounts(const HttpRequest& req, Choices& list)
{
  // Zero is added apart from the loop because it means no limit, not zero streams.
  list.emplace_back("0", Translate(req, "Unlimited"));
  // The upper bound is included. The number serves as its own message id, so without a catalogue
  // entry 7 is simply shown as "7".
  for (int n = 1; n <= 20; ++n)
    list.emplace_back(std::to_string(n), Translate(req, std::to_string(n).c_str()));
}

// The hours of a day; "Midnight" and "Noon" stay English, and the "am"/"pm"
// patterns are rendered in the process's locale.
void AddHours(Choices& list)
{
  // Hour 0 has a name of its own, since the "am" pattern would give "0 am".
  list.emplace_back("0", "Midnight");
  // Stops at 11 because 12 is noon. {1} is the first argument, as Boost.Locale counts placeholders
  // from one, so n = 5 gives the value "5" with the label "5 am".
  for (int n = 1; n <= 11; ++n)
    list.emplace_back(std::to_string(n), (boost::locale::format(boost::locale::translate("{1} am")) % n).str());
  // Placed between the loops to keep the list in clock order.
  list.emplace_back("12", "Noon");
  // The label uses n and the stored value n + 12: n = 1 gives "13" with "1 pm", and n = 11 gives
  // "23" with "11 pm". Together with midnight, noon and the morning hours that makes 24 entries, 0
  // to 23.
  for (int n = 1; n <= 11; ++n)
    list.emplace_back(std::to_string(n + 12),
                      (boost::locale::format(boost::locale::translate("{1} pm")) % n).str());
}
} // namespace

// Walks kTexts once and fills three maps under the same key. Nothing is cleared first: titles and
// summaries overwrite what is there, while choices are appended, so a second call with the same
// maps would list each choice twice. Preferences with no row in kTexts, such as PubSubServer, get
// nothing from here.
void Preferences::getPreferenceStrings(
  HttpRequest& req, std::map<std::string, std::string>& titles, std::map<std::string, std::string>& descrs,
  std::map<std::string, std::vector<std::pair<std::string, std::string>>>& values) const
{
  for (const PreferenceText& text : kTexts)
  {
    // Made a std::string so that the == tests below compare characters; on two const char pointers
    // they would compare addresses.
    const std::string key = text.key;
    // Guards Translate, which must not be handed a null pointer.
    if (text.label)
      titles[key] = Translate(req, text.label);
    if (text.summary)
      descrs[key] = Translate(req, text.summary);

    // operator[] creates an empty list when the key is new, and the reference lets each branch
    // append in place. It stays valid while other keys are added, because std::map does not move
    // its elements, and it ends with the erase at the bottom of the loop, after which it is not
    // used again.
    Choices& choices = values[key];
    // At most one branch runs for a key. ButlerStartHour, for example, reaches AddHours and gets
    // 24 entries, while FriendlyName matches nothing, keeps an empty list and is erased below. The
    // log levels are the exception to value and label pairs: their second member is an empty
    // string. A new preference with fixed choices needs a branch here as well as its row in
    // kTexts.
    if (key == "ScheduledLibraryUpdateInterval")
      AddChoices(req, kIntervals, choices);
    else if (key == "GenerateBIFBehavior" || key == "GenerateChapterThumbBehavior")
      AddChoices(req, kGenerate, choices);
    else if (key == "CinemaTrailersType")
      AddChoices(req, kTrailers, choices);
    else if (key == "secureConnections")
      AddChoices(req, kSecure, choices);
    else if (key == "TranscoderQuality")
      AddChoices(req, kQuality, choices);
    else if (key == "TranscoderLogLevel")
      for (const char* level : kLogLevels)
        choices.emplace_back(level, std::string());
    else if (key == "TranscoderH264BackgroundPreset")
      AddChoices(req, kPresets, choices);
    else if (key == "WanPerStreamMaxUploadRate")
      AddChoices(req, kRates, choices);
    else if (key == "WanPerUserStreamCount" || key == "TranscodeCountLimit")
      AddCounts(req, choices);
    else if (key == "ButlerStartHour" || key == "ButlerEndHour")
      AddHours(choices);
    else if (key == "ButlerUpdateChannel")
      AddChoices(req, kChannel, choices);
    // A key without choices gets no entry.
    if (choices.empty())
      values.erase(key);
  }
}
