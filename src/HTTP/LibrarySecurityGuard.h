#pragma once
// Access checker a request may carry; the request does not own it.

struct HttpRequest;

class LibrarySecurityGuard
{
public:
  virtual ~LibrarySecurityGuard() = default;
  // Whether the request's token grants administrator access.
  virtual bool hasAdminTokenAccess(const HttpRequest& request) const = 0;
};
