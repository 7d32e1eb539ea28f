#include "Library/Scanner/WalkedFolders.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

bool WalkedFolders::Identify(const std::string& folder, Identity& identity)
{
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  identity = Identity(st.st_dev, st.st_ino);
  return true;
}

void WalkedFolders::begin(const std::string& firstFolder)
{
  m_entered.clear();
  boost::system::error_code ec;
  fs::path real = fs::canonical(firstFolder, ec);
  if (ec)
    real = firstFolder;
  // The folder itself and every folder above it, up to "/".
  for (fs::path p = real; !p.empty(); p = p.parent_path())
  {
    Identity identity;
    if (Identify(p.string(), identity))
      m_entered.insert(identity);
    if (p == p.root_path())
      break;
  }
}

bool WalkedFolders::enter(const std::string& folder)
{
  struct stat st;
  return enter(::stat(folder.c_str(), &st) == 0 ? &st : nullptr);
}

bool WalkedFolders::enter(const struct stat* state)
{
  if (state == nullptr || !S_ISDIR(state->st_mode))
    return true;
  return m_entered.insert(Identity(state->st_dev, state->st_ino)).second;
}
