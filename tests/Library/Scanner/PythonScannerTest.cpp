// The bridge to the Python scanner modules: how Scan is called, what is read
// back, how module failures end, and the project's own modules end to end.
#include "Library/Scanner/PythonScanner.h"

#include <gtest/gtest.h>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/PythonInterpreter.h"
#include "Library/Records/SectionLocation.h"
#include "RunProblems.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/PythonTestEnvironment.h"
#include "tests/support/RecordingWalkFiling.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;
using zarn_test::PythonTestEnvironment;

namespace
{
// The location's root folder, which a module declaring "root" receives and which is cut from a
// part's file to give its relative path: "/library/Movies/Folder/x.avi" becomes "Folder/x.avi".
const char* const kRoot = "/library/Movies";

// Runs statements in __main__, whose namespace lives as long as the interpreter, so names bound
// here remain for later calls. An exception becomes a test failure that shows the code, and the
// test goes on.
void RunPython(const std::string& code)
{
  // Held for the whole function: declared first, it is released last, after the reference to the
  // result has been dropped.
  PythonInterpreter::Lock lock;
  // Both the module and its dictionary are borrowed references, so neither is released below.
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  PyObject* result = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (result == nullptr)
  {
    // Printing also clears the exception; left pending, it would confuse the next call into
    // Python.
    PyErr_Print();
    ADD_FAILURE() << "Python failed: " << code;
  }
  // The X form, because the result is null when the code raised.
  Py_XDECREF(result);
}

// Turns paths into plain strings, so that a comparison is of the exact spelling and a mismatch
// prints readably.
std::vector<std::string> Texts(const std::vector<fs::path>& paths)
{
  std::vector<std::string> texts;
  for (const fs::path& p : paths)
    texts.push_back(p.string());
  return texts;
}

// GoogleTest builds this fixture anew for each test, so the filing, the unseen map and the new ids
// start empty. The interpreter is shared by the whole process, and a module once imported stays in
// sys.modules: a module written by a test needs a name no other test uses.
class PythonScannerTest : public ::testing::Test
{
protected:
  // The ids 7 and 3 come back on the items a scan makes, and the name "Films" in the error about a
  // section without a filter.
  PythonScannerTest()
  {
    section->id = 7;
    section->name = "Films";
    section->scanner = "Zarn Movie Scanner";
    location->id = 3;
    location->rootPath = kRoot;
  }

  // Runs a module's Scan over one folder; the hints, types and parts of what
  // it made are in filing.assimilated.
  int scanWith(const std::string& module, const std::string& relativeDir, const std::vector<std::string>& files,
               std::vector<fs::path>& subdirs)
  {
    // A new bridge for each call, with "de" as the language a module may ask for. The result is
    // the number of objects the module put in its media list, or -1 when it could not be run;
    // unseen and newIDs carry over from one call to the next within a test.
    PythonScanner scanner(module, "de");
    return scanner.scanDirectory(db, section, location, relativeDir, files, &unseen, subdirs, &newIDs, filing);
  }

  // For tests that don't look at the subfolders: the module gets an empty list, and what it leaves
  // there is dropped.
  int scanWith(const std::string& module, const std::vector<std::string>& files)
  {
    std::vector<fs::path> subdirs;
    return scanWith(module, "Folder", files, subdirs);
  }

  // Looks up one hint of the item filed at that position. What is missing comes back as a text in
  // brackets, so that an EXPECT_EQ shows which of the two was absent.
  std::string hint(std::size_t item, const std::string& key)
  {
    // Callers check the number of items with EXPECT at times, which does not stop the test, so the
    // position may lie past the end.
    if (item >= filing.assimilated.size())
      return "(no item)";
    auto found = filing.assimilated[item].hints.find(key);
    return found == filing.assimilated[item].hints.end() ? "(none)" : found->second;
  }

  PythonTestEnvironment& env = PythonTestEnvironment::Get();
  // Declared before the database, so that it is set up before the database is constructed and
  // outlives it.
  zarn_test::DatabaseSandbox sandbox;
  Database db;
  zarn_test::RecordingWalkFiling filing;
  LibrarySectionPtr section = std::make_shared<LibrarySection>(1);
  SectionLocationPtr location = std::make_shared<SectionLocation>();
  // Item ids not yet met by the scan; an id is taken out when a file of that item turns up, and
  // what remains was not found.
  std::map<int, bool> unseen;
  std::vector<int> newIDs;
};

TEST_F(PythonScannerTest, OptionalArgumentsComeOnlyWhenDeclaredInOrder)
{
  // Each module reports what it received after the four fixed arguments.
  const std::string report = "    m = type('M', (), {})(); m.type = 'Movie'; m.parts = []\n"
                             "    m.got = repr(rest); mediaList.append(m)\n";
  // The report is indented as the tail of a function body and reads "rest", which each module must
  // therefore set first. Its "got" attribute travels back to the test as a hint.
  env.writeUserModule("Movies", "zarn_args_none",
                      "def Scan(path, files, mediaList, subdirs):\n    rest = ()\n" + report);
  env.writeUserModule("Movies", "zarn_args_root", "def Scan(path, files, mediaList, subdirs, root):\n"
                                                 "    rest = (root,)\n" + report);
  env.writeUserModule("Movies", "zarn_args_all",
                      "def Scan(path, files, mediaList, subdirs, language, root, respect_tags):\n"
                      "    rest = (language, root, respect_tags)\n" + report);
  // The list for left_out arrives empty, for the module to fill.
  env.writeUserModule("Movies", "zarn_args_type",
                      "def Scan(path, files, mediaList, subdirs, root, section_type, left_out):\n"
                      "    rest = (root, section_type, left_out)\n" + report);
  // Declares a later optional argument without the earlier ones: the language and root must not
  // slip into its place.
  env.writeUserModule("Movies", "zarn_args_tags",
                      "def Scan(path, files, mediaList, subdirs, respect_tags):\n    rest = (respect_tags,)\n" +
                        report);
  // Here "root" is a local variable and the extra arguments are a catch-all. Python lists locals
  // beside the parameters in a function's variable names, so a bridge that looked for the name
  // alone would pass a root nobody declared; the expected tuple is empty.
  env.writeUserModule("Movies", "zarn_args_local",
                      "def Scan(path, files, mediaList, subdirs, *more):\n    root = 'local'\n    rest = more\n" +
                        report);

  // One module with one setting of respectTags; a null setting means that the section has no such
  // entry at all, which must read as False just as "0" does.
  struct Case
  {
    const char* module;
    const char* respectTags;
    // The repr of the tuple the module collected, hence the comma after a single element.
    std::string expected;
  };
  const std::vector<Case> cases = {
    {"zarn_args_none", "1", "()"},
    {"zarn_args_root", "1", "('/library/Movies',)"},
    {"zarn_args_all", "1", "('de', '/library/Movies', True)"},
    {"zarn_args_tags", "0", "(False,)"},
    {"zarn_args_tags", nullptr, "(False,)"},
    {"zarn_args_tags", "2", "(True,)"},
    {"zarn_args_type", "1", "('/library/Movies', 'movie', [])"},
    {"zarn_args_local", "1", "()"},
  };
  for (const Case& c : cases)
  {
    // hint(0, ...) reads the first item filed, which would otherwise still be that of the first
    // case.
    filing.assimilated.clear();
    // Drops the setting of the case before, so that the null case is tested without any entry.
    section->extraDataMap = ExtraDataMap();
    if (c.respectTags)
      section->extraDataMap.set("pr", "respectTags", c.respectTags);
    EXPECT_EQ(scanWith(c.module, {}), 1) << c.module;
    EXPECT_EQ(hint(0, "got"), c.expected) << c.module << " respectTags=" << (c.respectTags ? c.respectTags : "-");
  }
}

// What a module's Scan declares is read again by each bridge: a function
// whose declaration changed between two scans gets the arguments it now
// declares from the second.
TEST_F(PythonScannerTest, EachBridgeReadsWhatScanDeclaresAfresh)
{
  const std::string report = "    m = type('M', (), {})(); m.type = 'Movie'; m.parts = []\n"
                             "    m.got = repr(rest); mediaList.append(m)\n";
  // WithRoot is never called by the bridge; it only supplies compiled code with a fifth parameter
  // for the swap below.
  env.writeUserModule("Movies", "zarn_args_changed",
                      "def Scan(path, files, mediaList, subdirs):\n    rest = ()\n" + report +
                        "def WithRoot(path, files, mediaList, subdirs, root):\n    rest = (root,)\n" + report);
  ASSERT_EQ(scanWith("zarn_args_changed", {}), 1);
  EXPECT_EQ(hint(0, "got"), "()");

  // Only the code inside the function is exchanged: the module and the function object stay the
  // same, so a declaration remembered under either of them would still give "()".
  RunPython("import zarn_args_changed\n"
            "zarn_args_changed.Scan.__code__ = zarn_args_changed.WithRoot.__code__\n");
  filing.assimilated.clear();
  ASSERT_EQ(scanWith("zarn_args_changed", {}), 1);
  EXPECT_EQ(hint(0, "got"), "('/library/Movies',)");
}

TEST_F(PythonScannerTest, MediaObjectBecomesAnItemWithItsPartsAndHints)
{
  // One attribute for each way a value can go. Text, bytes, whole numbers and booleans become
  // hints, True as "1" and False as "0". The float, the number too large for 64 bits, None, the
  // list, the method and the underscored name are left out without failing the object. The title
  // holds a lone surrogate, which has no UTF-8 form: it is dropped with a warning.
  env.writeUserModule("Movies", "zarn_objects",
                      "class Movie(object):\n"
                      "    kind_note = 'class attributes count too'\n"
                      "    def method(self): pass\n"
                      "def Scan(path, files, mediaList, subdirs):\n"
                      "    m = Movie(); m.type = 'movie'; m.parts = list(files)\n"
                      "    m.name = 'A & B'; m.year = 1999; m.index = True; m.hidden = False\n"
                      "    m.rating = 7.5; m.huge = 2 ** 70; m.nothing = None; m.tags = ['x']; m._private = 'no'\n"
                      "    m.raw = b'bytes as they are'\n"
                      "    m.title = 'caf\\udce9'\n"
                      "    mediaList.append(m)\n");
  std::vector<std::string> files = {"/library/Movies/Folder/A & B (1999) cd1.avi",
                                    "/library/Movies/Folder/A & B (1999) cd2.avi"};
  EXPECT_EQ(scanWith("zarn_objects", files), 1);
  // An ASSERT, since the next line binds a reference to the first element.
  ASSERT_EQ(filing.assimilated.size(), 1u);
  const auto& got = filing.assimilated[0];
  EXPECT_EQ(got.metadataType, 1);
  EXPECT_EQ(got.relativeDir, "Folder");
  // The whole map is compared, so an attribute that slipped through would fail the test as surely
  // as one that is missing.
  std::map<std::string, std::string> expected = {
    {"type", "movie"}, {"name", "A & B"}, {"year", "1999"}, {"index", "1"}, {"hidden", "0"},
    {"kind_note", "class attributes count too"}, {"raw", "bytes as they are"}};
  EXPECT_EQ(got.hints, expected);
  EXPECT_TRUE(
    HasLogLine(LOG_LEVEL_WARNING, "Warning, Unicode passed in, should be UTF-8 string for attribute 'title'"));
  ASSERT_TRUE(got.item);
  EXPECT_EQ(got.item->librarySectionId, 7);
  EXPECT_EQ(got.item->sectionLocationId, 3);
  // The stored form: keys in sorted order, without the type, and values percent-encoded. The "&"
  // in "A & B" becomes %26, which keeps it apart from the "&" between the pairs.
  EXPECT_EQ(got.item->hints, "hidden=0&index=1&kind_note=class%20attributes%20count%20too&name=A%20%26%20B&raw="
                             "bytes%20as%20they%20are&year=1999");
  ASSERT_EQ(got.item->mediaParts.size(), 2u);
  EXPECT_EQ(got.item->mediaParts[0]->file, files[0]);
  EXPECT_EQ(got.item->mediaParts[0]->relativePath.string(), "Folder/A & B (1999) cd1.avi");
  EXPECT_EQ(got.item->mediaParts[1]->relativePath.string(), "Folder/A & B (1999) cd2.avi");
}

TEST_F(PythonScannerTest, ObjectsWithoutTypeAreSkippedButCounted)
{
  // Three of the four objects are refused: a plain string, an object without a type, and one whose
  // type is the number 4 and not a text. The fourth is filed although its parts are no list; it
  // simply has none.
  env.writeUserModule("Movies", "zarn_rejects",
                      "class O(object): pass\n"
                      "def Scan(path, files, mediaList, subdirs):\n"
                      "    good = O(); good.type = 'Episode'; good.parts = 'not a list'; good.display_offset = 50\n"
                      "    numbered = O(); numbered.type = 4\n"
                      "    mediaList.extend(['a plain string', O(), numbered, good])\n");
  // The result counts what the module listed and not what was filed: 4 here, with one item
  // assimilated.
  EXPECT_EQ(scanWith("zarn_rejects", {}), 4);
  ASSERT_EQ(filing.assimilated.size(), 1u);
  EXPECT_EQ(filing.assimilated[0].metadataType, 4);
  EXPECT_TRUE(filing.assimilated[0].item->mediaParts.empty());
  EXPECT_EQ(filing.assimilated[0].item->displayOffset, 50);
  std::size_t errors = 0;
  // The comparison adds 1 for a matching line and 0 for another. At least three are asked for, one
  // for each refused object.
  for (const std::string& line : zarn_test::QueuedLogLines())
    errors += line == "ERROR Scanner: failed to build media item from Python";
  EXPECT_GE(errors, 3u);
}

TEST_F(PythonScannerTest, AssimilationResultsReachTheScanMaps)
{
  env.writeUserModule("Movies", "zarn_two_movies",
                      "class O(object): pass\n"
                      "def Scan(path, files, mediaList, subdirs):\n"
                      "    for f in files:\n"
                      "        m = O(); m.type = 'Movie'; m.parts = [f]; mediaList.append(m)\n");
  auto stored = std::make_shared<MediaItem>();
  stored->id = 41;
  // Plays both outcomes of filing: an item already stored is returned, while a new one is told by
  // its id with a null item. Both returns must have the same type for the lambda's return type to
  // be deduced, hence the typed null pointer.
  filing.onAssimilate = [&](const Database&, const zarn_test::RecordingWalkFiling::Assimilation& a, int& newItemID) {
    if (a.item->mediaParts[0]->file == "/x/old.mkv")
      return stored;
    newItemID = 900;
    return std::shared_ptr<MediaItem>();
  };
  unseen = {{41, true}, {42, true}};
  EXPECT_EQ(scanWith("zarn_two_movies", {"/x/old.mkv", "/x/new.mkv"}), 2);
  // The old file led to item 41, which is therefore off the list; no file led to 42, so it stays
  // as unseen.
  EXPECT_EQ(unseen, (std::map<int, bool>{{42, true}}));
  EXPECT_EQ(newIDs, std::vector<int>{900});
  // A scanner must also take a call without a list for new ids.
  PythonScanner scanner("zarn_two_movies", "en");
  // The filing still reports id 900 for this file, so the call does reach the point where an id
  // has no list to go to, and the null unseen map is met as well.
  std::vector<fs::path> subdirs;
  EXPECT_EQ(scanner.scanDirectory(db, section, location, "", {"/x/new.mkv"}, nullptr, subdirs, nullptr, filing), 1);
}

TEST_F(PythonScannerTest, RegressionScannerThatRaisesFailsTheFolderAndReportsOnStandardOutput)
{
  // The module adds a movie and empties the subfolder list before it raises, so that both kinds of
  // half-done work are there to be wrongly taken over.
  env.writeUserModule("Movies", "zarn_raises",
                      "class O(object): pass\n"
                      "def Scan(path, files, mediaList, subdirs):\n"
                      "    m = O(); m.type = 'Movie'; m.parts = list(files); mediaList.append(m)\n"
                      "    del subdirs[:]\n"
                      "    raise ValueError('the module broke')\n");
  std::vector<fs::path> subdirs = {"/library/Movies/Folder/Sub"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(scanWith("zarn_raises", "Folder", {"/library/Movies/Folder/a.mkv"}, subdirs), -1);
  std::string out = testing::internal::GetCapturedStdout();
  // Position 0: the report is the first thing on standard output, with the traceback straight
  // after its heading.
  EXPECT_EQ(out.find("Error in Python: Running scanner:\nTraceback (most recent call last):\n"), 0u) << out;
  EXPECT_NE(out.find("ValueError: the module broke"), std::string::npos) << out;
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error in Python: Running scanner:\nTraceback"));
  EXPECT_TRUE(filing.assimilated.empty()) << "partial results are not read";
  // The module emptied its own list, yet the caller's still has the folder, since lists are read
  // back only after a call that succeeded.
  EXPECT_EQ(Texts(subdirs), std::vector<std::string>{"/library/Movies/Folder/Sub"});
  // Nothing is left pending: the next call runs normally.
  EXPECT_EQ(scanWith("zarn_two_movies_after_raise_missing", {}), -1);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No module in zarn_two_movies_after_raise_missing"));
}

TEST_F(PythonScannerTest, ModulesThatCannotRunFailWithTheirReason)
{
  env.writeUserModule("Movies", "zarn_no_scan", "VALUE = 1\n");
  // The name exists but can't be called, which is reported in the same words as a missing
  // function.
  env.writeUserModule("Movies", "zarn_scan_not_callable", "Scan = 5\n");
  env.writeUserModule("Movies", "zarn_syntax_error", "def Scan(:\n");
  // Raised by a line of the module itself, so there is a traceback and the reason is printed.
  env.writeUserModule("Movies", "zarn_import_raises", "import os\nraise ImportError('needs a missing library')\n");
  // int can be called, so the look-up passes; the failure comes from the call, as int does not
  // take four arguments. It is raised in C, with no Python frame and so no traceback.
  env.writeUserModule("Movies", "zarn_c_error", "Scan = int\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(scanWith("zarn_missing_module", {}), -1);
  EXPECT_EQ(scanWith("zarn_no_scan", {}), -1);
  EXPECT_EQ(scanWith("zarn_scan_not_callable", {}), -1);
  EXPECT_EQ(scanWith("zarn_syntax_error", {}), -1);
  EXPECT_EQ(scanWith("zarn_c_error", {}), -1);
  EXPECT_EQ(scanWith("zarn_import_raises", {}), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No module in zarn_missing_module"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No function in zarn_no_scan"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No function in zarn_scan_not_callable"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No module in zarn_import_raises"));
  EXPECT_NE(out.find("Error in Python: Looking up module:\nTraceback"), std::string::npos) << out;
  EXPECT_NE(out.find("ImportError: needs a missing library"), std::string::npos) << out;
  // Errors that carry a value but no traceback (a syntax error found while
  // compiling, an error raised by C code) are cleared without a report.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No module in zarn_syntax_error"));
  EXPECT_EQ(out.find("SyntaxError"), std::string::npos) << out;
  EXPECT_EQ(out.find("Running scanner"), std::string::npos) << out;
  EXPECT_EQ(scanWith("zarn_no_scan", {}), -1);
}

TEST_F(PythonScannerTest, SubfolderListAsTheModuleLeftItIsWhereTheWalkGoes)
{
  // The entries start with the relative folder that the module receives as its path, so "Folder" +
  // "/Skip" matches one exactly; remove() would raise if it did not. The number 42 is no path and
  // is passed over when the list is read back.
  env.writeUserModule("Movies", "zarn_subdirs",
                      "def Scan(path, files, mediaList, subdirs):\n"
                      "    subdirs.remove(path + '/Skip')\n"
                      "    subdirs.append('/elsewhere/Extra')\n"
                      "    subdirs.append(42)\n");
  std::vector<fs::path> subdirs = {"Folder/Keep", "Folder/Skip"};
  // Zero is a success without media, unlike the -1 of a module that failed.
  EXPECT_EQ(scanWith("zarn_subdirs", "Folder", {}, subdirs), 0);
  EXPECT_EQ(Texts(subdirs), (std::vector<std::string>{"Folder/Keep", "/elsewhere/Extra"}));
}

TEST_F(PythonScannerTest, VirtualIsThePresenceOfTheAttribute)
{
  // The value False must still count as virtual: only whether the name exists matters.
  env.writeUserModule("Series", "zarn_virtual_false", "Virtual = False\ndef Scan(*a): pass\n");
  env.writeUserModule("Series", "zarn_not_virtual", "def Scan(*a): pass\n");
  EXPECT_TRUE(PythonScanner("zarn_virtual_false", "en").isVirtual());
  EXPECT_FALSE(PythonScanner("zarn_not_virtual", "en").isVirtual());
  // The queue may already hold lines, so its length is compared before and after.
  std::size_t linesBefore = zarn_test::QueuedLogLines().size();
  EXPECT_FALSE(PythonScanner("zarn_virtual_missing", "en").isVirtual());
  EXPECT_EQ(zarn_test::QueuedLogLines().size(), linesBefore) << "a missing module is no error here";
}

TEST_F(PythonScannerTest, ModulesImportedAheadServeTheScanWhole)
{
  // The module sleeps in the middle of its import: a scan that asks for it
  // meanwhile finds it in sys.modules half run, and must wait for the rest.
  env.writeUserModule("Series", "zarn_slow_import",
                      "import time\n"
                      "time.sleep(0.4)\n"
                      "Virtual = True\n"
                      "def Scan(*a): pass\n");
  env.writeUserModule("Series", "zarn_broken_ahead", "raise ImportError('broken at import')\n");
  {
    // The block ends the import ahead before the second half of the test, which looks at the
    // broken module.
    PythonInterpreter::ImportAhead ahead({"zarn_slow_import", "zarn_broken_ahead"});
    // Long enough for the import to have begun, and well short of its 0.4 second sleep, so the
    // question below falls in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Virtual is set after the sleep: a bridge that took the half-run module would not find it and
    // would answer false.
    EXPECT_TRUE(PythonScanner("zarn_slow_import", "en").isVirtual());
  }

  // A module that failed ahead fails again where the scan imports it, and
  // says why there.
  testing::internal::CaptureStdout();
  // Python takes a module whose import failed out of sys.modules, so this import runs the file
  // again and raises again.
  EXPECT_EQ(scanWith("zarn_broken_ahead", {"/library/Movies/Folder/a.mkv"}), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "No module in zarn_broken_ahead"));
  EXPECT_NE(out.find("ImportError: broken at import"), std::string::npos) << out;
}

TEST_F(PythonScannerTest, FileNamesThatAreNotUtf8KeepTheirBytes)
{
  // The project's movie scanner, through the bridge: the part is the file's
  // own bytes, the name hint is text.
  std::string file = std::string(kRoot) + "/Am\xe9lie (2001)/Am\xe9lie (2001).mkv";
  std::vector<fs::path> subdirs;
  // The byte e9 followed by "l" is not valid UTF-8, so the name must pass into Python and back
  // without a strict decoding.
  EXPECT_EQ(scanWith("Zarn Movie Scanner", "Am\xe9lie (2001)", {file}, subdirs), 1);
  ASSERT_EQ(filing.assimilated.size(), 1u);
  ASSERT_EQ(filing.assimilated[0].item->mediaParts.size(), 1u);
  EXPECT_EQ(filing.assimilated[0].item->mediaParts[0]->file, file);
  EXPECT_EQ(filing.assimilated[0].item->mediaParts[0]->relativePath.string(), "Am\xe9lie (2001)/Am\xe9lie (2001).mkv");
  // The same letter as two bytes of UTF-8: the hint is converted, while the file and relative path
  // above keep the single byte e9.
  EXPECT_EQ(hint(0, "name"), "Am\xc3\xa9lie");
  EXPECT_EQ(hint(0, "year"), "2001");
}

TEST_F(PythonScannerTest, ProjectModulesThroughTheBridge)
{
  struct Case
  {
    int sectionType;
    const char* scanner;
    const char* relativeDir;
    const char* file;
    // All the hints the module is to give; one more or one fewer fails the case.
    std::map<std::string, std::string> hints;
  };
  const std::vector<Case> cases = {
    {1, "Zarn Movie Scanner", "", "The.Matrix.1999.1080p.BluRay.x264-GRP.mkv",
     {{"type", "Movie"}, {"name", "The Matrix"}, {"year", "1999"}}},
    {2, "Zarn Series Scanner", "Show (2010)/Season 01", "Show - S01E02 - Title.mkv",
     {{"type", "Episode"}, {"show", "Show"}, {"year", "2010"}, {"season", "1"}, {"episode", "2"}, {"name", "Title"}}},
    // Untagged: only its folders name its artist and album, and it says so.
    {8, "Zarn Music Scanner", "Artist/Album (2001)", "03 - Song.mp3",
     {{"type", "Track"},
      {"artist", "Artist"},
      {"album", "Album"},
      {"year", "2001"},
      {"index", "3"},
      {"name", "Song"},
      {"named_by_folders", "1"}}},
  };
  for (const Case& c : cases)
  {
    filing.assimilated.clear();
    section->sectionType = c.sectionType;
    // With an empty relative folder, as in the first case, two slashes meet:
    // "/library/Movies//The.Matrix.1999...". The name hints must come out the same.
    std::string file = std::string(kRoot) + "/" + c.relativeDir + "/" + c.file;
    std::vector<fs::path> subdirs;
    // The text file goes in with the media file and must add nothing, so the count stays 1.
    EXPECT_EQ(scanWith(c.scanner, c.relativeDir, {file, std::string(kRoot) + "/readme.txt"}, subdirs), 1) << c.scanner;
    ASSERT_EQ(filing.assimilated.size(), 1u) << c.scanner;
    EXPECT_EQ(filing.assimilated[0].hints, c.hints) << c.scanner;
  }
}

TEST_F(PythonScannerTest, FilterModuleIsChosenBySectionTypeAndKeepsTheParts)
{
  struct Case
  {
    int sectionType;
    const char* scanner;
    // The files and subfolders that remain after filtering, in the order they were given.
    std::vector<std::string> kept;
    std::vector<std::string> subdirs;
  };
  const std::string dir = std::string(kRoot) + "/Folder/";
  // One file of each kind: a video, a sample, a song, a photo, a text file beside the movie and a
  // disc image. Each section type keeps its own selection, and the disc image survives only under
  // the two scanners named for it.
  const std::vector<std::string> files = {dir + "Movie (2009).mkv", dir + "movie-sample.mkv", dir + "song.flac",
                                          dir + "photo.jpg", dir + "Movie.nfo", dir + "Disc.iso"};
  // A movie's or a show's "Extras" is entered, so that what it holds is told
  // left out (or, in a show's, filed as its episodes); in music and photo
  // sections it is a folder like any. A release's subtitles are litter
  // beside video only.
  const std::vector<std::string> both = {dir + "Extras", dir + "Sub"};
  const std::vector<std::string> all = {dir + "Extras", dir + "Sub", dir + "Subs"};
  const std::vector<Case> cases = {
    {1, "Zarn Movie Scanner", {dir + "Movie (2009).mkv"}, both},
    {2, "Zarn Series Scanner", {dir + "Movie (2009).mkv"}, both},
    {8, "Zarn Music Scanner", {dir + "song.flac"}, all},
    {13, "Zarn Photo Scanner", {dir + "Movie (2009).mkv", dir + "photo.jpg"}, all},
    {1, "Zarn Movie Scanner with Disc Image Support", {dir + "Movie (2009).mkv", dir + "Disc.iso"}, both},
    {2, "Zarn Series Scanner with Disc Image Support", {dir + "Movie (2009).mkv", dir + "Disc.iso"}, both},
  };
  for (const Case& c : cases)
  {
    section->sectionType = c.sectionType;
    section->scanner = c.scanner;
    // Filtering edits the lists in place, so each case starts from fresh copies.
    std::vector<std::string> kept = files;
    std::vector<fs::path> subdirs = {dir + "Extras", dir + "Sub", dir + "Subs"};
    PythonScanner scanner(c.scanner, "en");
    EXPECT_TRUE(scanner.filterDirectory(section, location, "Folder", kept, subdirs)) << c.scanner;
    EXPECT_EQ(kept, c.kept) << c.scanner;
    EXPECT_EQ(Texts(subdirs), c.subdirs) << c.scanner;
  }
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG,
                         "Using special scanner for filtering: Zarn Series Scanner with Disc Image Support"));
  EXPECT_TRUE(filing.assimilated.empty()) << "a filter call makes no media";
}

// What a module leaves out is logged, path by path, and counted by reason
// for the run's summary, once per file however many calls tell it: an
// unchanged folder is only filtered, a changed one filtered and scanned.
TEST_F(PythonScannerTest, WhatModulesLeaveOutIsToldOncePerFile)
{
  // The counts belong to the process and not to the fixture: they are cleared here so that earlier
  // tests don't add to them, and again at the end for those that follow.
  RunProblems::Clear();
  section->sectionType = 1;
  section->scanner = "Zarn Movie Scanner";
  const std::string dir = std::string(kRoot) + "/Heat (1995)/";
  const std::vector<std::string> files = {dir + "Heat (1995)-trailer.mkv", dir + "Heat (1995).mkv",
                                          dir + "heat-sample.mkv", dir + "Heat.nfo"};
  PythonScanner scanner("Zarn Movie Scanner", "en");
  std::vector<std::string> kept = files;
  std::vector<fs::path> subdirs;
  ASSERT_TRUE(scanner.filterDirectory(section, location, "Heat (1995)", kept, subdirs));
  EXPECT_EQ(kept, std::vector<std::string>{dir + "Heat (1995).mkv"});
  // An earlier build filed the trailer as a movie of its own: its file is
  // still there, so the item stays.
  *db.get() << "insert into media_parts (media_item_id, file) values (77, '" + dir + "Heat (1995)-trailer.mkv')";
  unseen = {{77, true}, {78, true}};
  EXPECT_EQ(1, scanner.scanDirectory(db, section, location, "Heat (1995)", files, &unseen, subdirs, &newIDs, filing));
  // Item 77 is known only by the row inserted above, which names the trailer; being left out did
  // not make its file count as gone. Nothing names 78, so it stays unseen.
  EXPECT_EQ(unseen, (std::map<int, bool>{{78, true}}));
  // The trailer was left out by the filter call and again by the scan, and still counts once.
  EXPECT_EQ(1u, RunProblems::LeftOutCount("extra"));
  EXPECT_EQ(1u, RunProblems::LeftOutCount("sample"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Leaving out " + dir + "Heat (1995)-trailer.mkv: an extra beside its movie."));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Leaving out " + dir + "heat-sample.mkv: a sample."));

  // A TV section keeps the trailer: no file of it is an extra.
  section->sectionType = 2;
  section->scanner = "Zarn Series Scanner";
  kept = files;
  ASSERT_TRUE(PythonScanner("Zarn Series Scanner", "en").filterDirectory(section, location, "Heat (1995)", kept,
                                                                         subdirs));
  // Only the trailer is judged differently here; the sample and the .nfo file go as before.
  EXPECT_EQ(kept, (std::vector<std::string>{dir + "Heat (1995)-trailer.mkv", dir + "Heat (1995).mkv"}));

  // A video in a movie's folder of extras is told with a reason of its own.
  section->sectionType = 1;
  section->scanner = "Zarn Movie Scanner";
  const std::string bonus = dir + "Featurettes/Stunt reel.mkv";
  kept = {bonus};
  ASSERT_TRUE(scanner.filterDirectory(section, location, "Heat (1995)/Featurettes", kept, subdirs));
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(1u, RunProblems::LeftOutCount("extras folder"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Leaving out " + bonus + ": in a folder of extras."));
  // The bridge remembers what it left out, so it can be asked about a file after the call.
  EXPECT_TRUE(scanner.leftOutAsMedia(bonus));

  // A module's own reasons are logged; entries of another shape are passed over.
  env.writeUserModule("Movies", "zarn_leaves_out",
                      "def Scan(path, files, mediaList, subdirs, left_out):\n"
                      "    left_out.extend([(files[0], 'too short'), 'loose', (1, 2), (files[1],)])\n");
  section->sectionType = 1;
  // Of the four entries only the first is a pair of texts. The others are a bare string, a pair of
  // numbers and a tuple without a reason, so b.mkv is never logged.
  EXPECT_EQ(0, scanWith("zarn_leaves_out", {"/library/Movies/Folder/a.mkv", "/library/Movies/Folder/b.mkv"}));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "Leaving out /library/Movies/Folder/a.mkv (too short)."));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_INFO, "Leaving out /library/Movies/Folder/b.mkv"));
  // Still the trailer alone: the folder of extras has a count of its own, and the module's reason
  // did not add to this one.
  EXPECT_EQ(1u, RunProblems::LeftOutCount("extra"));
  RunProblems::Clear();
}

TEST_F(PythonScannerTest, FilterFailuresLeaveTheListsAlone)
{
  std::vector<std::string> files = {"/a/b.mkv", "/a/c.txt"};
  std::vector<fs::path> subdirs = {"/a/Extras"};
  // Section types for which there is no filter module: the call fails before any module runs and
  // names the section and its type in the log.
  for (int sectionType : {3, 14})
  {
    section->sectionType = sectionType;
    section->scanner = "Zarn Movie Scanner";
    EXPECT_FALSE(PythonScanner("Zarn Movie Scanner", "en").filterDirectory(section, location, "a", files, subdirs));
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Couldn't compute filter scanner to use on section 'Films' of type " +
                                              std::to_string(sectionType) + "."));
  }
  // A filter module that raises: the call fails and nothing changes.
  RunPython("import sys, types\n"
            "broken = types.ModuleType('broken')\n"
            "exec('def Scan(path, files, mediaList, subdirs):\\n    del files[:]\\n    raise KeyError(path)', "
            "broken.__dict__)\n"
            "sys.modules['Zarn Series Scanner with Disc Image Support'] = broken\n");
  section->sectionType = 2;
  section->scanner = "Zarn Series Scanner with Disc Image Support";
  testing::internal::CaptureStdout();
  // The module deletes every file from its list and then raises, so the two lists checked below
  // would be changed if they were handed back in spite of the failure.
  bool filtered = PythonScanner(section->scanner, "en").filterDirectory(section, location, "a", files, subdirs);
  std::string out = testing::internal::GetCapturedStdout();
  // The import system looks in sys.modules first, so without this later tests in the process would
  // get the broken module under the real one's name.
  RunPython("import sys\ndel sys.modules['Zarn Series Scanner with Disc Image Support']\n");
  EXPECT_FALSE(filtered);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Error scanning directory a."));
  // The key is the path argument, which shows that a module is given the folder relative to the
  // root: "a".
  EXPECT_NE(out.find("KeyError: 'a'"), std::string::npos) << out;
  EXPECT_EQ(files, (std::vector<std::string>{"/a/b.mkv", "/a/c.txt"}));
  EXPECT_EQ(Texts(subdirs), std::vector<std::string>{"/a/Extras"});
}
} // namespace
