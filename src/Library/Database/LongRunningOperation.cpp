#include "Library/Database/LongRunningOperation.h"

#include "Library/Database/Database.h"

#include <exception>

#include "Log.h"

LongRunningOperation::LongRunningOperation(const Database& db) : m_db(db)
{
  m_db.freeSession();
}

LongRunningOperation::~LongRunningOperation()
{
  try
  {
    m_db.allocateSession();
  }
  catch (const std::exception& e)
  {
    // A destructor cannot pass this on; the handle stays without a session and
    // its next statement fails with that.
    Log::Out(LOG_LEVEL_ERROR, "Couldn't take a database session back after a long operation: %s", e.what());
  }
}
