/*
 * Reports usage events to an online service as signed HTTP GETs. Each event method first asks
 * Enabled, then builds a path with its query and passes it to SignAndSend, which adds the time and
 * a SHA-1 signature and leaves the request to a detached thread of its own. Callers therefore
 * never wait for the network or learn the outcome. The state shared between threads is the count
 * of reports in flight, which caps those threads, and the signing key, built once.
 */
#include "Library/Services/ZarnServices.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>
#include <thread>

#include "Crypto/CryptoHash.h"
#include "HttpClient.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "MetadataType.h"
#include "Preferences.h"
#include "UnicodeUtils.h"

namespace
{
constexpr int kReportTimeoutSeconds = 90;
constexpr int kMaxReportsInFlight = 16;

// Slots taken by reports. One is claimed before its thread starts and given back on exactly one
// path: refused, thread not started, or request finished.
std::atomic<int> g_reportsInFlight{0};

// The signing key, scrambled: its characters come from the four quarters of
// the table folded together, so that the key never stands in the binary.
const unsigned char theSecret[128] = {
  0x7c, 0x4d, 0x6d, 0x2a, 0x0a, 0x42, 0x36, 0x67, 0xe7, 0xdc, 0x1f, 0x65, 0xf1, 0xce, 0xbe, 0x63,
  0x8c, 0x49, 0x6e, 0xc1, 0x85, 0xf6, 0x39, 0x04, 0xe1, 0xc3, 0x0b, 0x2b, 0xe2, 0x96, 0xa6, 0x7e,
  0x09, 0xd7, 0x15, 0x41, 0x05, 0x90, 0x63, 0xbd, 0xc9, 0x5e, 0xec, 0xac, 0x95, 0x8a, 0x8d, 0x81,
  0x08, 0x51, 0x8b, 0xe0, 0x7d, 0x99, 0x8c, 0xca, 0x6d, 0x2e, 0x06, 0xf5, 0xb3, 0xf2, 0xce, 0x28,
  0x28, 0x47, 0xb0, 0x86, 0x7a, 0x68, 0x31, 0xe0, 0xeb, 0x53, 0x1b, 0x6d, 0x44, 0x13, 0x29, 0xeb,
  0xff, 0x11, 0xc6, 0x8f, 0x5e, 0xc7, 0x6b, 0xd5, 0xd4, 0x64, 0xbf, 0xa6, 0x75, 0x70, 0xde, 0x53,
  0x56, 0x72, 0xcb, 0xb4, 0xf0, 0x96, 0x2d, 0x30, 0xdc, 0xdb, 0x63, 0x03, 0x89, 0x44, 0x5a, 0x5a,
  0x64, 0x4a, 0xd6, 0xcf, 0x24, 0x5a, 0x4c, 0xe2, 0x46, 0xce, 0xeb, 0x16, 0x04, 0x29, 0x92, 0x72};

bool IsAgentGuid(const std::string& guid)
{
  return !MetadataItem::IsProvisional(guid) && !MetadataItem::IsPersonalMedia(guid);
}

// The media item whose hints describe the match: the item's own, or for a
// show or an artist its newest grandchild's.
MetadataItemPtr Leaf(const Database& db, const MetadataItemPtr& item)
{
  if (item->metadataType == METADATA_SHOW || item->metadataType == METADATA_ARTIST)
    return item->findNewestGrandchild(db, 1);
  return item;
}
} // namespace

const std::string& ZarnServices::SigningKey()
{
  static const std::string key = [] {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    // Character i folds bytes i, 32+i, 64+i and 96+i, so i = 0 reads 0, 32, 64 and 96. The
    // remainder by 62 keeps the index inside the alphabet, whose order is thus part of the key.
    for (int i = 0; i < 32; ++i)
      text.push_back(kAlphabet[(theSecret[i] ^ theSecret[32 + i] ^ theSecret[64 + i] ^ theSecret[96 + i]) % 62]);
    return text;
  }();
  return key;
}

bool ZarnServices::Enabled(const std::string& guid)
{
  return Preferences::Get().getBoolValue("collectUsageData") && IsAgentGuid(guid);
}

void ZarnServices::PickMedia(const std::string& guid, const std::string& type, const std::string& value)
{
  if (!Enabled(guid))
    return;
  // The type goes as it is: it is one of the server's own words.
  SignAndSend("/services/pickMedia?guid=" + UrlEncode(guid) + "&type=" + type + "&media=" + UrlEncode(value));
}

void ZarnServices::Play(const std::string& guid)
{
  if (!Enabled(guid))
    return;
  SignAndSend("/services/play?guid=" + UrlEncode(guid));
}

void ZarnServices::Rate(const std::string& guid, float rating)
{
  if (!Enabled(guid))
    return;
  char text[32];
  // Nine significant digits are enough to tell any two floats apart; 7.5 still prints as "7.5".
  snprintf(text, sizeof(text), "%.*g", 9, static_cast<double>(rating));
  SignAndSend("/services/rate?guid=" + UrlEncode(guid) + "&rating=" + text);
}

void ZarnServices::Match(const Database& db, const std::string& guid, const std::string& title, int year,
                         MetadataItemPtr& myItem)
{
  if (!myItem || !Enabled(guid))
    return;
  std::string url = "/services/match?";
  // The leaf supplies only the hints; guid and type below stay those of myItem. Without a leaf no
  // report goes out.
  MetadataItemPtr leaf = Leaf(db, myItem);
  if (IsAgentGuid(myItem->guid))
    url += "oldGuid=" + UrlEncode(myItem->guid) + "&";
  url += "guid=" + UrlEncode(guid) + "&";
  url += "type=" + std::to_string(myItem->metadataType) + "&";
  url += "officialTitle=" + UrlEncode(title) + "&";
  url += "officialYear=" + std::to_string(year) + "&";
  if (!leaf)
    return;

  if (!leaf->mediaItems.empty())
  {
    const MediaItemPtr& media = leaf->mediaItems.front();
    url += media->hints + "&"; // already a query text of encoded values
    // The computed hints describe the first part: a media item without one has none.
    if (!media->mediaParts.empty())
    {
      std::map<std::string, std::string> hints;
      media->computeHints(db, hints);
      for (const auto& hint : hints)
        url += hint.first + "=" + hint.second + "&";
    }
  }
  // Every piece above ends in "&", and SignAndSend begins its own addition with one.
  url.pop_back();
  SignAndSend(url);
}

void ZarnServices::SignAndSend(const std::string& url)
{
  const std::string newURL = url + "&timestamp=" + std::to_string(static_cast<long long>(std::time(nullptr)));
  // The signature covers path, query and time, as in "/services/play?guid=G&timestamp=100@" plus
  // the key, but not the base address. Nothing in the signed text may change after this.
  const std::string signature = CryptoHash::GetText(ALG_SHA1, newURL + "@" + SigningKey());
  const std::string address =
    Preferences::Get().getStringValue("ZarnOnlineUrl") + newURL + "&signature=" + signature;

  // Claiming before checking makes both one atomic step: the 16th report sees 15 and goes, the
  // 17th sees 16 and returns its slot.
  if (g_reportsInFlight.fetch_add(1) >= kMaxReportsInFlight)
  {
    g_reportsInFlight.fetch_sub(1);
    Log::Out(LOG_LEVEL_WARNING, "Dropping a usage report: %d reports are still being sent", kMaxReportsInFlight);
    return;
  }
  try
  {
    // The address is captured by copy because the thread outlives this call.
    std::thread([address] {
      RunRequest(address);
      g_reportsInFlight.fetch_sub(1);
    }).detach();
  }
  catch (const std::system_error&)
  {
    // No thread runs to free the slot here; sixteen such failures would otherwise block all later
    // reports.
    g_reportsInFlight.fetch_sub(1);
    throw; // the thread library's error reaches the caller, as it says
  }
}

void ZarnServices::RunRequest(const std::string& url)
{
  long status = 0;
  HttpClient::Get(url, kReportTimeoutSeconds, HttpHeaderList(), &status, nullptr, true, "", "", "", 0);
}

int ZarnServices::ReportsInFlight()
{
  // A momentary figure: it can briefly exceed the cap while a refused report holds its claim.
  return g_reportsInFlight.load();
}
