/*
 * Knows folders and files by the device and inode that stat reports, so two paths to one object
 * compare equal. begin() must run before a walk's first question. After that the result of a set
 * insertion is the answer, so asking also records; enteredThroughLink() only looks up.
 */
#include "Library/Scanner/WalkedFolders.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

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

void WalkedFolders::begin(const std::string& firstFolder, const std::string& locationRoot)
{
  m_entered.clear();
  m_throughLinks.clear();
  m_files.clear();
  boost::system::error_code ec;
  // Resolved first because parent_path() only cuts text: climbing from a link would mark the
  // link's parents, not the real ones.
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

  // A location that cannot be resolved holds nothing a link could lead to.
  ec.clear();
  const fs::path root = fs::canonical(locationRoot, ec);
  m_locationRoot = ec ? std::string() : root.string();
  // The slash makes the prefix test in enterFileThroughLink() end at a whole name: "/media/tv/"
  // does not match "/media/tv2/a.mkv".
  if (!m_locationRoot.empty() && m_locationRoot.back() != '/')
    m_locationRoot += '/';
}

bool WalkedFolders::enter(const struct stat* state, bool throughLink)
{
  if (state == nullptr || !S_ISDIR(state->st_mode))
    return true;
  const Identity identity(state->st_dev, state->st_ino);
  // A known identity leaves here, so a folder first entered by its real path is not added to
  // m_throughLinks later.
  if (!m_entered.insert(identity).second)
    return false;
  if (throughLink)
    m_throughLinks.insert(identity);
  return true;
}

bool WalkedFolders::enterThroughLink(const std::string& folder)
{
  struct stat st;
  return enter(::stat(folder.c_str(), &st) == 0 ? &st : nullptr, true);
}

bool WalkedFolders::enteredThroughLink(const struct stat& folder) const
{
  return !m_throughLinks.empty() && m_throughLinks.count(Identity(folder.st_dev, folder.st_ino)) > 0;
}

bool WalkedFolders::enterFileThroughLink(const std::string& file, bool isLink,
                                         const std::function<bool(const std::string&)>& filedUnderItsOwnPath)
{
  char resolved[PATH_MAX];
  struct stat st;
  if (::realpath(file.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0)
    return true;
  const std::string real(resolved);
  // This refusal comes before the insertion below, so m_files holds only files that were let
  // through.
  if (isLink && !m_locationRoot.empty() && real.compare(0, m_locationRoot.size(), m_locationRoot) == 0 &&
      filedUnderItsOwnPath(real))
    return false;
  return m_files.insert(Identity(st.st_dev, st.st_ino)).second;
}
