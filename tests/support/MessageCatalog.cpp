/*
 * Writes a gettext catalogue for a test and returns a locale that reads it. MakeTranslatedLocale()
 * has MoFile() lay out the bytes, stores them as folder/language/LC_MESSAGES/domain.mo, where
 * Boost.Locale looks, and then generates the locale. The file must be closed before the generator
 * opens it.
 */
#include "tests/support/MessageCatalog.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/locale/generator.hpp>

namespace zarn_test
{
namespace
{
// Low byte first: 0x950412de goes out as de 12 04 95.
void PutWord(std::string& out, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The binary .mo layout: a header, the table of ids, the table of
// translations (each entry a length and an offset), then the strings, each
// with its terminating NUL. Ids sorted byte-wise, as readers search them.
std::string MoFile(std::map<std::string, std::string> entries)
{
  // The empty id carries the catalogue's own header, which names the charset. It replaces such an
  // entry from the caller and sorts first.
  entries[""] = "Content-Type: text/plain; charset=UTF-8\n";
  const uint32_t count = static_cast<uint32_t>(entries.size());
  // Seven header words are 28 bytes. One translation plus the header entry makes count 2, so
  // textTable is 44 and the strings start at 60.
  const uint32_t idTable = 28;
  const uint32_t textTable = idTable + 8 * count;
  uint32_t offset = textTable + 8 * count;

  std::string header, ids, texts, strings;
  PutWord(header, 0x950412de);
  PutWord(header, 0);
  PutWord(header, count);
  PutWord(header, idTable);
  PutWord(header, textTable);
  PutWord(header, 0); // no hash table
  PutWord(header, offset);
  for (const auto& entry : entries)
  {
    // The stored length leaves out the NUL, while offset steps over it.
    PutWord(ids, static_cast<uint32_t>(entry.first.size()));
    PutWord(ids, offset);
    strings += entry.first;
    strings.push_back('\0');
    offset += static_cast<uint32_t>(entry.first.size()) + 1;
  }
  for (const auto& entry : entries)
  {
    PutWord(texts, static_cast<uint32_t>(entry.second.size()));
    PutWord(texts, offset);
    strings += entry.second;
    strings.push_back('\0');
    offset += static_cast<uint32_t>(entry.second.size()) + 1;
  }
  return header + ids + texts + strings;
}
} // namespace

std::locale MakeTranslatedLocale(const std::string& folder, const std::string& language,
                                 const std::map<std::string, std::string>& translations, const std::string& domain)
{
  const boost::filesystem::path dir = boost::filesystem::path(folder) / language / "LC_MESSAGES";
  boost::filesystem::create_directories(dir);
  std::ofstream out((dir / (domain + ".mo")).string(), std::ios::binary);
  out << MoFile(translations);
  if (!out)
    throw std::runtime_error("cannot write the message catalogue in " + dir.string());
  out.close();

  boost::locale::generator generator;
  generator.add_messages_path(folder);
  generator.add_messages_domain(domain);
  return generator(language + ".UTF-8");
}
} // namespace zarn_test
