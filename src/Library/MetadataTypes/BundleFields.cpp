/*
 * Copies values from a bundle document's XML elements into one metadata item and tells the caller
 * whether each step changed it. A loader gets the document from Open, wraps the item in a
 * BundleFields, passes it elements one by one, and then has the images chosen. Setters that take a
 * lock name leave the field alone when it is locked or already equal, so loading the same document
 * twice reports no change for them. Nothing here calls save on the item; that is left to the
 * caller.
 */
#include "Library/MetadataTypes/BundleFields.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MediaElement.h"
#include "Log.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;

namespace
{
constexpr double kDecimalTolerance = 0.00001;
} // namespace

std::unique_ptr<XmlDocument> BundleFields::Open(const std::string& path)
{
  // With an error code the size query does not throw: a file whose size cannot be read skips the
  // limit and is left to the parser.
  boost::system::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kMaxDocumentBytes)
    throw std::runtime_error("Bundle document " + path + " holds " + std::to_string(size) +
                             " bytes, more than the " + std::to_string(kMaxDocumentBytes) + " a bundle document may");
  try
  {
    return std::make_unique<XmlDocument>(path, true);
  }
  catch (const std::runtime_error& e)
  {
    // Rethrown as a plain runtime_error so that the message names the document; a more derived
    // type is lost here.
    throw std::runtime_error(std::string(e.what()) + " (" + path + ")");
  }
}

// An empty element clears an unlocked field, unlike the number and date setters, which ignore one.
bool BundleFields::text(const XmlNode& element, std::string& field, const char* lockName)
{
  const std::string value = element.value();
  if (value == field || locked(lockName))
    return false;
  field = value;
  return true;
}

bool BundleFields::composedText(const XmlNode& element, std::string& field, const char* lockName)
{
  // Compared in the same form as it is stored, otherwise a decomposed spelling would count as a
  // change on every load.
  const std::string value = precompose(element.value());
  if (value == field || locked(lockName))
    return false;
  field = value;
  return true;
}

bool BundleFields::integer(const XmlNode& element, int& field, const char* lockName, const char* logName)
{
  int parsed = 0;
  if (!number(element, parsed, lockName, logName, "integer"))
    return false;
  if (parsed == field)
    return false;
  field = parsed;
  return true;
}

bool BundleFields::decimal(const XmlNode& element, double& field, const char* lockName, const char* logName)
{
  // Single precision, as the agents write it; widened for the field.
  float parsed = 0;
  if (!number(element, parsed, lockName, logName, "float"))
    return false;
  // A stored 7.1 and the float read from "7.1" differ by about 0.0000001, so an exact comparison
  // would report a change each time.
  if (std::fabs(static_cast<double>(parsed) - field) <= kDecimalTolerance)
    return false;
  field = parsed;
  return true;
}

// False means empty, locked or unreadable, and callers must then ignore parsed, which may already
// hold a rejected value. The whole text must convert: "7.5" read as an integer is logged and
// refused.
template <class T>
bool BundleFields::number(const XmlNode& element, T& parsed, const char* lockName, const char* logName,
                          const char* kind)
{
  const std::string value = element.value();
  if (value.empty() || locked(lockName))
    return false;
  try
  {
    parsed = boost::lexical_cast<T>(value);
    // The cast accepts "nan" and "inf"; a stored NaN would never compare equal again.
    if (!std::isfinite(static_cast<double>(parsed)))
      throw std::range_error("not a finite number");
    return true;
  }
  catch (const std::exception&)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception thrown setting %s attribute '%s' from value '%s'", kind, logName,
             value.c_str());
    return false;
  }
}

bool BundleFields::date(const XmlNode& element, std::tm& field, const char* lockName)
{
  const std::tm parsed = MetadataItem::ParseDate(element.value(), false);
  if (parsed.tm_year == 0 || SameDate(parsed, field) || locked(lockName))
    return false;
  field = parsed;
  return true;
}

// Reads the date from the item, not from an element, so call it after date(). A tm_year of 124
// gives 2024.
bool BundleFields::yearFromDate()
{
  const std::tm& date = m_item.originallyAvailableAt;
  if (date.tm_year == 0)
    return false;
  const int dateYear = date.tm_year + 1900;
  if (m_item.year == dateYear || locked("year"))
    return false;
  m_item.year = dateYear;
  return true;
}

bool BundleFields::keepSortTitle()
{
  if (m_item.extraDataMap.getWithDefault("pv", "titleSortSaved", 0) == 1)
    return false;
  m_item.extraDataMap.set("pv", "titleSortSaved", 1);
  return true;
}

bool BundleFields::extraText(const XmlNode& element, const char* key)
{
  const std::string value = element.value();
  if (value.empty())
  {
    m_item.extraDataMap.del("at", key);
    return true;
  }
  // A missing key reads as empty, and value is not empty here, so a new key is always stored.
  if (m_item.extraDataMap.getWithDefault("at", key, std::string()) == value)
    return false;
  m_item.extraDataMap.set("at", key, value);
  return true;
}

bool BundleFields::chooseImages(const Database& db, const Images& images)
{
  bool changed = false;
  std::vector<MediaElementPtr> candidates;
  if (images.thumb)
  {
    m_item.posters(db, candidates);
    changed |= m_item.setGraphic(db, candidates, MetadataItem::GRAPHIC_THUMB, m_item.userThumbUrl);
  }
  if (images.banner)
  {
    m_item.banners(db, candidates);
    changed |= m_item.setGraphic(db, candidates, MetadataItem::GRAPHIC_BANNER, m_item.userBannerUrl);
  }
  if (images.art)
  {
    m_item.arts(db, candidates);
    changed |= m_item.setGraphic(db, candidates, MetadataItem::GRAPHIC_ART, m_item.userArtUrl);
  }
  if (images.theme)
  {
    m_item.themes(db, candidates);
    changed |= m_item.setGraphic(db, candidates, MetadataItem::MUSIC_THEME, m_item.userMusicUrl);
  }
  return changed;
}

// Leaves out the weekday, day of year and daylight saving fields, which may differ with how each
// tm was filled.
bool BundleFields::SameDate(const std::tm& a, const std::tm& b)
{
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}
