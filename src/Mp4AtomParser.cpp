/*
 * Walks the nested atoms of an MP4 file to find one by a slash-separated address and to read key
 * and value metadata. Create opens the file and resolves the address: the root atom is read whole
 * into memory, and its descendants are then found by moving current within that buffer. The seek
 * methods that return parsers start a new one from a copy of current and share the file
 * descriptor, so the parser that was asked stays where it is. Sizes come from the file, so
 * readAtomHeader checks each one before an offset advances by it.
 */
#include "Mp4AtomParser.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <unordered_map>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "CommonFiles.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
uint32_t ReadBE32(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Compares without regard to ASCII case. A type that contains a zero byte counts as ending there,
// so it can match only a name of that shorter length.
bool TypeIs(const char* type, const std::string& name)
{
  const std::size_t length = strnlen(type, 4);
  if (length != name.size())
    return false;
  for (std::size_t i = 0; i < length; ++i)
    if (AsciiToLower(type[i]) != AsciiToLower(name[i]))
      return false;
  return true;
}

// Text of at most length bytes, cut at the first zero byte.
std::string CutAtZero(const uint8_t* p, std::size_t length)
{
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, length));
}

// Reaching the end of the file is not a failure: the result is true with got below count. Callers
// that need all the bytes must compare got themselves.
bool ReadFully(int fd, uint8_t* buffer, std::size_t count, std::size_t& got)
{
  got = 0;
  while (got < count)
  {
    ssize_t n = read(fd, buffer + got, count - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}
} // namespace

// Reads the bytes in memory order, so the result is right whatever the machine's byte order: 00 00
// 00 01 00 00 00 02 gives 0x100000002.
uint64_t ntohll(uint64_t value)
{
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  return (uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4);
}

AutoCloseFd::~AutoCloseFd()
{
  if (m_fd > 0)
    close(m_fd);
}

// Checks one header and fills in size, type and width. cbHeader is how many bytes can be read at
// header, and remaining is what the enclosing file or atom has left, counted from the start of
// this header. On failure atom is untouched; on success the caller still has to set offset and
// data.
bool Mp4AtomParser::readAtomHeader(const uint8_t* header, uint64_t cbHeader, uint64_t remaining, Mp4Atom& atom)
{
  if (cbHeader < 8)
  {
    Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Invalid atom header size: %llu", 0ULL);
    return false;
  }
  uint64_t size = ReadBE32(header);
  if (size == 0 || size > remaining)
  {
    Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Invalid atom header size: %llu", static_cast<unsigned long long>(size));
    return false;
  }

  // The fifth byte stays zero so that the type can be logged as a string.
  char type[5] = {0, 0, 0, 0, 0};
  memcpy(type, header + 4, 4);
  const bool isMdat = TypeIs(type, "mdat");
  if (size > MAX_ATOM_SIZE && !isMdat)
  {
    Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Atom %s is too large: %llu", type, static_cast<unsigned long long>(size));
    return false;
  }

  bool wide = false;
  // A 32-bit size of 1 announces a 64-bit size right after the type. With fewer than 16 bytes at
  // hand the size stays 1 and is refused by the minimum check below.
  if (size == 1 && cbHeader >= 16)
  {
    uint64_t raw;
    memcpy(&raw, header + 8, sizeof(raw));
    size = ntohll(raw);
    wide = true;
    // The wide form is no way around the limit: only media data may be that large.
    if (size > MAX_ATOM_SIZE && !isMdat)
    {
      Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Atom %s is too large: %llu", type,
               static_cast<unsigned long long>(size));
      return false;
    }
  }

  // An atom cannot be smaller than its own header. This minimum also makes the loops that add the
  // size to an offset advance by at least 8 bytes a turn, so they end.
  if (size < (wide ? 16u : 8u) || size > remaining)
  {
    Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Invalid atom header size: %llu", static_cast<unsigned long long>(size));
    return false;
  }

  atom.size = size;
  atom.has64BitOffsets = wide;
  memcpy(atom.type, type, sizeof(type));
  return true;
}

Mp4AtomParserPtr Mp4AtomParser::Create(const std::string& file, const std::string& atomAddress)
{
  // A new parser has no current atom to search below, so the address has to start at the root of
  // the file.
  if (atomAddress.empty() || atomAddress[0] != '/')
    return Mp4AtomParserPtr();
  Mp4AtomParserPtr parser = std::make_shared<Mp4AtomParser>(Private());
  if (!parser->initialize(file, atomAddress))
    return Mp4AtomParserPtr();
  return parser;
}

bool Mp4AtomParser::initialize(const std::string& file, const std::string& atomAddress)
{
  int fd = OpenFile(pathify(file), O_RDONLY);
  if (fd == -1)
  {
    Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Couldn't open %s for MP4 atom parsing (%d)", file.c_str(), errno);
    return false;
  }
  // The descriptor is shared by the parsers derived from this one and is released with the last of
  // them.
  m_fd = std::make_shared<AutoCloseFd>(fd);
  return resolve(atomAddress);
}

// current.data points into the buffer of the parser that read the root atom, so that buffer must
// outlive this parser's use of it. An address with a leading slash works here too: the new parser
// has no buffer yet and reads a root atom through the shared descriptor.
bool Mp4AtomParser::initialize(const Mp4AtomParserPtr& parent, const std::string& atomAddress)
{
  m_fd = parent->m_fd;
  m_parent = parent;
  current = parent->current;
  return resolve(atomAddress);
}

bool Mp4AtomParser::initialize(const Mp4AtomParserPtr& parent, const Mp4Atom& atom)
{
  m_fd = parent->m_fd;
  m_parent = parent;
  current = atom;
  return true;
}

bool Mp4AtomParser::initialize(const Mp4AtomParserPtr& parent, uint32_t childType)
{
  m_fd = parent->m_fd;
  m_parent = parent;
  current = parent->current;
  return seekChildAtom(childType);
}

// Each step moves current one level down, so a failure midway leaves it at the last atom found;
// Create and seekAtom drop the parser in that case.
bool Mp4AtomParser::resolve(const std::string& atomAddress)
{
  if (atomAddress.empty())
    return false;
  std::vector<std::string> pieces;
  boost::split(pieces, atomAddress, boost::is_any_of("/"), boost::token_compress_on);

  // "/moov/trak" splits into "", "moov" and "trak": the empty first piece sends "moov" to the root
  // search, and "trak" is then sought among its children. "udta/meta" has no empty piece and
  // starts below current. A trailing slash leaves an empty last piece and fails.
  for (std::size_t i = 0; i < pieces.size(); ++i)
  {
    if (!pieces[i].empty())
    {
      if (!seekChildAtom(pieces[i]))
        return false;
    }
    else if (i == 0 && i + 1 < pieces.size())
    {
      if (!seekRootAtom(pieces[++i]))
        return false;
    }
    else
    {
      return false;
    }
  }
  return true;
}

bool Mp4AtomParser::seekRootAtom(const std::string& name)
{
  // A parser reads a root atom once at most, since replacing the buffer would leave the data
  // pointers of parsers derived from it dangling.
  assert(!m_buffer);
  if (m_buffer || !m_fd || m_fd->get() == -1)
    return false;
  const int fd = m_fd->get();

  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Couldn't read file size while parsing MP4 atoms (%d)", errno);
    return false;
  }
  const uint64_t fileSize = static_cast<uint64_t>(end);

  uint64_t offset = 0;
  while (offset + 8 < fileSize)
  {
    // Seeking to an absolute offset makes the position left by the previous header read
    // irrelevant. Skipped atoms are passed by their size, without reading their bodies.
    if (Seek(fd, static_cast<int64_t>(offset), SEEK_SET) < 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Couldn't seek while reading atoms (%d)", errno);
      return false;
    }
    uint8_t header[16];
    std::size_t got = 0;
    if (!ReadFully(fd, header, sizeof(header), got) || got < 8)
    {
      Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Couldn't read atom header (%d)", errno);
      return false;
    }

    Mp4Atom atom;
    if (!readAtomHeader(header, got, fileSize - offset, atom))
      return false;
    atom.offset = offset;

    if (!TypeIs(atom.type, name))
    {
      Log::Out(LOG_LEVEL_DEBUG, "Mp4AtomParser: Skipping %s atom of size %llu at offset %lld", atom.type,
               static_cast<unsigned long long>(atom.size), static_cast<long long>(offset));
      offset += atom.size;
      continue;
    }

    Log::Out(LOG_LEVEL_DEBUG, "Mp4AtomParser: Found %s atom of size %llu at offset %lld", atom.type,
             static_cast<unsigned long long>(atom.size), static_cast<long long>(offset));
    // The size was checked against the bytes left in the file and the atom
    // limit, so the allocation is bounded by what the file really holds.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[atom.size]);
    // The header read may already hold part of the body, or bytes of the next atom. For an atom of
    // 100 bytes, 16 are copied and 84 read; for one of 8 bytes, 8 are copied and none read.
    const std::size_t copied = static_cast<std::size_t>(std::min<uint64_t>(got, atom.size));
    std::size_t rest = 0;
    bool ok = buffer != nullptr;
    if (ok)
    {
      memcpy(buffer.get(), header, copied);
      ok = ReadFully(fd, buffer.get() + copied, atom.size - copied, rest) && rest == atom.size - copied;
    }
    if (!ok)
    {
      Log::Out(LOG_LEVEL_ERROR, "Mp4AtomParser: Couldn't read atom body of size %llu (%d)",
               static_cast<unsigned long long>(atom.size), errno);
      return false;
    }
    m_buffer = std::move(buffer);
    atom.data = m_buffer.get();
    current = atom;
    return true;
  }

  Log::Out(LOG_LEVEL_WARNING, "Mp4AtomParser: Unable to find %s atom in file", name.c_str());
  return false;
}

uint64_t Mp4AtomParser::childrenOffset() const
{
  uint64_t offset = current.headerSize();
  // An ISO "meta" is a full box: four bytes of version and flags come before
  // its children. A QuickTime "meta" starts with a child, whose size is never 0.
  if (TypeIs(current.type, "meta") && current.size >= offset + 4 && ReadBE32(current.data + offset) == 0)
    offset += 4;
  return offset;
}

// Calls visit for the children in file order until it returns true. The result is false only when
// a child's header is invalid, so true does not tell whether a visitor stopped the walk;
// seekChildWhere keeps a flag of its own for that.
bool Mp4AtomParser::forEachChild(const std::function<bool(const Mp4Atom&)>& visit) const
{
  for (uint64_t offset = childrenOffset(); offset + 8 < current.size;)
  {
    Mp4Atom child;
    if (!readAtomHeader(current.data + offset, current.size - offset, current.size - offset, child))
      return false;
    child.offset = current.offset + offset;
    child.data = current.data + offset;
    if (visit(child))
      return true;
    offset += child.size;
  }
  return true;
}

bool Mp4AtomParser::seekChildWhere(const std::function<bool(const Mp4Atom&)>& matches)
{
  assert(current.data);
  if (!current.data)
    return false;
  Mp4Atom found;
  bool seen = false;
  forEachChild([&](const Mp4Atom& child) {
    if (!matches(child))
      return false;
    found = child;
    seen = true;
    return true;
  });
  // current changes only after a match, so a failed search leaves the parser usable where it was.
  if (seen)
    current = found;
  return seen;
}

bool Mp4AtomParser::seekChildAtom(const std::string& name)
{
  return seekChildWhere([&](const Mp4Atom& child) {
    if (!TypeIs(child.type, name))
      return false;
    Log::Out(LOG_LEVEL_DEBUG, "Mp4AtomParser: Found %s atom of size %llu at offset %llu", name.c_str(),
             static_cast<unsigned long long>(child.size), static_cast<unsigned long long>(child.offset));
    return true;
  });
}

bool Mp4AtomParser::seekChildAtom(uint32_t type)
{
  // The exact four bytes, unlike a name, which matches in any case.
  return seekChildWhere([&](const Mp4Atom& child) {
    // The bytes are compared as they lie in memory, so the integer must hold the characters in
    // that order: on a little-endian machine "moov" is 0x766f6f6d.
    if (memcmp(child.type, &type, 4) != 0)
      return false;
    Log::Out(LOG_LEVEL_DEBUG, "Mp4AtomParser: Found 0x%x atom of size %llu at offset %llu", type,
             static_cast<unsigned long long>(child.size), static_cast<unsigned long long>(child.offset));
    return true;
  });
}

// shared_from_this needs an object already owned by a shared pointer, which is why parsers are
// made with make_shared throughout.
Mp4AtomParserPtr Mp4AtomParser::seekAtom(const std::string& atomAddress)
{
  Mp4AtomParserPtr parser = std::make_shared<Mp4AtomParser>(Private());
  if (!parser->initialize(shared_from_this(), atomAddress))
    return Mp4AtomParserPtr();
  return parser;
}

Mp4AtomParserPtr Mp4AtomParser::seekImmediateChildAtom(uint32_t atomType)
{
  Mp4AtomParserPtr parser = std::make_shared<Mp4AtomParser>(Private());
  if (!parser->initialize(shared_from_this(), atomType))
    return Mp4AtomParserPtr();
  return parser;
}

// Appends a parser for each matching child. No match still gives true; an invalid child header
// gives false, with the matches found before it left in atoms.
bool Mp4AtomParser::seekAtoms(const std::string& atomType, std::vector<Mp4AtomParserPtr>& atoms)
{
  if (!current.data)
    return false;
  return forEachChild([&](const Mp4Atom& child) {
    if (TypeIs(child.type, atomType))
    {
      Log::Out(LOG_LEVEL_DEBUG, "Mp4AtomParser: Found %s atom of size %llu at offset %llu", atomType.c_str(),
               static_cast<unsigned long long>(child.size), static_cast<unsigned long long>(child.offset));
      Mp4AtomParserPtr parser = std::make_shared<Mp4AtomParser>(Private());
      parser->initialize(shared_from_this(), child);
      atoms.push_back(parser);
    }
    return false;
  });
}

// Joins two lists by number: "keys" gives the names, "ilst" the values, and an item refers to its
// key by a position counted from 1. A false result can come after some values have been stored,
// because the map is filled key by key.
bool Mp4AtomParser::readMetadata(std::map<std::string, std::string>& values)
{
  // QuickTime writers put "meta" right below the atom, ISO writers inside "udta".
  Mp4AtomParserPtr meta = seekAtom("meta");
  if (!meta)
    meta = seekAtom("udta/meta");
  if (!meta)
    return false;
  Mp4AtomParserPtr keys = meta->seekAtom("keys");
  Mp4AtomParserPtr ilst = meta->seekAtom("ilst");
  if (!keys || !ilst)
    return false;

  // Key entries: a 4-byte size (the whole entry), a 4-byte namespace, the name.
  const Mp4Atom& k = keys->current;
  // Four bytes of version and flags follow the header, then the entry count. With an 8-byte header
  // the count is at 12 and the first entry at 16.
  uint64_t position = k.headerSize() + 4;
  // The first test has to come first: the sizes are unsigned, and the subtraction would wrap if
  // position were past the end.
  if (position > k.size || k.size - position < 4)
    return false;
  const uint32_t declared = ReadBE32(k.data + position);
  position += 4;
  std::vector<std::string> keyTexts;
  // The count is the file's own claim, so nothing is allocated by it; a count larger than the
  // entries present ends in the bounds checks below.
  for (uint32_t i = 0; i < declared; ++i)
  {
    if (k.size - position < 4)
      return false;
    const uint32_t keySize = ReadBE32(k.data + position);
    // At least 8 keeps the name length from wrapping below zero, and the upper bound keeps the
    // name and the next position inside the atom. An entry of size 13 with namespace "mdta" has 5
    // name bytes and gives, for example, "mdta:title".
    if (keySize < 8 || keySize > k.size - position)
      return false;
    const std::string ns = CutAtZero(k.data + position + 4, 4);
    const std::string name = CutAtZero(k.data + position + 8, keySize - 8);
    keyTexts.push_back(ns + ":" + name);
    position += keySize;
  }

  // One walk over the item list: the first item of each key number, as a
  // child search per key would find it, without a walk per key.
  std::unordered_map<uint32_t, Mp4AtomParserPtr> items;
  std::vector<Mp4AtomParserPtr> children;
  const Mp4Atom& list = ilst->current;
  for (uint64_t offset = ilst->childrenOffset(); offset + 8 < list.size;)
  {
    Mp4Atom child;
    // A broken item ends the walk but not the call: the items collected so far are still used.
    if (!readAtomHeader(list.data + offset, list.size - offset, list.size - offset, child))
      break;
    // In this list the four bytes that hold the type of other atoms hold the key number instead.
    const uint32_t number = ReadBE32(list.data + offset + 4);
    if (number >= 1 && number <= keyTexts.size() && items.find(number) == items.end())
    {
      child.offset = list.offset + offset;
      child.data = list.data + offset;
      Mp4AtomParserPtr item = std::make_shared<Mp4AtomParser>(Private());
      item->initialize(ilst, child);
      items[number] = item;
    }
    offset += child.size;
  }

  // Goes by key number, not by item order, so when two keys have the same text the later one's
  // value stands. Keys without an item or without a "data" atom get no entry.
  for (uint32_t i = 1; i <= keyTexts.size(); ++i)
  {
    auto found = items.find(i);
    if (found == items.end())
      continue;
    Mp4AtomParserPtr data = found->second->seekAtom("data");
    if (!data)
      continue;
    const Mp4Atom& d = data->current;
    // Two 4-byte words, the first being the value's type, lie between the header and the value. In
    // a "data" atom of 21 bytes with an 8-byte header the value starts at 16 and has 5 bytes; one
    // of 16 bytes has no value and ends the call with false.
    const uint64_t valueOffset = d.headerSize() + 8;
    if (d.size < valueOffset + 1)
      return false;
    const uint32_t type = ReadBE32(d.data + d.headerSize());
    const std::string& key = keyTexts[i - 1];
    // Type 1 is UTF-8 text, the one kind stored here; others are logged and passed over without
    // failing the call.
    if (type == 1)
      values[key] = CutAtZero(d.data + valueOffset, static_cast<std::size_t>(d.size - valueOffset));
    else
      Log::Out(LOG_LEVEL_WARNING, "Mp4AtomParser: Encountered unknown metadata type 0x%x for key %s at index %d", type,
               key.c_str(), static_cast<int>(i - 1));
  }
  return true;
}
