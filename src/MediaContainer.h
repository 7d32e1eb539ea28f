#pragma once
// The list record of replies: a sequence of MediaObjects written as one
// "MediaContainer" element, optionally one page of a longer list.
//
// A container may hold the whole list and a range (startIndex, count) to
// write, or only one page of it, loaded by a paged finder that also sets the
// total. Serialising a container that holds the whole list cuts the page out
// by copying pointers and records what it wrote (count clipped, total and the
// "offset" attribute set), so each container is serialised once. A container
// belongs to one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "MediaObject.h"

class MediaContainer : public Serializable
{
public:
  MediaContainer();
  ~MediaContainer() override;

  std::string className() const override;
  void serialize(const SerializationFormatterPtr& formatter) override;
  // With a range, adds "X-Zarn-Container-Start" and "X-Zarn-Container-Total-Size".
  void processReply(HttpReply& reply) override;

  void append(const MediaObjectPtr& object) { objects.push_back(object); }
  // Records of any MediaObject subclass (metadata items), in order.
  template <class T>
  void append(const std::vector<std::shared_ptr<T>>& list)
  {
    objects.insert(objects.end(), list.begin(), list.end());
  }
  // The other container's members only: its attributes and range stay there.
  void append(const MediaContainer& other);

  std::vector<MediaObjectPtr>& getList() { return objects; }
  const std::vector<MediaObjectPtr>& getList() const { return objects; }
  std::size_t size() const { return objects.size(); }

  bool hasSerializationRange() const { return startIndex >= 0 && count >= 0; }
  int getStartIndex() const { return startIndex; }
  int getCount() const { return count; }
  int getTotal() const { return total; }
  // Asks for the page [start, start + count) of a list the container holds
  // whole; the total is forgotten, so serialising cuts the page and counts.
  void setSerializationRange(int start, int pageCount);
  void clearSerializationRange();
  // The size of the whole result, for a container that holds only one page.
  void setSerializationRangeTotal(int totalSize) { total = totalSize; }

  std::vector<MediaObjectPtr> objects;

private:
  void serializeObjects(const SerializationFormatterPtr& formatter, const std::vector<MediaObjectPtr>& list,
                        int totalSize);

  int startIndex = -1;
  int count = -1;
  int total = -1;
};

using MediaContainerPtr = std::shared_ptr<MediaContainer>;
