// User fields and locked fields: the "name=value&name=value" text of the
// user_fields column, decoded on first use and encoded again before a save
// when something changed. The format has no escaping: names and values never
// hold "&" or "=".

#include <set>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "Library/MetadataItem/MetadataFieldDictionary.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
const char* const kLockedFields = "lockedFields";

std::vector<std::string> SplitAll(const std::string& text, char separator)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;)
  {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}
} // namespace

void MetadataItem::decodeUserFields()
{
  m_userParameters.clear();
  m_lockedFieldMap.clear();
  if (userFields.empty())
    return;

  for (const std::string& piece : SplitAll(userFields, '&'))
  {
    std::vector<std::string> pair = SplitAll(piece, '=');
    if (pair.size() == 2)
      m_userParameters[pair[0]] = pair[1];
  }

  auto locked = m_userParameters.find(kLockedFields);
  if (locked == m_userParameters.end())
    return;
  for (const std::string& part : SplitAll(locked->second, '|'))
  {
    if (part.empty())
      continue;
    int field = 0;
    if (safe_lexical_cast(part, field))
    {
      m_lockedFieldMap[static_cast<MetadataField>(field)] = true;
    }
    else
    {
      // One damaged entry must not make the item unloadable: the other locks
      // still hold, and the next encoding drops the bad part.
      Log::Out(LOG_LEVEL_WARNING, "Skipping locked field '%s' of metadata item %d: not a field number.", part.c_str(),
               id);
    }
  }
}

std::string MetadataItem::encodeUserFields()
{
  std::string lockedList;
  for (const auto& entry : m_lockedFieldMap)
  {
    if (!entry.second)
      continue;
    if (!lockedList.empty())
      lockedList += '|';
    lockedList += std::to_string(static_cast<int>(entry.first));
  }
  m_userParameters[kLockedFields] = lockedList;

  std::string text;
  for (const auto& entry : m_userParameters)
  {
    if (!text.empty())
      text += '&';
    text += entry.first + "=" + entry.second;
  }
  return text;
}

void MetadataItem::decodeFieldsIfNeeded()
{
  if (m_parameterState != UNINITIALIZED)
    return;
  decodeUserFields();
  m_parameterState = CLEAN;
}

bool MetadataItem::isFieldLocked(MetadataField field)
{
  decodeFieldsIfNeeded();
  return m_lockedFieldMap.count(field) > 0;
}

bool MetadataItem::isFieldLocked(const std::string& strField)
{
  CreateMappings();
  auto found = g_paramDict.right.find(strField);
  if (found == g_paramDict.right.end())
  {
    Log::Out(LOG_LEVEL_WARNING, "Asking if field is locked for unknown field '%s'.", strField.c_str());
    return false;
  }
  return isFieldLocked(found->second);
}

void MetadataItem::setFieldLocked(MetadataField field, bool locked)
{
  decodeFieldsIfNeeded();
  if (locked)
    m_lockedFieldMap[field] = true;
  else
    m_lockedFieldMap.erase(field);
  m_parameterState = DIRTY;
}

void MetadataItem::reconnectPreferences(const Database& db)
{
  if (metadataType != METADATA_SHOW && metadataType != METADATA_ARTIST)
    return;
  // Settings follow the GUID, so an item made anew for a GUID gets the
  // preferences that account 1 gave it before.
  MetadataItemSettingPtr setting = MetadataItemSetting::FindByGuid(db, 1, guid);
  if (!setting)
    return;
  extraDataMap.replaceNamespaceWith(setting->extraDataMap, "pr");
}

std::set<int> ParseLockedFields(const std::string& userFieldValue)
{
  std::set<int> fields;
  static const boost::regex kLockedValue("lockedFields=([^&]*)", boost::regex::perl);
  static const boost::regex kRun("[^|]+", boost::regex::perl);
  boost::smatch match;
  if (!boost::regex_search(userFieldValue, match, kLockedValue))
    return fields;
  const std::string value = match[1].str();
  for (boost::sregex_iterator it(value.begin(), value.end(), kRun), end; it != end; ++it)
  {
    int field = 0;
    if (safe_lexical_cast(it->str(), field))
      fields.insert(field);
  }
  return fields;
}
