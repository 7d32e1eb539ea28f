#pragma once
// The in-process record of one HTTP reply.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HTTP/HttpHeader.h"

class StreamingResourceSession;
class TokenSubBucket;
class StreamHandler;
class HttpReplyPostReplyDelegate;

struct HttpReply
{
  enum StatusType
  {
    UPGRADE = 101,
    OK = 200,
    CREATED = 201,
    ACCEPTED = 202,
    NO_CONTENT = 204,
    PARTIAL_CONTENT = 206,
    MULTIPLE_CHOICES = 300,
    MOVED_PERMANENTLY = 301,
    MOVED_TEMPORARILY = 302,
    NOT_MODIFIED = 304,
    RESUME_INCOMPLETE = 308,
    BAD_REQUEST = 400,
    UNAUTHORIZED = 401,
    FORBIDDEN = 403,
    NOT_FOUND = 404,
    METHOD_NOT_ALLOWED = 405,
    NOT_ACCEPTABLE = 406,
    CONFLICT = 409,
    GONE = 410,
    RANGE_NOT_SATISFIABLE = 416,
    UPGRADE_REQUIRED = 426,
    INTERNAL_SERVER_ERROR = 500,
    NOT_IMPLEMENTED = 501,
    BAD_GATEWAY = 502,
    SERVICE_UNAVAILABLE = 503,
    GATEWAY_TIMEOUT = 504,
    BANDWIDTH_LIMIT_EXCEEDED = 509,
    // Internal kinds of reply, never written on the wire.
    MEDIA_STREAM = -1,
    TWO_WAY_STREAM = -2,
    WEBSOCKET = -3,
    UNAUTHORIZED_WITH_REDIRECT = -401302
  };

  StatusType status = OK;
  // In the order they are added.
  std::vector<HttpHeader> headers;
  std::string content;
  bool contentEncoded = false;
  // The streaming, range and cache fields serve the server's streaming
  // replies; the replies this program builds (Serializable::toReply) leave
  // them as they start.
  std::shared_ptr<StreamingResourceSession> m_resourceSession;
  std::shared_ptr<TokenSubBucket> m_bandwidthEnforcement;
  std::weak_ptr<StreamHandler> theStreamHandler;
  bool outputOnly = false;
  bool lowLatency = false;
  int64_t size = -1;
  int64_t offset = -1;
  bool acceptRanges = true;
  std::shared_ptr<HttpReplyPostReplyDelegate> postReplyDelegate;
  bool allowCache = false;
  int cacheControlMaxAge = 0;
};

using HttpReplyPtr = std::shared_ptr<HttpReply>;
