#pragma once
// The preference store of this platform and the process-wide registry object:
// every stored value is an attribute of the root element of Preferences.xml in
// the application-support folder. The file is read once, when the store is
// made; reads never touch the disk. A set or clear rewrites the whole file
// through a temporary file and a rename, then raises the preference event.
//
// Thread safety: reads share a lock on the in-memory document; writes are
// serialised, build the new document as a copy, and swap it in only once the
// file holds it, so a reader never sees a value that is not on disk.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "Preferences.h"
#include "XmlUtils.h"

class LinuxPreferences : public Preferences
{
public:
  // The store, made on the first call of the process (concurrent first calls wait).
  static std::shared_ptr<LinuxPreferences> Get();
  // Whether the calling thread is inside the store's construction right now.
  static bool IsBeingCreatedOnThisThread();
  // Whether the store has been made (by any thread); takes no lock.
  static bool IsMade();

  // The preference file when it existed but could not be read when the
  // store was made (the values are then the defaults), else "".
  const std::string& unreadableFile() const { return m_unreadableFile; }
  // The name of the file's root element when it is not "Preferences" (the
  // values are still read from its attributes), else "".
  const std::string& foreignRoot() const { return m_foreignRoot; }
  // The preference file's path.
  const std::string& path() const { return m_path; }

  ~LinuxPreferences() override;

  bool getBoolValueWithDefault(const std::string& key, bool defaultValue) const override;
  std::string getStringValueWithDefault(const std::string& key, const std::string& defaultValue) const override;
  int getIntValueWithDefault(const std::string& key, int defaultValue) const override;
  double getDoubleValueWithDefault(const std::string& key, double defaultValue) const override;

  // Each returns false, and changes nothing, when the file could not be written.
  bool setStringValue(const std::string& key, const std::string& value) override;
  bool setBoolValue(const std::string& key, bool value) override;
  bool setIntValue(const std::string& key, int value) override;
  bool setDoubleValue(const std::string& key, double value) override;
  bool clearValue(const std::string& key) override;

private:
  LinuxPreferences();

  static void CreateSingleton();
  static std::shared_ptr<LinuxPreferences>& GetSingletonPointerRef();

  bool setXmlPref(const std::string& key, const std::string& value);
  bool clearXmlPref(const std::string& key);
  // Writes the document with the key set to *value (or removed, for null).
  bool storeChange(const std::string& key, const std::string* value);
  bool readStoredText(const std::string& key, std::string& text) const;
  bool keepCopyOfUnreadableFile();

  XmlDocumentPtr m_prefs;
  XmlNodePtr m_prefNode;
  std::string m_path;

  // Guards m_prefs and m_prefNode: shared by reads, exclusive for the swap.
  mutable std::shared_mutex m_documentMutex;
  // Serialises writes from the copy of the document to the swap.
  std::mutex m_writeMutex;
  // The file at m_path existed but could not be read or parsed: its content is
  // kept beside it before the first write replaces it.
  bool m_keepUnreadableFile = false;
  std::string m_unreadableFile;
  std::string m_foreignRoot;
};
