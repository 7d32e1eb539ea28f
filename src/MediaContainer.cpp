/*
 * Writes a list of media records as one element, whole or as one page, and reports the page in the
 * reply's headers. serialize settles which records and which total apply, and serializeObjects
 * emits them. processReply sends the total that serialize may have to count first, so it belongs
 * after it.
 */
#include "MediaContainer.h"

#include <ctime>

#include "HTTP/HttpReply.h"
#include "Log.h"
#include "SerializationFormatter.h"

namespace
{
// Processor time of the process (user plus system) in seconds.
double CpuSeconds()
{
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}
} // namespace

MediaContainer::MediaContainer() = default;

MediaContainer::~MediaContainer() = default;

std::string MediaContainer::className() const
{
  return "MediaContainer";
}

void MediaContainer::append(const MediaContainer& other)
{
  if (&other == this)
  {
    // Inserting a vector's own range into itself is undefined, since growing may move the
    // elements, so the pointers are copied first. The list ends up doubled.
    const std::vector<MediaObjectPtr> copy = objects;
    objects.insert(objects.end(), copy.begin(), copy.end());
    return;
  }
  objects.insert(objects.end(), other.objects.begin(), other.objects.end());
}

void MediaContainer::setSerializationRange(int start, int pageCount)
{
  startIndex = start;
  count = pageCount;
  total = -1;
}

void MediaContainer::clearSerializationRange()
{
  startIndex = -1;
  count = -1;
  total = -1;
}

void MediaContainer::serialize(const SerializationFormatterPtr& formatter)
{
  // Processor time covers all threads of the process, so the logged figure includes work done
  // elsewhere meanwhile and leaves out waiting.
  const double started = CpuSeconds();
  int totalSize = static_cast<int>(objects.size());
  if (hasSerializationRange())
    setAttribute("offset", startIndex);
  if (total >= 0)
    totalSize = total;

  // A total already set means that objects holds just the page, which is then written as it
  // stands.
  if (hasSerializationRange() && total == -1)
  {
    // Of 10 records, a page of 5 from 8 is cut to 2; from 12 the count becomes -2, then 0, and the
    // page stays empty. The sum is widened so that a large count cannot overflow.
    if (startIndex + static_cast<long long>(count) > totalSize)
      count = totalSize - startIndex;
    if (count < 0)
      count = 0;
    std::vector<MediaObjectPtr> page;
    if (startIndex < totalSize && startIndex + count <= totalSize)
      page.assign(objects.begin() + startIndex, objects.begin() + startIndex + count);
    // Kept for processReply. With total no longer -1, another serialize would write all of
    // objects.
    total = totalSize;
    serializeObjects(formatter, page, totalSize);
    Log::Out(LOG_LEVEL_DEBUG, "It took %.1f sec to serialize a partial list with %zu elements (%d total).",
             CpuSeconds() - started, page.size(), totalSize);
    return;
  }

  serializeObjects(formatter, objects, totalSize);
  Log::Out(LOG_LEVEL_DEBUG, "It took %.1f sec to serialize a list with %zu elements.", CpuSeconds() - started,
           objects.size());
}

void MediaContainer::serializeObjects(const SerializationFormatterPtr& formatter,
                                      const std::vector<MediaObjectPtr>& list, int totalSize)
{
  const std::string name = className();
  formatter->emitClassStart(name, allowSerializerToSetClassName());
  // The container's own counts come before its stored attributes.
  serializeAttribute(formatter, "size", static_cast<unsigned long>(list.size()), true);
  if (hasSerializationRange())
    serializeAttribute(formatter, "totalSize", totalSize, false);
  for (const auto& [attributeName, value] : attributes)
    serializeAttribute(formatter, attributeName, value, false);
  formatter->emitTagEnd();
  SerializeList(formatter, list);
  formatter->emitFullClassEnd(name);
}

void MediaContainer::processReply(HttpReply& reply)
{
  if (!hasSerializationRange())
    return;
  reply.headers.emplace_back("X-Zarn-Container-Start", std::to_string(startIndex));
  reply.headers.emplace_back("X-Zarn-Container-Total-Size", std::to_string(total));
}
