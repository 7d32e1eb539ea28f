#include "Library/Scanner/Scanner.h"

#include <stdexcept>

#include "Library/Media/MediaItem.h"
#include "Library/Scanner/NativePhotoScanner.h"
#include "Library/Scanner/PythonScanner.h"
#include "UnicodeUtils.h"

Scanner::Scanner(const std::string& scannerName, const std::string& languageCode)
  : scanner(scannerName), language(languageCode), m_isCancelled(false)
{
}

void Scanner::offerFolderAhead(const LibrarySectionPtr&, const SectionLocationPtr&, const boost::filesystem::path&,
                               std::shared_ptr<const WalkAhead>)
{
  // Nothing is prepared ahead unless a scanner has a use for it.
}

bool Scanner::leftOutAsMedia(const std::string&) const
{
  // A scanner that tells of nothing it leaves out files all it keeps.
  return false;
}

void Scanner::cancelScan()
{
  m_isCancelled = true;
}

bool Scanner::isCancelled() const
{
  return m_isCancelled;
}

std::string Scanner::HintsToQueryString(const std::map<std::string, std::string>& hints)
{
  std::string query;
  for (const auto& hint : hints)
  {
    // The type is stored on the item itself and the offset in its own column.
    // Whether only the folders named a track serves its filing alone: stored,
    // it would change the hints of every such track filed before it existed.
    if (hint.first == "type" || hint.first == "display_offset" || hint.first == "named_by_folders")
      continue;
    if (!query.empty())
      query += '&';
    query += hint.first;
    query += '=';
    query += UrlEncode(hint.second);
  }
  return query;
}

void Scanner::ApplyHintsToMediaItem(const MediaItemPtr& mediaItem, const std::map<std::string, std::string>& hintDict)
{
  mediaItem->hints = HintsToQueryString(hintDict);
  auto offset = hintDict.find("display_offset");
  if (offset == hintDict.end())
    return;
  int value = 0;
  if (!safe_lexical_cast(offset->second, value))
    throw std::invalid_argument("display_offset is not an integer: '" + offset->second + "'");
  mediaItem->displayOffset = value;
}

ScannerPtr Scanner::Create(const std::string& scannerName, const std::string& languageCode)
{
  if (scannerName == "Zarn Photo Scanner")
    return std::make_shared<NativePhotoScanner>(scannerName, languageCode);
  return std::make_shared<PythonScanner>(scannerName, languageCode);
}
