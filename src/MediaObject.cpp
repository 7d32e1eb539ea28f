/*
 * Builds the base record from a database row, turns file addresses into local paths and rounds
 * bitrates. The artwork and theme addresses are kept as named attributes, not as fields, so a
 * setter and its getter meet through the attribute name and must spell it alike.
 */
#include "MediaObject.h"

#include <cmath>

#include <sqlite3.h>

#include "Log.h"
#include "UnicodeUtils.h"

MediaObject::MediaObject() = default;

MediaObject::MediaObject(const std::string& location) : location(location)
{
}

MediaObject::~MediaObject() = default;

std::string MediaObject::className() const
{
  return "MediaObject";
}

std::unique_ptr<MediaObject> MediaObject::create(sqlite3_stmt* statement) const
{
  const unsigned char* text = statement ? sqlite3_column_text(statement, 0) : nullptr;
  if (!text)
    return std::make_unique<MediaObject>();
  // The byte count is asked for after the text, so that it measures the UTF-8 form just fetched;
  // passing it on also keeps text that contains a zero byte whole.
  const int length = sqlite3_column_bytes(statement, 0);
  return std::make_unique<MediaObject>(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

std::string MediaObject::UrlToFile(const std::string& url)
{
  const std::string scheme = "file://";
  std::string path;
  if (url.compare(0, scheme.size(), scheme) == 0)
  {
    std::string_view rest(url);
    rest.remove_prefix(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0)
      rest.remove_prefix(9);
    // A broken escape would name another file than the one meant.
    if (UrlDecode(rest, path, false))
      return path;
  }
  Log::Out(LOG_LEVEL_ERROR, "UrlToFile: invalid url %s", url.c_str());
  return std::string();
}

std::string MediaObject::getLabel() const
{
  return label;
}

void MediaObject::setArt(const std::string& url)
{
  setAttribute("art", url);
}

void MediaObject::setThumb(const std::string& url)
{
  std::string encoded;
  encoded.reserve(url.size());
  for (char c : url)
  {
    if (c == ' ')
      encoded += "%20";
    else
      encoded += c;
  }
  setAttribute("thumb", encoded);
}

void MediaObject::setTheme(const std::string& url)
{
  setAttribute("theme", url);
}

void MediaObject::setComposite(const std::string& url)
{
  setAttribute("composite", url);
}

std::string MediaObject::getArt() const
{
  return getAttribute("art");
}

std::string MediaObject::getThumb() const
{
  return getAttribute("thumb");
}

std::string MediaObject::getTheme() const
{
  return getAttribute("theme");
}

std::string MediaObject::getComposite() const
{
  return getAttribute("composite");
}

int MediaObject::SerializeBitrate(int64_t bitrate)
{
  // The division is done in floating point because integer division would drop the half before it
  // could be rounded: 1500 gives 1.5 and so 2, while 1499 gives 1.
  return static_cast<int>(std::lround(static_cast<double>(bitrate) / 1000.0));
}
