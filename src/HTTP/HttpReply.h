#pragma once
// The in-process record of one HTTP reply.

#include <string>
#include <vector>

#include "HTTP/HttpHeader.h"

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
  std::vector<HttpHeader> headers;
  std::string content;
};
