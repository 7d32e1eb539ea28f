#pragma once
// One "MediaContainer" reply: the root's attributes, the path that was asked
// for (not the absolute URL) and one item per child element, in document
// order. The container keeps the client that fetched it alive.

#include <string>
#include <vector>

#include "ZarnClient/ZarnObject.h"

class XmlDocument;

// Where a container's server is, seen from this machine.
enum NetworkLocation
{
  NetworkLocation_Local = 0,
  NetworkLocation_Remote = 1,
  NetworkLocation_Online = 2
};

class ZarnContainer : public ZarnObject
{
public:
  ZarnContainer(const ZarnClientPtr& client, const std::string& path);
  ~ZarnContainer() override;

  // The container of a document already in hand: the root's attributes and
  // name (any root) and one item per child element; deferred children are
  // not fetched. Empty (logged) on failure, also when a child is of no known
  // kind.
  static ZarnContainerPtr Create(const ZarnClientPtr& client, const std::string& sourcePath,
                                 const std::shared_ptr<XmlDocument>& doc);
  // The container of XML text, with a client of its own that reaches no
  // server and caches nothing.
  static ZarnContainerPtr Create(const std::string& xml);

  std::string className() const override { return "MediaContainer"; }
  void serialize(const SerializationFormatterPtr& formatter) override;

  // "identifier" is exactly the library's ("com.rizoriv.plugins.library").
  bool isLibraryContainer() const;
  // Local when the client's server is this machine's, Remote for another
  // server's library, Online otherwise.
  NetworkLocation getNetworkLocation() const;
  // A library listing with video or music items fetches their full media
  // detail once, in one request, and puts the full items in place of the
  // listed ones; true when the children now carry it or need none. A failed
  // fetch leaves the children and lets a later call try again.
  bool getStreamMetadata();
  // Replaces the media items of items that have a "ratingKey" by their full
  // versions from "/library/metadata/<ids>", paired by position; false when
  // the request fails (items unchanged).
  static bool GetStreamMetadata(const ZarnClientPtr& client, std::vector<ZarnItemPtr>& items);

  std::string path;
  ZarnClientPtr client;
  std::vector<ZarnItemPtr> children;
  bool m_gotStreamMetadata = false;
};
