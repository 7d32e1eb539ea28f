#pragma once
// Work deferred until the write transaction it belongs to has committed.

#include <memory>

class DatabaseCallback
{
public:
  virtual ~DatabaseCallback() = default;
  virtual void execute() = 0;
};

typedef std::shared_ptr<DatabaseCallback> DatabaseCallbackPtr;
