/*
 * The thread of openAhead and the first call to function() meet at m_openOnce, so one of them runs
 * open() and the other waits for it. A failed opening is not retried: open() returns normally,
 * which uses up the flag, and function() throws the stored m_error on each later call too.
 */
#include "LazyLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

LazyLibrary::LazyLibrary(std::vector<std::string> files, std::function<void(LazyLibrary&)> onOpen)
  : m_files(std::move(files)), m_onOpen(std::move(onOpen)), m_handles(m_files.size(), nullptr)
{
}

LazyLibrary::~LazyLibrary()
{
  if (m_ahead.joinable())
    m_ahead.join();
}

void LazyLibrary::openAhead()
{
  if (m_loaded)
    return;
  std::call_once(m_aheadOnce, [this] {
    try
    {
      m_ahead = std::thread([this] { std::call_once(m_openOnce, [this] { open(); }); });
    }
    catch (const std::exception&)
    {
      // No thread: the first call opens them, as it would have.
    }
  });
}

void LazyLibrary::open()
{
  for (std::size_t i = 0; i < m_files.size(); ++i)
  {
    void* handle = dlopen(m_files[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
      const char* reason = dlerror();
      m_error = "Cannot open the library " + m_files[i] + ": " + (reason ? reason : "unknown reason");
      return;
    }
    m_handles[i] = handle;
  }
  // The callback has to use find(): function() would enter call_once again on the flag that this
  // thread is still holding and never return.
  try
  {
    if (m_onOpen)
      m_onOpen(*this);
  }
  catch (const std::exception& e)
  {
    m_error = e.what();
    return;
  }
  m_loaded = true;
}

void* LazyLibrary::function(std::size_t file, const char* name)
{
  std::call_once(m_openOnce, [this] { open(); });
  if (!m_loaded)
    throw std::runtime_error(m_error);
  void* address = find(file, name);
  if (!address)
    throw std::runtime_error("The library " + m_files.at(file) + " has no function " + name);
  return address;
}

void* LazyLibrary::find(std::size_t file, const char* name) const
{
  void* handle = m_handles.at(file);
  return handle ? dlsym(handle, name) : nullptr;
}
