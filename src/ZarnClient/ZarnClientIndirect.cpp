// Indirect media: a part whose "key" (and "postURL") names a further reply
// that describes the real media, possibly indirect again. The hops are
// fetched one after another on the calling thread.
#include "ZarnClient/ZarnClient.h"

#include "HttpClient.h"
#include "Log.h"
#include "ZarnClient/QueryStringAppender.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"

namespace
{
constexpr int kPostUrlTimeoutSeconds = 60;
constexpr long kHttpOk = 200;
} // namespace

ZarnContainerPtr ZarnClient::getIndirectContainer(const ZarnItemPtr& item, const ZarnPartPtr& firstPart)
{
  ZarnPartPtr part = firstPart;
  // Each pass fetches one reply and either returns it or takes its first part as the next hop.
  // hops runs from 0 to 24, so when the 25th reply is still indirect the loop ends and the caller
  // gets an empty container. item and firstPart must not be empty, as both are dereferenced
  // unchecked.
  for (int hops = 0; hops < MaxIndirects; ++hops)
  {
    const std::string key = part->get("key");
    // Every hop is resolved against the item the caller gave.
    std::string url = item->makeAbsoluteUrl(key, false);
    const std::string postURL = part->get("postURL");
    ZarnContainerPtr container;
    if (postURL.empty())
    {
      container = getContainer(url);
    }
    else
    {
      // With a postURL the hop takes two requests: the text behind postURL is fetched first, then
      // posted to the key's URL along with the headers it came with. That URL also names the
      // postURL in its query.
      QueryStringAppender appender(url);
      appender["postURL"] = postURL;
      url += appender.toString();
      long status = 0;
      HttpHeaderList responseHeaders;
      const std::string body = HttpClient::Get(postURL, kPostUrlTimeoutSeconds, HttpHeaderList(), &status,
                                               &responseHeaders, true, "", "", GetCertificateFile(), 0);
      // Any status but 200 ends the whole chain, so even a 204 counts as a failure.
      if (status != kHttpOk)
      {
        Log::Out(LOG_LEVEL_ERROR, "Post URL download failed: HTTP %ld - %s", status, postURL.c_str());
        return ZarnContainerPtr();
      }
      container = postContainer(url, body, responseHeaders);
    }

    if (!container)
    {
      Log::Out(LOG_LEVEL_ERROR, "Unable to obtain indirect container: %s", key.c_str());
      return ZarnContainerPtr();
    }
    // The count checks come before the front() calls they guard, which would be undefined on an
    // empty list.
    if (container->children.size() != 1)
    {
      Log::Out(LOG_LEVEL_ERROR, "Indirect container does not contain single item: %s", key.c_str());
      return ZarnContainerPtr();
    }
    const ZarnItemPtr& resolved = container->children.front();
    if (resolved->media.size() != 1)
    {
      Log::Out(LOG_LEVEL_ERROR, "Indirect item does not contain single media element: %s", key.c_str());
      return ZarnContainerPtr();
    }
    const ZarnMediaPtr& media = resolved->media.front();
    if (media->parts.empty())
    {
      Log::Out(LOG_LEVEL_ERROR, "Indirect media has no parts: %s", key.c_str());
      return ZarnContainerPtr();
    }
    if (!media->isIndirect())
      return container;
    // part shares ownership of the next hop, so it stays valid when container is released at the
    // end of this pass.
    part = media->parts.front();
  }
  return ZarnContainerPtr();
}

bool ZarnClient::CopyIndirectContainer(const ZarnContainerPtr& indirect, const ZarnContainerPtr& container,
                                       const ZarnMediaPtr& media)
{
  if (!indirect || !media || indirect->children.size() != 1 || indirect->children.front()->media.size() != 1)
    return false;
  media->del("indirect");
  // The part objects are shared, not copied: a later change to one shows in both media.
  media->parts = indirect->children.front()->media.front()->parts;
  if (container)
    container->copyNewProperties(*indirect);
  return true;
}
