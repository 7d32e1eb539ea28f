/*
 * Sorts a photo section's files into photos and clips by extension: the base scanner's filter asks
 * isValidExtension which files to keep, and its scanDirectory calls computeHints on those that
 * remain.
 */
#include "Library/Scanner/NativePhotoScanner.h"

#include <boost/filesystem/path.hpp>

#include "PathUtils.h"
#include "UnicodeUtils.h"

NativePhotoScanner::NativePhotoScanner(const std::string& scannerName, const std::string& languageCode)
  : NativeScanner(scannerName, languageCode)
{
}

bool NativePhotoScanner::isValidExtension(const std::string& ext)
{
  return IsValidPhotoExtension(ext) || IsValidVideoExtension(ext);
}

int NativePhotoScanner::computeHints(const std::string& file, std::map<std::string, std::string>& hints)
{
  hints["name"] = boost::filesystem::path(file).stem().string();
  const std::string ext = toLower(PathExtension(file));
  // PathExtension keeps the leading dot, so ".JPG" is lowered and looked up as "jpg".
  if (ext.size() > 1 && IsValidPhotoExtension(ext.substr(1)))
  {
    hints["type"] = "Photo";
    return 13;
  }
  hints["type"] = "Clip";
  return 12;
}
