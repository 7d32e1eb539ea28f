/*
 * Checks the functions that form the server's folder paths from environment variables, and the
 * text rules for paths, file names and URIs. DirectoriesFixture gives each folder test a scratch
 * root and a cleared set of variables. A test then sets what it needs through ScopedEnv, calls the
 * path function and compares the returned text, often also looking on disk for the folder. The
 * variables must be set before the call, since the functions read them each time. The
 * PathUtilsTest cases do without the fixture and mostly run through tables of input and expected
 * result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "AppVersion.h"
#include "CommonFiles.h"
#include "PathUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
// A scratch root with every folder variable cleared, so that only what a test
// sets is seen.
class DirectoriesFixture : public ::testing::Test
{
protected:
  std::string root() const { return m_dir.path(); }
  bool IsFolder(const std::string& p) const { return fs::is_directory(p); }

  // Must stay ahead of m_userHome, whose initializer reads this path: members are initialized in
  // the order of their declaration.
  TempDir m_dir;
  ScopedEnv m_support{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR"};
  ScopedEnv m_log{"ZARN_MEDIA_SERVER_LOG_DIR"};
  ScopedEnv m_cache{"ZARN_MEDIA_SERVER_CACHE_DIR"};
  ScopedEnv m_home{"ZARN_MEDIA_SERVER_HOME"};
  // HOME lies below the scratch root, so the default folders are made there and not in the real
  // home of whoever runs the tests.
  ScopedEnv m_userHome{"HOME", m_dir.path() + "/home"};
};
} // namespace

TEST(PathUtilsTest, EnsureEndsWithPathSeparator)
{
  EXPECT_EQ("/", EnsureEndsWithPathSeparator(""));
  EXPECT_EQ("/a/", EnsureEndsWithPathSeparator("/a/"));
  EXPECT_EQ("/a/", EnsureEndsWithPathSeparator("/a"));
}

TEST_F(DirectoriesFixture, ApplicationSupportFromVariableWithOrWithoutSeparator)
{
  for (const std::string& value : {root() + "/data", root() + "/data/"})
  {
    ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", value);
    // With both flags true the result ends in the application folder; with both false it stops at
    // the folder the variable names. A separator at the end of the variable is not doubled.
    EXPECT_EQ(root() + "/data/Zarn Media Server/", GetRizoRivDataPath(true, true)) << value;
    EXPECT_EQ(root() + "/data/", GetRizoRivDataPath(false, false)) << value;
    EXPECT_TRUE(IsFolder(root() + "/data/Zarn Media Server"));
  }
}

TEST_F(DirectoriesFixture, DefaultsBelowHome)
{
  const std::string home = root() + "/home";
  const std::string app = home + "/Library/Application Support/Zarn Media Server";
  EXPECT_EQ(app + "/", GetRizoRivDataPath());
  EXPECT_EQ(app + "/Plug-in Support/Databases", GetZarnDatabasePath().string());
  EXPECT_EQ(app + "/Updates/1.2.3", GetZarnAutoUpdatePath("1.2.3").string());
  EXPECT_EQ(app + "/Crash Reports/" + GetAppVersion() + "/Scanner", GetZarnCrashPath("Scanner"));
  // An empty name gives the version folder itself, without a separator at the end.
  EXPECT_EQ(app + "/Crash Reports/" + GetAppVersion(), GetZarnCrashPath(""));
  EXPECT_EQ(home + "/Library/Logs/Zarn Media Server/", GetZarnLogPath());
  EXPECT_EQ(home + "/Library/Caches/ZarnMediaServer/", GetZarnCachePath());
  // Nothing here made these folders beforehand, so the calls above must have created them along
  // with their parents.
  for (const std::string& folder :
       {app + "/Plug-in Support/Databases", app + "/Updates/1.2.3", app + "/Crash Reports/" + GetAppVersion() + "/Scanner",
        home + "/Library/Logs/Zarn Media Server", home + "/Library/Caches/ZarnMediaServer"})
    EXPECT_TRUE(IsFolder(folder)) << folder;
}

TEST_F(DirectoriesFixture, SupportSubfolderIsNotCreated)
{
  const std::string app = root() + "/home/Library/Application Support/Zarn Media Server";
  // Only the path is formed. A caller that wants to write there has to create the folder itself.
  EXPECT_EQ(app + "/Metadata", GetZarnSupportDirectoryPath("Metadata"));
  EXPECT_FALSE(fs::exists(app + "/Metadata"));
  EXPECT_EQ(app + "/", GetZarnSupportDirectoryPath(""));
}

TEST_F(DirectoriesFixture, LogAndCacheFolderChoice)
{
  // The function's own variable wins over the support folder, and the support folder wins over
  // HOME. Logs/ and Cache/ are added only below the support folder: "/own" is used as it stands,
  // apart from the separator at its end.
  const struct
  {
    const char* supportDir;
    const char* ownDir;
    const char* log;
    const char* cache;
  } cases[] = {
      {nullptr, nullptr, "/home/Library/Logs/Zarn Media Server/", "/home/Library/Caches/ZarnMediaServer/"},
      {"/data", nullptr, "/data/Zarn Media Server/Logs/", "/data/Zarn Media Server/Cache/"},
      {"/data", "/own", "/own/", "/own/"},
      {nullptr, "/own/", "/own/", "/own/"},
  };
  for (const auto& c : cases)
  {
    // Cleared anew for each row, so a value set for one row does not reach the next.
    ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR");
    ScopedEnv log("ZARN_MEDIA_SERVER_LOG_DIR");
    ScopedEnv cache("ZARN_MEDIA_SERVER_CACHE_DIR");
    if (c.supportDir)
      setenv("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", (root() + c.supportDir).c_str(), 1);
    if (c.ownDir)
    {
      // Both variables get the same folder, which is why log and cache agree in the last two rows.
      setenv("ZARN_MEDIA_SERVER_LOG_DIR", (root() + c.ownDir).c_str(), 1);
      setenv("ZARN_MEDIA_SERVER_CACHE_DIR", (root() + c.ownDir).c_str(), 1);
    }
    EXPECT_EQ(root() + c.log, GetZarnLogPath()) << c.log;
    EXPECT_EQ(root() + c.cache, GetZarnCachePath()) << c.cache;
    EXPECT_TRUE(IsFolder(root() + c.log));
    EXPECT_TRUE(IsFolder(root() + c.cache));
  }
}

TEST_F(DirectoriesFixture, EachCallReadsTheEnvironmentAgain)
{
  {
    ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", root() + "/first");
    EXPECT_EQ(root() + "/first/Zarn Media Server/", GetRizoRivDataPath());
  }
  ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", root() + "/second");
  // A path remembered from the first call would still say "/first" here.
  EXPECT_EQ(root() + "/second/Zarn Media Server/", GetRizoRivDataPath());
  EXPECT_EQ(root() + "/second/Zarn Media Server/Logs/", GetZarnLogPath());
}

TEST_F(DirectoriesFixture, EmptyApplicationSupportVariableIsUnset)
{
  // An empty value once made a relative "Zarn Media Server" folder in whatever
  // the working directory happened to be.
  const std::string cwd = root() + "/cwd";
  fs::create_directories(cwd);
  fs::path oldCwd = fs::current_path();
  // The working directory is an empty scratch folder, so a folder made from a relative path would
  // show up in it.
  fs::current_path(cwd);
  ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", "");
  std::string app = GetRizoRivDataPath();
  std::string log = GetZarnLogPath();
  std::string cache = GetZarnCachePath();
  // The three results are collected first, because the calls must run inside cwd while the checks
  // need not.
  fs::current_path(oldCwd);

  EXPECT_EQ(root() + "/home/Library/Application Support/Zarn Media Server/", app);
  EXPECT_EQ(root() + "/home/Library/Logs/Zarn Media Server/", log);
  EXPECT_EQ(root() + "/home/Library/Caches/ZarnMediaServer/", cache);
  EXPECT_TRUE(fs::is_empty(cwd));
}

TEST_F(DirectoriesFixture, MissingHomeIsReportedNotGuessed)
{
  ScopedEnv home("HOME");
  // The + turns each lambda into a plain function pointer. Lambdas each have a type of their own,
  // and the braced list needs one common type.
  for (auto folder : {+[] { return GetRizoRivDataPath(); }, +[] { return GetZarnLogPath(); },
                      +[] { return GetZarnCachePath(); }, +[] { return GetZarnDatabasePath().string(); }})
  {
    try
    {
      folder();
      // ADD_FAILURE records the failure without throwing, so the loop goes on to the remaining
      // functions.
      ADD_FAILURE() << "a folder was formed without HOME";
    }
    catch (const std::runtime_error& e)
    {
      // The message has to name the variable, so that the reader of the error knows what to set.
      EXPECT_NE(std::string::npos, std::string(e.what()).find("HOME")) << e.what();
    }
  }
}

TEST_F(DirectoriesFixture, LogFolderBlockedByFileThrows)
{
  // A regular file stands where the folder should be, so the folder cannot be created.
  const std::string file = m_dir.write("blocked", "x");
  ScopedEnv log("ZARN_MEDIA_SERVER_LOG_DIR", file);
  EXPECT_THROW(GetZarnLogPath(), fs::filesystem_error);
}

TEST_F(DirectoriesFixture, DataPathBlockedByFileIsLoggedAndStillReturned)
{
  const std::string file = m_dir.write("blocked", "x");
  ScopedEnv support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", file);
  // Unlike the log folder above, the data path does not throw when its folder cannot be made: the
  // caller gets the path anyway, and only the log tells of the failure.
  EXPECT_EQ(file + "/Zarn Media Server/", GetRizoRivDataPath());
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Error creating directory " + file + "/Zarn Media Server: "));
}

TEST_F(DirectoriesFixture, ProgramAndResourceFolders)
{
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const std::string exeFolder = fs::path(std::string(exe, static_cast<size_t>(n))).parent_path().string();

  // The same folder comes back without a separator from this function and with one from
  // GetZarnBinaryPath.
  EXPECT_EQ(exeFolder, GetZarnAuxiliaryExecutablePath(""));
  EXPECT_EQ(exeFolder + "/", GetZarnBinaryPath());
  EXPECT_EQ(exeFolder + "/Zarn Transcoder", GetSharedLibraryPath("Zarn Transcoder"));

  // This variable moves the binary and resource folders. Auxiliary executables are still looked up
  // beside the running program, as the Zarn Transcoder check below shows.
  ScopedEnv home("ZARN_MEDIA_SERVER_HOME", root() + "/opt/server");
  EXPECT_EQ(root() + "/opt/server/", GetZarnBinaryPath());
  EXPECT_EQ(root() + "/opt/server/Resources/", GetZarnResourcePath());
  EXPECT_EQ(root() + "/opt/server/Resources/distribution.txt", GetResourcePath("distribution.txt"));
  EXPECT_EQ(root() + "/opt/server/Resources/Plug-ins", GetZarnInternalPluginPath());
  EXPECT_EQ(root() + "/opt/server/Resources/Plug-ins/Scanners", GetZarnInternalPluginPath("Scanners"));
  EXPECT_EQ(exeFolder + "/Zarn Transcoder", GetZarnAuxiliaryExecutablePath("Zarn Transcoder"));
  EXPECT_EQ(root() + "/opt/server/Resources/Tuner/Shared", GetZarnTunerSharedPath().string());
  EXPECT_EQ(root() + "/opt/server/Resources/Tuner/Private", GetZarnTunerPrivatePath().string());
  // No folder existed below root()/opt before, so asking for the two tuner paths created them.
  EXPECT_TRUE(IsFolder(root() + "/opt/server/Resources/Tuner/Shared"));
  EXPECT_TRUE(IsFolder(root() + "/opt/server/Resources/Tuner/Private"));
}

// ---------------------------------------------------------------------------
// Path rules

TEST(PathUtilsTest, IsChildPath)
{
  // Whole segments are compared, so "/a/bc" is not inside "/a/b" although the text begins the
  // same. A path counts as inside itself, extra slashes do not matter, and case does. A relative
  // path is never inside an absolute one or the reverse, and an empty path on either side gives
  // false.
  const struct
  {
    const char* parent;
    const char* child;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/", "/a/b", true},   {"/a/b", "/a/b/", true},  {"/a/b", "/a/b/c", true},
      {"/a/b", "/a/bc", false}, {"/", "/x", true},         {"a", "/a", false},       {"/a", "a", false},
      {"", "/a", false},        {"/a", "", false},         {"/A/b", "/a/b", false},  {"/a/b/c", "/a/b", false},
      {"a/b", "a/b/c", true},   {"/a//b", "/a/b/c", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.inside, IsChildPath(c.parent, c.child)) << c.parent << " | " << c.child;
}

// Dot segments are worked out on the text alone. "/loc/sub/../.." becomes "/", which is outside
// "/loc", while ".." at the root stays at the root, so "/../loc/a" is "/loc/a". A relative path
// keeps a ".." it cannot resolve: "a/../../a/b" becomes "../a/b", which is outside "a". "a/.."
// leaves nothing, which holds the relative "b" but not "/b".
TEST(PathUtilsTest, IsChildPathResolvesDotAndDotDotLexically)
{
  // "/loc/../x" once counted as inside "/loc", so a narrowed scan of a folder
  // outside the location was run against it.
  const struct
  {
    const char* parent;
    const char* child;
    bool inside;
  } cases[] = {
      {"/loc", "/loc/../x", false},     {"/loc", "/loc/./sub", true},      {"/loc", "/loc/sub/..", true},
      {"/loc", "/loc/sub/../..", false}, {"/loc/../x", "/x/y", true},      {"/loc/.", "/loc/a", true},
      {"/", "/../..", true},            {"/loc", "/../loc/a", true},       {"a", "a/../../a/b", false},
      {"../a", "../a/b", true},         {"a/..", "b", true},              {"a/..", "/b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.inside, IsChildPath(c.parent, c.child)) << c.parent << " | " << c.child;
}

TEST(PathUtilsTest, GetFileExtensionFromUri)
{
  // The query and fragment are cut off first, then only the last segment counts, so the dot in
  // "dir.d" is passed over. "%2F" separates segments but the lower-case "%2f" does not: "/x.y%2Fz"
  // has no extension, and "/x.y%2fz" has "y%2fz". The case of the extension is kept.
  const struct
  {
    const char* uri;
    const char* extension;
  } cases[] = {
      {"http://h/file.MKV?x=1", "MKV"}, {"http://h/dir.d/file", ""},  {"http://h/file.", ""},
      {"/a%2Fb.mp4", "mp4"},            {"/x.y%2Fz", ""},             {"/x.y%2fz", "y%2fz"},
      {"/a.b#frag.c", "b"},             {"/a.b?q=1#f.x", "b"},        {"plain.txt", "txt"},
      {"", ""},                         {"/dir/.hidden", "hidden"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.extension, GetFileExtensionFromUri(c.uri)) << c.uri;
}

TEST(PathUtilsTest, LastSegmentAndExtensionOfAPath)
{
  // PathExtension keeps the dot, unlike GetFileExtensionFromUri. A name that starts with its only
  // dot is all extension, a dot at the end gives ".", and the names "." and ".." have none. A path
  // that ends in a slash has an empty last segment.
  const struct
  {
    const char* path;
    const char* lastSegment;
    const char* extension;
  } cases[] = {
      {"/media/Movies/Heat (1995).MKV", "Heat (1995).MKV", ".MKV"},
      {"Heat.1995.mkv", "Heat.1995.mkv", ".mkv"},
      {"/media/dir.d/file", "file", ""},
      {"/media/dir.d/", "", ""},
      {"/media/.hidden", ".hidden", ".hidden"},
      {"/media/trailing.", "trailing.", "."},
      {"/media/.", ".", ""},
      {"/media/..", "..", ""},
      {"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS.IFO", ".IFO"},
      {"", "", ""},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.lastSegment, PathLastSegment(c.path)) << c.path;
    EXPECT_EQ(c.extension, PathExtension(c.path)) << c.path;
  }
}

TEST(PathUtilsTest, RemoveTrailingSlashesFromPath)
{
  // A lone "/" stays as it is and reports no change, while "//" loses both slashes and ends up
  // empty.
  const struct
  {
    const char* in;
    const char* out;
    bool changed;
  } cases[] = {
      {"/a/b//", "/a/b", true}, {"/a/b", "/a/b", false}, {"/", "/", false},
      {"//", "", true},         {"", "", false},         {"a/", "a", true},
  };
  for (const auto& c : cases)
  {
    // The function edits its argument in place, so each row works on a copy.
    std::string path = c.in;
    EXPECT_EQ(c.changed, RemoveTrailingSlashesFromPath(path)) << c.in;
    EXPECT_EQ(c.out, path) << c.in;
  }
}

TEST(PathUtilsTest, UniqueTempFileNamesAreNotCreated)
{
  fs::path a = GetUniqueTempFileName("thumb-");
  fs::path b = GetUniqueTempFileName("thumb-");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::temp_directory_path(), a.parent_path());
  EXPECT_EQ(0u, a.filename().string().find("thumb-"));
  // Six characters of prefix, then 36 that make the name unique.
  EXPECT_EQ(6u + 36u, a.filename().string().size());
  // Only a name is handed out; creating the file is left to the caller.
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ("/x/./y", GetNormalizedPath("/x/./y"));
}

TEST(PathUtilsTest, SanitizePathSegment)
{
  const struct
  {
    // A std::string and not a char pointer, because one row holds a NUL byte in the middle and
    // needs its length of 3.
    std::string segment;
    // When true, each byte outside ASCII becomes an underscore, so the two bytes of é give
    // "caf__", and control characters are replaced too. When false, é is reduced to e, and tabs
    // and line ends stay.
    bool asciiOnly;
    // Turns a run of underscores into one space, as in "a__b c". It works after the device name
    // rule: "con.txt" first becomes "con.txt_" and then "con.txt " with a space at its end.
    bool cleanUnderscores;
    std::string expected;
  } cases[] = {
      {".hidden.", true, false, "_hidden_"},
      {"..", true, false, "__"},
      {"", true, false, "_"},
      {"a:b?c", true, false, "a_b_c"},
      {"<>:,%+\"/\\|?*!", true, false, "_____________"},
      {std::string("a\0b", 3), true, false, "a_b"},
      {"COM1", true, false, "COM1_"},
      {"con.txt", true, false, "con.txt_"},
      {"Lpt9.log", true, false, "Lpt9.log_"},
      {"console", true, false, "console"},
      {"com10", true, false, "com10"},
      {"caf\xc3\xa9", true, false, "caf__"},
      {"tab\there", true, false, "tab_here"},
      {"caf\xc3\xa9", false, false, "cafe"},
      {"tab\there\n", false, false, "tab\there\n"},
      {"a__b c", true, true, "a b c"},
      {"con.txt", true, true, "con.txt "},
      {"Movie (2010) ", true, false, "Movie (2010) "},
  };
  // Device names match in either case and with an extension, and get an underscore at the very
  // end. The match is on the whole name before the dot, so "console" and "com10" pass unchanged. A
  // dot at the start or end of a segment becomes an underscore, and an empty segment becomes "_".
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, SanitizePathSegment(c.segment, c.asciiOnly, "", c.cleanUnderscores)) << c.segment;
}

TEST(PathUtilsTest, SanitizedSegmentFitsInOneNameWithSuffix)
{
  const std::string longName(300, 'n');
  // The suffix counts towards the limit of 255 and is never cut: 255 less the 4 of ".jpg" leaves
  // 251 for the name.
  EXPECT_EQ(std::string(251, 'n') + ".jpg", SanitizePathSegment(longName, true, ".jpg"));
  EXPECT_EQ(std::string(255, 'n'), SanitizePathSegment(longName, true));
  // The longest suffix allowed: 254 leaves room for one character of the name.
  EXPECT_EQ(std::string(1, 'n') + std::string(254, 's'), SanitizePathSegment(longName, true, std::string(254, 's')));
  // A suffix of 255 would leave no room for the name, so even a segment of one character is
  // refused.
  EXPECT_THROW(SanitizePathSegment("x", true, std::string(255, 's')), std::invalid_argument);
}
