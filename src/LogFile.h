#pragma once
// The log's files: the current one, "<name>.log", and the older ones that
// rotations keep, "<name>.1.log" (the most recent) to "<name>.N.log", N
// being the preference "LogNumFiles" at the time of the rotation.
//
// Lines go into a buffer and reach the file in large writes: when the buffer
// is full, and whenever the writer says so (at the end of each batch of
// lines and before a rotation). The writer tells the queue how far the file
// holds its lines only after such a write, so that a crash writes the rest.
//
// For each file this process opened it keeps the number of the first queued
// line that went to it: a line's number tells which file holds it now, after
// the rotations since (holding), or that it was rotated out of every file
// kept.
//
// Only the log's writer thread writes, opens and rotates (and the thread
// that starts the log opens the first file, before the writer exists).
// isOpen, requestRotation and holding may be called on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/path.hpp>

// Where a logged line is now.
struct LogLineFile
{
  enum class Where
  {
    // In no file: the log writes none (the system log, a folder that cannot
    // be written), or the line is unknown.
    Nowhere,
    // In path: the current file or a kept older one.
    Kept,
    // Its file was rotated out of every file kept: path is the current
    // file, filesKept how many are kept (the current one and the older ones).
    RotatedOut
  };
  Where where = Where::Nowhere;
  boost::filesystem::path path;
  std::size_t filesKept = 0;
};

class LogFile
{
public:
  // A file is rotated once it holds this many bytes: the line that reaches
  // it stays in it.
  static constexpr std::size_t kMaxFileSize = 5242880;

  LogFile();
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The name of the files, without ".log"; set once, before anything else.
  void setName(const std::string& name);
  // The current file (index 0) or an older one ("<name>.<index>.log").
  boost::filesystem::path path(std::size_t index) const;

  // Moves the kept files one index up, dropping the oldest, and opens a
  // fresh current file, to which the queue's lines from firstLine on go. A
  // folder or file that cannot be written leaves the log without a file:
  // said once on standard error for the whole run.
  void open(std::uint64_t firstLine);
  // Writes out what is buffered and closes the file.
  void close();
  bool isOpen() const;
  // The open file's descriptor, or -1.
  int descriptor() const;

  void append(std::string_view text);
  // Whether text of this size fits in the buffer without a write first.
  bool hasRoomFor(std::size_t size) const;
  // Writes out what is buffered. A failure is noted once per file (a full
  // disk reaches the run's summary, since the log cannot).
  void flush();

  // Whether the file holds enough to be rotated.
  bool full() const;
  // Has the next full() say yes.
  void requestRotation();

  // Where the queue's line of this number is now. Asked once the writer
  // has handled it (Log::Flush).
  LogLineFile holding(std::uint64_t line) const;

private:
  // The files that rotations keep besides the current one.
  static std::size_t KeptOlderFiles();
  void noteWriteFailure(int err);
  // Says once on standard error that the run keeps no log, and where it
  // could not be written (a path and the reason in brackets).
  void tellNoFile(const std::string& where);

  std::string m_name;
  FILE* m_file = nullptr;
  std::atomic<bool> m_open{false};
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_buffered = 0;
  // Bytes handed to the current file, the buffered ones included; set past
  // the limit by requestRotation from any thread.
  std::atomic<std::size_t> m_bytes{0};
  // A failed write of the current file was noted: the writes after it fail
  // alike and say nothing new.
  bool m_writeFailureNoted = false;
  bool m_noFileTold = false;

  // Per file opened, oldest first: the first line that went to it, and
  // whether it could be opened.
  struct Generation
  {
    std::uint64_t firstLine = 0;
    bool opened = false;
  };
  mutable std::mutex m_generationsMutex;
  std::vector<Generation> m_generations;
};
