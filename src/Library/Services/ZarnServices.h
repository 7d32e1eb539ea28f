#pragma once
// Usage and match reports to the maker's account service: which media a user
// picked for an item, that an item was played, the rating a user gave, and
// the identity of an item after a match with the hints that identify its
// media. Each report is one GET of "<ZarnOnlineUrl>/services/...?..." whose
// query ends in a timestamp and a signature: the SHA-1 of the path and query
// (timestamp included), "@" and the signing key.
//
// Reports are sent only while the preference "collectUsageData" is on, and
// only for guids that come from a matching agent (not provisional, not
// personal media). Everything up to the signature runs on the caller's thread
// (Match reads the library through the caller's Database); the request runs
// on a detached thread of its own, so the caller neither waits nor learns the
// outcome. At most 16 reports are in flight: a report beyond that is dropped
// (logged), so that an unreachable service cannot pile up threads.

#include <memory>
#include <string>

class Database;
class MetadataItem;

class ZarnServices
{
public:
  ZarnServices() = delete;

  static void PickMedia(const std::string& guid, const std::string& type, const std::string& value);
  static void Play(const std::string& guid);
  static void Rate(const std::string& guid, float rating);
  // guid is the item's new guid; a show or an artist is described by the
  // media of its newest grandchild. Database errors reach the caller.
  static void Match(const Database& db, const std::string& guid, const std::string& title, int year,
                    std::shared_ptr<MetadataItem>& myItem);

  // Reports whose request has not ended yet.
  static int ReportsInFlight();

protected:
  static bool Enabled(const std::string& guid);
  // url: a report path with its arguments.
  static void SignAndSend(const std::string& url);
  static void RunRequest(const std::string& url);
  // The 32-character key every signed message ends with.
  static const std::string& SigningKey();
};
