#pragma once
// Reads the atom (box) structure of ISO base media files (MP4, MOV and their
// relatives) straight from disk, without a demuxer: finds atoms by a
// slash-separated address ("/moov", "mdia/minf/stbl/co64"), lists the children
// of one type, and reads the QuickTime metadata item list ("keys" + "ilst").
//
// A parser stands on one atom. Seeking never moves it: a seek that succeeds
// gives a new parser that shares the open file and keeps its parent (and so
// the buffer it points into) alive. Only the root atom sought is read from the
// file, whole; everything below it is walked in memory. Every size in the
// file is checked against the bytes that really enclose it before it is used,
// and no root atom but "mdat" may be larger than MAX_ATOM_SIZE, so a file can
// neither make the parser read outside its buffers nor choose an allocation.
//
// A parser and the parsers derived from it belong to one thread. Failures are
// logged (prefix "Mp4AtomParser: ") and give false or an empty pointer.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Mp4Atom
{
  uint64_t offset = 0; // file offset of the atom's first byte
  uint64_t size = 0; // whole atom, header included
  bool has64BitOffsets = false; // the header used the 64-bit size form
  char type[5] = {0, 0, 0, 0, 0};
  const uint8_t* data = nullptr; // the atom's first header byte in memory

  // Where the atom's payload (its children) begins.
  uint64_t headerSize() const { return has64BitOffsets ? 16 : 8; }
};

class AutoCloseFd
{
public:
  explicit AutoCloseFd(int fd) : m_fd(fd) {}
  ~AutoCloseFd();
  AutoCloseFd(const AutoCloseFd&) = delete;
  AutoCloseFd& operator=(const AutoCloseFd&) = delete;
  int get() const { return m_fd; }

private:
  int m_fd;
};
typedef std::shared_ptr<AutoCloseFd> AutoCloseFdPtr;

class Mp4AtomParser;
typedef std::shared_ptr<Mp4AtomParser> Mp4AtomParserPtr;

class Mp4AtomParser : public std::enable_shared_from_this<Mp4AtomParser>
{
public:
  static constexpr uint64_t MAX_ATOM_SIZE = 134217728;

  // A parser on the atom at atomAddress, which must begin with "/"; empty when
  // the file cannot be opened or the address does not resolve.
  static Mp4AtomParserPtr Create(const std::string& file, const std::string& atomAddress);

  // A relative address starts at the current atom, one beginning with "/" at
  // the file's root.
  Mp4AtomParserPtr seekAtom(const std::string& atomAddress);
  // The first child whose four type bytes, read as one number in file byte
  // order, equal atomType.
  Mp4AtomParserPtr seekImmediateChildAtom(uint32_t atomType);
  // Appends a parser for every child of this type, in file order. False when
  // a child's header is invalid (the parsers found so far stay in the list).
  bool seekAtoms(const std::string& atomType, std::vector<Mp4AtomParserPtr>& atoms);
  // The QuickTime metadata of this atom's "meta" child (or "udta/meta"), as
  // "namespace:name" -> UTF-8 text.
  bool readMetadata(std::map<std::string, std::string>& values);

  // Checks one header against the bytes available and the bytes that remain
  // in the enclosing atom (or file).
  static bool readAtomHeader(const uint8_t* header, uint64_t cbHeader, uint64_t remaining, Mp4Atom& atom);

  Mp4Atom current;

private:
  struct Private
  {
  };

public:
  // Parsers live only in shared pointers; use Create and the seeks.
  explicit Mp4AtomParser(Private) {}

private:
  bool initialize(const std::string& file, const std::string& atomAddress);
  bool initialize(const Mp4AtomParserPtr& parent, const std::string& atomAddress);
  bool initialize(const Mp4AtomParserPtr& parent, const Mp4Atom& atom);
  bool initialize(const Mp4AtomParserPtr& parent, uint32_t childType);
  bool resolve(const std::string& atomAddress);
  bool seekRootAtom(const std::string& name);
  // Makes the first child that matches the current atom.
  bool seekChildWhere(const std::function<bool(const Mp4Atom&)>& matches);
  bool seekChildAtom(const std::string& name);
  bool seekChildAtom(uint32_t type);
  // Where the children of the current atom begin (an ISO "meta" is a full box).
  uint64_t childrenOffset() const;
  // Hands each child of the current atom, its place filled in, to visit until
  // visit returns true; false when a child's header does not hold.
  bool forEachChild(const std::function<bool(const Mp4Atom&)>& visit) const;

  AutoCloseFdPtr m_fd;
  Mp4AtomParserPtr m_parent;
  std::unique_ptr<uint8_t[]> m_buffer;
};

// A 64-bit big-endian value (as read from the file) in host order.
uint64_t ntohll(uint64_t value);
