#pragma once
// The built program against a library with faults: the fixture of the tests
// that run it under faults (ProgramFixture.h for the process itself). A
// section of movies or photos written the way the media server writes one,
// counts read while a run may be writing, what must hold after any run (the
// database whole, no file filed twice, no row loose, every image address
// pointing at a whole image), the log's warnings, and a private mount
// namespace for tests that mount.

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "tests/Library/ProgramFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
inline const char* const kServer = "http://127.0.0.1:31900";

class ProgramFaultTest : public ProgramTest
{
protected:
  void SetUp() override
  {
    ProgramTest::SetUp();
    // The scanner modules as the build installs them.
    boost::filesystem::create_directory_symlink(std::string(ZARN_BINARY_DIR) + "/Resources/Plug-ins",
                                 m_sandbox.resourcesDir() + "/Plug-ins");
  }

  // A section of one location, as the media server writes it.
  void addSection(int id, int type, const std::string& scanner, const std::string& agent, const std::string& root)
  {
    prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner, "
                   "user_fields) values (" +
                   std::to_string(id) + ", 'S" + std::to_string(id) + "', 'S" + std::to_string(id) + "', " +
                   std::to_string(type) + ", '" + agent + "', 'en', '" + scanner +
                   "', '');"
                   "insert into section_locations (library_section_id, root_path) values (" +
                   std::to_string(id) + ", '" + root + "');");
  }

  // A real video (or photo) at the path below the media folder, with the
  // path's bytes after its end: files of one content would be copies of one
  // file to the library.
  std::string video(const std::string& relative)
  {
    return m_media.write(relative, ReadBinaryFile(MediaFixtures::Get().path("video.mkv")) + relative);
  }
  std::string photo(const std::string& relative)
  {
    return m_media.write(relative, ReadBinaryFile(MediaFixtures::Get().path("photo-plain.jpg")) + relative);
  }

  void addMovies(const std::string& root, int count, int first = 1)
  {
    for (int i = first; i < first + count; ++i)
    {
      const std::string name = "Film " + std::to_string(i) + " (" + std::to_string(1950 + i) + ")";
      // Each its own bytes: files of one content are copies to the library.
      m_media.write(root + "/" + name + "/" + name + ".mkv", std::string(4096, 'x') + std::to_string(i));
    }
  }

  // Section 1, of movies, on the folder "Movies" with that many movies in it;
  // the folder's path.
  std::string addMovieSection(int movies)
  {
    addMovies("Movies", movies);
    addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
    return m_media.file("Movies");
  }

  // Section 1, of photos, on the folder "Photos" with that many photos of
  // distinct content: one JPEG with its own trailing bytes each (decoders
  // stop at the image's end). The photos are written once.
  void addPhotoSection(int photos)
  {
    const std::string jpeg = ReadBinaryFile(MediaFixtures::Get().path("photo-plain.jpg"));
    for (int i = 1; i <= photos && !boost::filesystem::exists(m_media.file("Photos/p" + std::to_string(i) + ".jpg")); ++i)
      m_media.write("Photos/p" + std::to_string(i) + ".jpg", jpeg + "photo " + std::to_string(i));
    addSection(1, 13, "Zarn Photo Scanner", "vud.udozadi.dorevu.reve", m_media.file("Photos"));
  }

  // A count from the library, read while a run may be writing it (then
  // waiting for its lock a while); -1 when it cannot be read.
  int count(const std::string& sql)
  {
    sqlite3* handle = nullptr;
    int result = -1;
    if (sqlite3_open_v2(m_sandbox.databasePath().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
      sqlite3_busy_timeout(handle, 5000);
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, ("select count(*) from " + sql).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int(statement, 0);
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return result;
  }

  // What must hold after any run, however it ended: the database passes
  // SQLite's own check, no file is filed twice, and no row hangs loose.
  void expectLibraryWhole(const std::string& when)
  {
    SCOPED_TRACE(when);
    EXPECT_EQ("ok", libraryValue("pragma integrity_check"));
    EXPECT_EQ(0, count("(select file from media_parts group by file having count(*) > 1)"));
    EXPECT_EQ(0, count("media_parts where media_item_id not in (select id from media_items)"));
    EXPECT_EQ(0, count("media_items where metadata_item_id not in (select id from metadata_items)"));
  }

  // Every image address of an item points at a whole image of its bundle.
  void expectImagesWritten(const std::string& when)
  {
    SCOPED_TRACE(when);
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_sandbox.databasePath().c_str(), &handle));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "select user_thumb_url from metadata_items where user_thumb_url like 'media://%'",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
      const std::string url = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const std::string file = m_sandbox.supportDir() + "/Zarn Media Server/Media/localhost/" + url.substr(8);
      const std::string bytes = boost::filesystem::exists(file) ? ReadBinaryFile(file) : std::string();
      EXPECT_TRUE(bytes.size() > 4 && bytes.substr(bytes.size() - 2) == "\xFF\xD9") << url;
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
  }

  // Lines of the run's log at ERROR or WARN holding the text.
  int logCount(const std::string& text)
  {
    std::ifstream in(logFile());
    int n = 0;
    std::string line;
    while (std::getline(in, line))
      if ((line.find(" ERROR - ") != std::string::npos || line.find(" WARN - ") != std::string::npos) &&
          line.find(text) != std::string::npos)
        ++n;
    return n;
  }

  // Runs the program to its end within the time; a run that overstays is
  // killed and fails the test.
  void runWithin(ProgramRun& run, std::chrono::seconds limit, const std::string& what)
  {
    const bool ended = run.wait(limit);
    EXPECT_TRUE(ended) << what << " did not end within " << limit.count() << " s";
    if (!ended)
      run.kill();
  }

  TempDir m_media;
};

// A private mount namespace for this test process (each test runs in its
// own), so that it may mount without touching the machine's mounts.
inline bool PrivateMounts()
{
  if (geteuid() != 0)
    return false;
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
} // namespace zarn_test
