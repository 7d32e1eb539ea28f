#include "LinuxPreferences.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <libxml/tree.h>

#include "CommonFiles.h"
#include "Log.h"
#include "PathUtils.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kRootElement = "Preferences";

// The store this thread is constructing, while it does so.
thread_local LinuxPreferences* t_storeUnderConstruction = nullptr;
thread_local bool t_creatingStore = false;
std::atomic<bool> g_storeMade{false};

struct CreatingStore
{
  CreatingStore() { t_creatingStore = true; }
  ~CreatingStore()
  {
    t_creatingStore = false;
    t_storeUnderConstruction = nullptr;
  }
};

// Whether text is well-formed UTF-8 made only of characters that XML 1.0 can
// hold. libxml2 writes anything it is given, so a value outside this set would
// leave a file that no longer parses (and so every stored value unreadable).
bool IsXmlText(const std::string& text)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end)
  {
    int length = 0;
    const char32_t cp = DecodeUtf8(p, end, &length);
    // XML 1.0 holds no control character but tab and line ends, nor U+FFFE
    // and U+FFFF.
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (cp == kInvalidCodePoint || !allowed)
      return false;
    p += length;
  }
  return true;
}

bool IsXmlName(const std::string& name)
{
  return !name.empty() && IsXmlText(name) && xmlValidateNameValue(reinterpret_cast<const xmlChar*>(name.c_str())) == 1;
}
} // namespace

std::shared_ptr<LinuxPreferences>& LinuxPreferences::GetSingletonPointerRef()
{
  static std::shared_ptr<LinuxPreferences> s_store;
  return s_store;
}

void LinuxPreferences::CreateSingleton()
{
  CreatingStore creating;
  GetSingletonPointerRef() = std::shared_ptr<LinuxPreferences>(new LinuxPreferences());
  g_storeMade.store(true, std::memory_order_release);
}

std::shared_ptr<LinuxPreferences> LinuxPreferences::Get()
{
  if (t_creatingStore && t_storeUnderConstruction)
  {
    // Re-entered on the constructing thread (a log line written while the file
    // loads comes back for the log's switches): std::call_once would deadlock,
    // so hand out the store as it stands, without owning it.
    return std::shared_ptr<LinuxPreferences>(std::shared_ptr<LinuxPreferences>(), t_storeUnderConstruction);
  }
  static std::once_flag s_once;
  std::call_once(s_once, &LinuxPreferences::CreateSingleton);
  return GetSingletonPointerRef();
}

bool LinuxPreferences::IsBeingCreatedOnThisThread()
{
  return t_creatingStore;
}

bool LinuxPreferences::IsMade()
{
  return g_storeMade.load(std::memory_order_acquire);
}

LinuxPreferences::LinuxPreferences()
{
  t_storeUnderConstruction = this;
  m_path = (fs::path(GetRizoRivDataPath(true, true)) / "Preferences.xml").string();
  try
  {
    m_prefs = std::make_shared<XmlDocument>(m_path, true);
  }
  catch (const std::exception&)
  {
    // Whatever stands at the path (bad XML, an empty or unreadable file, a
    // dangling link) is the server's data too: keep it until a write needs
    // the path, and then keep a copy of it first.
    boost::system::error_code ec;
    m_keepUnreadableFile = fs::symlink_status(m_path, ec).type() != fs::file_not_found;
    if (m_keepUnreadableFile)
      m_unreadableFile = m_path;
    m_prefs = std::make_shared<XmlDocument>();
    m_prefs->setRoot(kRootElement);
  }
  m_prefNode = m_prefs->getRoot();
  if (!m_prefNode->nodePtr())
  {
    // A document without a root element cannot hold values: start afresh.
    m_prefs->setRoot(kRootElement);
    m_prefNode = m_prefs->getRoot();
  }
  // Another program's file put in its place: its values are read as they
  // stand, but the user must hear that it is not what the server writes.
  else if (m_prefNode->name() != kRootElement)
    m_foreignRoot = m_prefNode->name();
}

LinuxPreferences::~LinuxPreferences() = default;

bool LinuxPreferences::readStoredText(const std::string& key, std::string& text) const
{
  std::shared_lock<std::shared_mutex> lock(m_documentMutex);
  if (!m_prefNode || !m_prefNode->hasAttribute(key))
    return false;
  text = m_prefNode->getAttribute(key);
  return true;
}

bool LinuxPreferences::getBoolValueWithDefault(const std::string& key, bool defaultValue) const
{
  std::string text;
  return readStoredText(key, text) ? text == "1" : defaultValue;
}

std::string LinuxPreferences::getStringValueWithDefault(const std::string& key,
                                                        const std::string& defaultValue) const
{
  std::string text;
  return readStoredText(key, text) ? text : defaultValue;
}

int LinuxPreferences::getIntValueWithDefault(const std::string& key, int defaultValue) const
{
  std::string text;
  if (!readStoredText(key, text))
    return defaultValue;
  // atoi's reading (leading blanks, sign, digits up to the first other byte),
  // but clamped: atoi of an out-of-range number is undefined.
  long value = strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

double LinuxPreferences::getDoubleValueWithDefault(const std::string& key, double defaultValue) const
{
  std::string text;
  return readStoredText(key, text) ? atof(text.c_str()) : defaultValue;
}

bool LinuxPreferences::setStringValue(const std::string& key, const std::string& value)
{
  return setXmlPref(key, value);
}

bool LinuxPreferences::setBoolValue(const std::string& key, bool value)
{
  return setXmlPref(key, value ? "1" : "0");
}

bool LinuxPreferences::setIntValue(const std::string& key, int value)
{
  return setXmlPref(key, boost::lexical_cast<std::string>(value));
}

bool LinuxPreferences::setDoubleValue(const std::string& key, double value)
{
  return setXmlPref(key, boost::lexical_cast<std::string>(value));
}

bool LinuxPreferences::clearValue(const std::string& key)
{
  return clearXmlPref(key);
}

bool LinuxPreferences::setXmlPref(const std::string& key, const std::string& value)
{
  return storeChange(key, &value);
}

bool LinuxPreferences::clearXmlPref(const std::string& key)
{
  return storeChange(key, nullptr);
}

bool LinuxPreferences::storeChange(const std::string& key, const std::string* value)
{
  if (!IsXmlName(key) || (value && !IsXmlText(*value)))
  {
    Log::Out(LOG_LEVEL_ERROR, "Preferences: not storing %s: the key or its value cannot be written as XML",
             key.c_str());
    return false;
  }

  {
    std::lock_guard<std::mutex> writeLock(m_writeMutex);
    if (!keepCopyOfUnreadableFile())
      return false;

    // Only writers change the document and they hold m_writeMutex, so copying
    // needs no other lock; readers go on reading the current document.
    XmlDocumentPtr next = m_prefs->copy();
    XmlNodePtr root = next->getRoot();
    if (value)
      root->setAttribute(key, *value);
    else
      root->clearAttribute(key);

    if (!SafelyWriteFile(m_path, next->toString()))
    {
      Log::Out(LOG_LEVEL_ERROR, "Preferences: could not save %s to %s; the change is dropped", key.c_str(),
               m_path.c_str());
      return false;
    }

    std::unique_lock<std::shared_mutex> documentLock(m_documentMutex);
    m_prefs.swap(next);
    m_prefNode = root;
  }

  // Outside the locks: a sink may read or write preferences itself.
  notifyObservers(key);
  return true;
}

bool LinuxPreferences::keepCopyOfUnreadableFile()
{
  if (!m_keepUnreadableFile)
    return true;

  const fs::path source(m_path);
  const fs::path copy(m_path + ".bad");
  boost::system::error_code ec;
  const fs::file_status linkStatus = fs::symlink_status(source, ec);
  const fs::file_status status = fs::status(source, ec);
  ec.clear();

  if (linkStatus.type() == fs::file_not_found)
  {
    // Gone since it was read: nothing left to keep.
  }
  else if (fs::is_symlink(linkStatus) && !fs::exists(status))
  {
    fs::remove(copy, ec);
    ec.clear();
    fs::copy_symlink(source, copy, ec);
  }
  else if (fs::is_regular_file(status))
  {
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
  }
  else
  {
    // A folder or other non-file: the rename of a write cannot replace it,
    // so it is never lost.
    return true;
  }

  if (ec)
  {
    Log::Out(LOG_LEVEL_ERROR, "Preferences: could not keep a copy of the unreadable %s as %s (%s); not replacing it",
             m_path.c_str(), copy.string().c_str(), ec.message().c_str());
    return false;
  }
  if (linkStatus.type() != fs::file_not_found)
    Log::Out(LOG_LEVEL_WARNING, "Preferences: %s could not be read; its old content is kept as %s", m_path.c_str(),
             copy.string().c_str());
  m_keepUnreadableFile = false;
  return true;
}
