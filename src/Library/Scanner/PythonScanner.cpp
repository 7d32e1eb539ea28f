#include "Library/Scanner/PythonScanner.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/WriteBatch.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/PartHashPrefetch.h"
#include "Library/Scanner/PythonInterpreter.h"
#include "Library/Scanner/PythonRef.h"
#include "Library/Records/SectionLocation.h"
#include "Library/Scanner/SingleJobThread.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Log.h"
#include "RunProblems.h"
#include "TerminalText.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kMovieDiscScanner = "Zarn Movie Scanner with Disc Image Support";
const char* const kSeriesDiscScanner = "Zarn Series Scanner with Disc Image Support";
// How deep the thread ahead follows first subfolders below an offered
// folder: artist, album and disc folders, and little more to waste.
const int kFoldersAheadInDepth = 4;

// Paths and names cross in the file-system encoding (UTF-8 with surrogate
// escapes), so bytes that are not UTF-8 come back unchanged.
PythonRef FromPath(const std::string& text)
{
  return PythonRef(PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// A str (through the file-system encoding) or bytes as bytes; false for
// anything else, with no Python error left pending.
bool PathFromPython(PyObject* object, std::string& out)
{
  if (PyBytes_Check(object))
  {
    out.assign(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    return true;
  }
  if (PyUnicode_Check(object))
  {
    PythonRef bytes(PyUnicode_EncodeFSDefault(object));
    if (bytes)
    {
      out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
      return true;
    }
  }
  PyErr_Clear();
  return false;
}

// A hint's text: a str as UTF-8 (false when it holds text UTF-8 cannot
// carry), bytes unchanged.
bool TextFromPython(PyObject* object, std::string& out)
{
  if (PyBytes_Check(object))
  {
    out.assign(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    return true;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
  if (utf8 == nullptr)
  {
    PyErr_Clear();
    return false;
  }
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

PythonRef ListFromPaths(const std::vector<std::string>& paths)
{
  PythonRef list(PyList_New(0));
  for (const std::string& path : paths)
  {
    PythonRef item = FromPath(path);
    if (!item || PyList_Append(list.get(), item.get()) != 0)
      PyErr_Clear();
  }
  return list;
}

// The text entries of a list the module may have changed; an entry that is
// not a path is dropped.
std::vector<std::string> PathsFromList(PyObject* list)
{
  std::vector<std::string> paths;
  PythonRef items(PySequence_Fast(list, "not a list"));
  if (!items)
  {
    PyErr_Clear();
    return paths;
  }
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
  {
    std::string path;
    if (PathFromPython(PySequence_Fast_GET_ITEM(items.get(), i), path))
      paths.push_back(path);
  }
  return paths;
}

std::vector<fs::path> SubdirsFromList(PyObject* list)
{
  std::vector<fs::path> subdirs;
  for (const std::string& path : PathsFromList(list))
    subdirs.push_back(pathify(path));
  return subdirs;
}

// The hint a public attribute gives, if any: text as it is, an integer
// (True and False included) in decimal.
bool HintFromValue(PyObject* value, const std::string& name, std::string& hint)
{
  if (PyBool_Check(value))
  {
    hint = value == Py_True ? "1" : "0";
    return true;
  }
  if (PyLong_Check(value))
  {
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0 || (number == -1 && PyErr_Occurred()))
    {
      PyErr_Clear();
      return false;
    }
    hint = std::to_string(number);
    return true;
  }
  if (PyUnicode_Check(value) || PyBytes_Check(value))
  {
    if (TextFromPython(value, hint))
      return true;
    Log::Out(LOG_LEVEL_WARNING, "Warning, Unicode passed in, should be UTF-8 string for attribute '%s'",
             name.c_str());
    return false;
  }
  return false;
}

void FillHints(PyObject* mediaObject, std::map<std::string, std::string>& hintDict)
{
  PythonRef names(PyObject_Dir(mediaObject));
  PythonRef items(names ? PySequence_Fast(names.get(), "dir() gave no list") : nullptr);
  if (!items)
  {
    PyErr_Clear();
    return;
  }
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
  {
    PyObject* nameObject = PySequence_Fast_GET_ITEM(items.get(), i);
    std::string name;
    if (!PyUnicode_Check(nameObject) || !TextFromPython(nameObject, name) || name.empty() || name[0] == '_')
      continue;
    PythonRef value(PyObject_GetAttr(mediaObject, nameObject));
    if (!value)
    {
      // An attribute that cannot be read (a property that raises) gives no hint.
      PyErr_Clear();
      continue;
    }
    std::string hint;
    if (HintFromValue(value.get(), name, hint))
      hintDict[name] = hint;
  }
}

// The part files of the media objects in the list, in their order; what is
// no list of paths is passed over (building the item reports it).
std::vector<std::string> PartFiles(PyObject* mediaList)
{
  std::vector<std::string> files;
  for (Py_ssize_t i = 0; i < PyList_Size(mediaList); ++i)
  {
    PythonRef parts(PyObject_GetAttrString(PyList_GetItem(mediaList, i), "parts"));
    if (parts && PyList_Check(parts.get()))
    {
      for (Py_ssize_t j = 0; j < PyList_Size(parts.get()); ++j)
      {
        std::string file;
        if (PathFromPython(PyList_GetItem(parts.get(), j), file) && !file.empty())
          files.push_back(std::move(file));
      }
    }
    PyErr_Clear();
  }
  return files;
}

// The (path, reason) pairs a module appended to its left_out list; an entry
// of any other shape is passed over.
std::vector<std::pair<std::string, std::string>> LeftOutFromList(PyObject* list)
{
  std::vector<std::pair<std::string, std::string>> leftOut;
  if (list == nullptr || !PyList_Check(list))
    return leftOut;
  for (Py_ssize_t i = 0; i < PyList_Size(list); ++i)
  {
    PyObject* entry = PyList_GetItem(list, i);
    std::string path, reason;
    if (PyTuple_Check(entry) && PyTuple_Size(entry) == 2 && PathFromPython(PyTuple_GetItem(entry, 0), path) &&
        TextFromPython(PyTuple_GetItem(entry, 1), reason) && !path.empty())
      leftOut.emplace_back(std::move(path), std::move(reason));
    PyErr_Clear();
  }
  return leftOut;
}

PythonRef ImportModule(const std::string& name)
{
  PythonRef moduleName = FromPath(name);
  if (!moduleName)
    return PythonRef();
  // A module imported before is taken as it stands in sys.modules, which is
  // what the import would give after going through __import__ and its
  // handling of the names asked for, once per folder. One that another
  // thread is still importing (PythonInterpreter::ImportAhead) is handed
  // over only once that import has ended, as by the import itself.
  if (PyObject* imported = PyImport_GetModule(moduleName.get()))
    return PythonRef(imported);
  if (PyErr_Occurred())
    return PythonRef();
  return PythonRef(PyImport_Import(moduleName.get()));
}
} // namespace

struct PythonScanner::Call
{
  // What the module's Scan receives: a fresh media list, and the folder's
  // entries as lists it may edit in place.
  Call(const std::string& relativeDir, const std::vector<std::string>& fileNames,
       const std::vector<fs::path>& subdirPaths)
  {
    path = FromPath(relativeDir);
    files = ListFromPaths(fileNames);
    std::vector<std::string> subdirTexts;
    for (const fs::path& subdir : subdirPaths)
      subdirTexts.push_back(subdir.string());
    subdirs = ListFromPaths(subdirTexts);
    mediaList = PythonRef(PyList_New(0));
    leftOut = PythonRef(PyList_New(0));
  }

  PythonRef arguments;
  PythonRef path;
  PythonRef files;
  PythonRef mediaList;
  PythonRef subdirs;
  PythonRef leftOut;
};

namespace
{
// Taking the interpreter's lock before it was started would crash the process.
bool RequireInterpreter(const std::string& module)
{
  if (PythonInterpreter::IsRunning())
    return true;
  Log::Out(LOG_LEVEL_ERROR, "Python is not running: cannot scan with %s.", module.c_str());
  return false;
}
} // namespace

struct PythonScanner::Built
{
  std::shared_ptr<MediaItem> item;
  std::map<std::string, std::string> hintDict;
  // The object's type, when it is text; read into a metadata type at the
  // item's turn, which reports a type nobody knows.
  bool typed = false;
  std::string typeName;
  // For an object that did not become an item: why, when an exception said
  // so, and the files whose stored media must be kept.
  std::string error;
  std::vector<std::string> keptFiles;
};

struct PythonScanner::Scanned
{
  std::vector<Built> built;
  std::vector<fs::path> subdirs;
  std::vector<std::string> partFiles;
  std::vector<LeftOut> leftOut;
};

struct PythonScanner::FolderAhead
{
  fs::path folder;
  std::string relativeDir;
  std::shared_ptr<const WalkAhead> walk;
  Options options;
  int sectionId = -1;
  int locationId = -1;

  // The thread ahead writes what follows until it sets `done`; `next` is
  // the new folder the walk enters after this one, when it has subfolders.
  std::vector<std::string> files;
  std::vector<fs::path> subdirs;
  std::optional<Scanned> scanned;
  std::unique_ptr<FolderAhead> next;
  std::promise<void> done;
  std::future<void> ready = done.get_future();

  static std::unique_ptr<FolderAhead> Make(const fs::path& folder, std::shared_ptr<const WalkAhead> walk,
                                           Options options, int sectionId, int locationId)
  {
    auto ahead = std::make_unique<FolderAhead>();
    ahead->folder = folder;
    ahead->relativeDir = walk->relativeDir(folder);
    ahead->walk = std::move(walk);
    ahead->options = std::move(options);
    ahead->sectionId = sectionId;
    ahead->locationId = locationId;
    return ahead;
  }

  // Another folder of the same walk, for the same module and location.
  std::unique_ptr<FolderAhead> sameWalk(const fs::path& other) const
  {
    return Make(other, walk, options, sectionId, locationId);
  }
};

PythonScanner::PythonScanner(const std::string& scannerName, const std::string& languageCode)
  : Scanner(scannerName, languageCode)
{
}

PythonScanner::~PythonScanner()
{
  // The thread ends after its job, before what the job writes goes.
  m_aheadThread.reset();
}

bool PythonScanner::isVirtual()
{
  if (!PythonInterpreter::IsRunning())
    return false;
  PythonInterpreter::Lock lock;
  PythonRef module = ImportModule(scanner);
  if (!module)
  {
    PyErr_Clear();
    return false;
  }
  return PyObject_HasAttrString(module.get(), "Virtual") == 1;
}

int PythonScanner::scanDirectory(const Database& db, const LibrarySectionPtr& section,
                                 const SectionLocationPtr& location, const std::string& relativeDir,
                                 const std::vector<std::string>& files, std::map<int, bool>* mediaItems,
                                 std::vector<fs::path>& subdirs, std::vector<int>* newIDs, WalkFiling& filing)
{
  if (!RequireInterpreter(scanner))
    return -1;
  std::optional<Scanned> scanned = takeAhead(location->id, relativeDir, files, subdirs);
  if (!scanned)
  {
    // The modules run one call at a time, in the walk's order: what the
    // thread ahead still does (for a folder the walk reaches later) ends
    // first.
    if (m_aheadThread)
      m_aheadThread->wait();
    PythonInterpreter::Lock lock;
    Call call(relativeDir, files, subdirs);
    if (!scan(call, section, location, scanner, language))
      return -1;
    scanned = Collect(call, section->id, location->id, relativeDir, files, PartHashPrefetch::Open());
  }
  // The module's objects are items now: they are filed without the
  // interpreter's lock, while the module scans the folder offered ahead.
  if (PartHashPrefetch::Open())
    PartHashPrefetch::Offer(scanned->partFiles);
  tellLeftOut(scanned->leftOut);
  // A file left out now may have been filed by an earlier build (an extra
  // filed as a second movie): it is still there, and what the library holds
  // of it is the user's.
  if (mediaItems != nullptr && !scanned->leftOut.empty())
  {
    std::vector<std::string> leftOutFiles;
    for (const LeftOut& one : scanned->leftOut)
      leftOutFiles.push_back(one.first);
    keepStoredMediaOf(db, leftOutFiles, *mediaItems);
  }
  subdirs = std::move(scanned->subdirs);
  std::vector<Built>& built = scanned->built;
  // In a folder this scan just filed, the first item's save is asked for
  // ahead.
  if (!built.empty())
    ChangestampAllocator::Lookahead::Next(built.size() - 1);
  startAhead(relativeDir);

  for (std::size_t i = 0; i < built.size(); ++i)
  {
    Built& one = built[i];
    // In a folder this scan just filed, the item's save is asked for ahead.
    ChangestampAllocator::Lookahead::Next(built.size() - i - 1);
    const int metadataType = one.typed ? MetadataItem::ParseType(one.typeName) : -1;
    if (!one.item)
    {
      if (!one.error.empty())
        Log::Out(LOG_LEVEL_ERROR, "Scanner: failed to build media item from Python in '%s': %s", relativeDir.c_str(),
                 one.error.c_str());
      Log::Out(LOG_LEVEL_ERROR, "Scanner: failed to build media item from Python");
      if (mediaItems != nullptr)
        keepStoredMediaOf(db, one.keptFiles, *mediaItems);
      continue;
    }
    int newItemID = -1;
    std::shared_ptr<MediaItem> stored =
      filing.assimilate(db, section, relativeDir, one.item, one.hintDict, metadataType, newItemID);
    if (newIDs != nullptr && newItemID != -1)
      newIDs->push_back(newItemID);
    if (stored && mediaItems != nullptr)
      mediaItems->erase(stored->id);
    WriteBatch::CommitCurrentIfDue();
  }
  return static_cast<int>(built.size());
}

PythonScanner::Scanned PythonScanner::Collect(Call& call, int sectionId, int locationId, const std::string& relativeDir,
                                              const std::vector<std::string>& files, bool withPartFiles)
{
  Scanned scanned;
  const Py_ssize_t count = PyList_Size(call.mediaList.get());
  if (withPartFiles)
    scanned.partFiles = PartFiles(call.mediaList.get());
  scanned.built.resize(static_cast<std::size_t>(std::max<Py_ssize_t>(count, 0)));
  for (Py_ssize_t i = 0; i < count; ++i)
  {
    // Borrowed from the list, which the module can no longer change.
    PyObject* mediaObject = PyList_GetItem(call.mediaList.get(), i);
    Built& one = scanned.built[static_cast<std::size_t>(i)];
    try
    {
      one.item = BuildFromPython(sectionId, locationId, relativeDir, mediaObject, one.hintDict, one.typed,
                                 one.typeName);
    }
    catch (const std::exception& e)
    {
      one.item.reset();
      one.error = e.what();
      PyErr_Clear();
    }
    // The module saw these files, so they are still on disk: what is stored
    // for them must not be taken for gone at the end of the scan.
    if (!one.item)
      one.keptFiles = FilesOfObject(mediaObject, files);
  }
  scanned.subdirs = SubdirsFromList(call.subdirs.get());
  scanned.leftOut = LeftOutFromList(call.leftOut.get());
  return scanned;
}

void PythonScanner::tellLeftOut(const std::vector<LeftOut>& leftOut)
{
  for (const LeftOut& one : leftOut)
    m_leftOut.tell(one.second, one.first);
}

void PythonScanner::offerFolderAhead(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                                     const fs::path& folder, std::shared_ptr<const WalkAhead> walk)
{
  if (!walk || !PythonInterpreter::IsRunning())
    return;
  m_offered = FolderAhead::Make(folder, std::move(walk), OptionsFor(*section, *location, scanner, language),
                                section->id, location->id);
}

void PythonScanner::startAhead(const std::string& relativeDir)
{
  std::unique_ptr<FolderAhead> ahead = std::move(m_offered);
  // An offer of the folder being scanned came too late to be of use; while
  // the thread ahead already has the folder the walk enters next (the first
  // subfolder of this one), it is left to that.
  if (!ahead || ahead->relativeDir == relativeDir || m_ahead)
    return;
  if (!m_aheadThread)
  {
    try
    {
      // The thread's state in the interpreter goes with the thread.
      m_aheadThread = std::make_unique<SingleJobThread>([] { PythonInterpreter::LeaveThread(); });
    }
    catch (const std::system_error&)
    {
      // No thread: every folder is scanned at its turn, as without offers.
      return;
    }
  }
  m_ahead = std::move(ahead);
  m_aheadThread->start([this, first = m_ahead.get()] { scanAhead(first); });
}

void PythonScanner::scanAhead(FolderAhead* ahead)
{
  // Nothing here is logged: a folder whose listing or scan fails ahead is
  // scanned again at its turn, which reports what fails then. A folder with
  // subfolders is followed by the first one the walk enters, as new as it.
  for (int depth = 0; ahead != nullptr; ++depth)
  {
    FolderAhead* next = nullptr;
    try
    {
      if (!isCancelled() && ahead->walk->list(ahead->folder, ahead->files, ahead->subdirs))
      {
        PythonInterpreter::Lock lock;
        Call call(ahead->relativeDir, ahead->files, ahead->subdirs);
        if (run(call, ahead->options, false))
          ahead->scanned = Collect(call, ahead->sectionId, ahead->locationId, ahead->relativeDir, ahead->files, true);
      }
      const fs::path first =
        ahead->scanned && depth < kFoldersAheadInDepth ? ahead->walk->firstSubfolder(ahead->scanned->subdirs) : fs::path();
      if (!first.empty())
      {
        ahead->next = ahead->sameWalk(first);
        next = ahead->next.get();
      }
    }
    catch (...)
    {
      // Out of memory, say: the folder is scanned at its turn.
      ahead->scanned.reset();
      ahead->next.reset();
      next = nullptr;
    }
    // From here on the folder is the scan thread's.
    ahead->done.set_value();
    ahead = next;
  }
}

std::optional<PythonScanner::Scanned> PythonScanner::takeAhead(int locationId, const std::string& relativeDir,
                                                               const std::vector<std::string>& files,
                                                               const std::vector<fs::path>& subdirs)
{
  if (!m_ahead)
    return std::nullopt;
  m_ahead->ready.wait();
  std::unique_ptr<FolderAhead> ahead = std::move(m_ahead);
  m_ahead = std::move(ahead->next);
  // The module's answer stands only for the very folder, listed as the walk
  // has just listed it; any other (the walk went elsewhere, another location
  // of the section is walked now, or the folder changed in between) is
  // dropped, and the folder is scanned now.
  if (ahead->scanned && ahead->locationId == locationId && ahead->relativeDir == relativeDir &&
      ahead->files == files && ahead->subdirs == subdirs)
    return std::move(ahead->scanned);
  return std::nullopt;
}

bool PythonScanner::filterDirectory(const LibrarySectionPtr& section, const SectionLocationPtr& location,
                                    const std::string& relativeDir, std::vector<std::string>& files,
                                    std::vector<fs::path>& subdirs)
{
  std::string moduleName = FilterModuleName(*section);
  if (moduleName.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't compute filter scanner to use on section '%s' of type %d.",
             section->name.c_str(), section->sectionType);
    return false;
  }

  if (!RequireInterpreter(moduleName))
    return false;
  // The modules run one call at a time, in the walk's order.
  if (m_aheadThread)
    m_aheadThread->wait();
  PythonInterpreter::Lock lock;
  Call call(relativeDir, files, subdirs);
  if (!scan(call, section, location, moduleName, ""))
  {
    Log::Out(LOG_LEVEL_ERROR, "Error scanning directory %s.", relativeDir.c_str());
    return false;
  }

  files.clear();
  for (const std::string& file : PathsFromList(call.files.get()))
    files.push_back(precompose(utf8MacToUtf8(file)));
  subdirs = SubdirsFromList(call.subdirs.get());
  // An unchanged folder is filtered and never scanned: what it leaves out is
  // told all the same, so that every scan tells the same.
  tellLeftOut(LeftOutFromList(call.leftOut.get()));
  return true;
}

bool PythonScanner::leftOutAsMedia(const std::string& file) const
{
  return m_leftOut.told(file);
}

std::string PythonScanner::FilterModuleName(const LibrarySection& section)
{
  if (section.scanner == kMovieDiscScanner || section.scanner == kSeriesDiscScanner)
  {
    // These modules filter their own folders: only they know which disc
    // files become parts.
    Log::Out(LOG_LEVEL_DEBUG, "Using special scanner for filtering: %s", section.scanner.c_str());
    return section.scanner;
  }
  switch (section.sectionType)
  {
  case METADATA_MOVIE:
  case METADATA_SHOW: return FilterModuleNames()[0];
  case METADATA_ARTIST: return FilterModuleNames()[1];
  case METADATA_PHOTO: return FilterModuleNames()[2];
  default: return "";
  }
}

const std::vector<std::string>& PythonScanner::FilterModuleNames()
{
  static const std::vector<std::string> names = {"VideoFiles", "AudioFiles", "PhotoFiles"};
  return names;
}

bool PythonScanner::scan(Call& call, const LibrarySectionPtr& section, const SectionLocationPtr& location,
                         const std::string& moduleName, const std::string& scanLanguage)
{
  return run(call, OptionsFor(*section, *location, moduleName, scanLanguage), true);
}

PythonScanner::Options PythonScanner::OptionsFor(const LibrarySection& section, const SectionLocation& location,
                                                 const std::string& moduleName, const std::string& scanLanguage)
{
  return Options{moduleName, scanLanguage, location.rootPath, section.extraDataMap.get("pr", "respectTags", 0) != 0,
                 MetadataItem::GetType(section.sectionType)};
}

bool PythonScanner::run(Call& call, const Options& options, bool report)
{
  const std::string& moduleName = options.module;
  // What is missing ("module", "function"), if anything, and where an
  // exception came from, if one did.
  auto failed = [&](const char* missing, const char* context) {
    if (!report)
    {
      PyErr_Clear();
      return false;
    }
    if (missing != nullptr)
      Log::Out(LOG_LEVEL_ERROR, "No %s in %s", missing, moduleName.c_str());
    if (context != nullptr && PyErr_Occurred())
      printPythonException(context);
    PyErr_Clear();
    return false;
  };
  if (!PythonInterpreter::IsRunning() || !call.path || !call.files || !call.mediaList || !call.subdirs ||
      !call.leftOut)
    return failed("module", nullptr);
  PythonRef module = ImportModule(moduleName);
  if (!module)
    return failed("module", "Looking up module");
  PythonRef function(PyObject_GetAttrString(module.get(), "Scan"));
  if (!function || !PyCallable_Check(function.get()))
    return failed("function", "Looking up function");

  std::vector<PythonRef> arguments;
  arguments.push_back(PythonRef::Borrowed(call.path.get()));
  arguments.push_back(PythonRef::Borrowed(call.files.get()));
  arguments.push_back(PythonRef::Borrowed(call.mediaList.get()));
  arguments.push_back(PythonRef::Borrowed(call.subdirs.get()));
  if (m_declared.declares(function.get(), "language"))
    arguments.push_back(FromPath(options.language));
  if (m_declared.declares(function.get(), "root"))
    arguments.push_back(FromPath(options.root));
  if (m_declared.declares(function.get(), "respect_tags"))
    arguments.push_back(PythonRef::Borrowed(options.respectTags ? Py_True : Py_False));
  if (m_declared.declares(function.get(), "section_type"))
    arguments.push_back(FromPath(options.sectionType));
  if (m_declared.declares(function.get(), "left_out"))
    arguments.push_back(PythonRef::Borrowed(call.leftOut.get()));
  call.arguments = PythonRef(PyTuple_New(static_cast<Py_ssize_t>(arguments.size())));
  for (std::size_t i = 0; i < arguments.size(); ++i)
  {
    if (!arguments[i])
    {
      // A text that could not be made (a language of invalid bytes) is passed as "".
      PyErr_Clear();
      arguments[i] = PythonRef(PyUnicode_FromString(""));
    }
    PyTuple_SET_ITEM(call.arguments.get(), static_cast<Py_ssize_t>(i), arguments[i].release());
  }

  PythonRef result(PyObject_CallObject(function.get(), call.arguments.get()));
  if (PyErr_Occurred())
    return failed(nullptr, "Running scanner");
  return true;
}

std::vector<std::string> PythonScanner::FilesOfObject(PyObject* mediaObject, const std::vector<std::string>& folderFiles)
{
  // The object's own parts when every one of them reads as a path; else any
  // file of the folder, as there is no telling which of them it meant.
  std::vector<std::string> parts;
  bool readable = false;
  PythonRef list(PyObject_GetAttrString(mediaObject, "parts"));
  if (list && PyList_Check(list.get()))
  {
    readable = true;
    for (Py_ssize_t i = 0; i < PyList_Size(list.get()) && readable; ++i)
    {
      std::string file;
      readable = PathFromPython(PyList_GetItem(list.get(), i), file);
      parts.push_back(file);
    }
  }
  PyErr_Clear();
  return readable && !parts.empty() ? parts : folderFiles;
}

void PythonScanner::keepStoredMediaOf(const Database& db, const std::vector<std::string>& files,
                                      std::map<int, bool>& mediaItems)
{
  int mediaItemId = 0;
  std::string file;
  soci::statement st =
    (db.get()->prepare << "select media_item_id from media_parts where file=:file and media_item_id is not null",
     soci::use(file), soci::into(mediaItemId));
  for (const std::string& path : files)
  {
    file = path;
    st.execute();
    while (st.fetch())
      if (mediaItems.erase(mediaItemId) > 0)
        Log::Out(LOG_LEVEL_DEBUG, "Keeping media item %d of '%s', which this scan did not file.",
                 mediaItemId, path.c_str());
  }
}

void PythonScanner::printPythonException(const std::string& msg)
{
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr)
    return;
  PyErr_NormalizeException(&type, &value, &traceback);
  PythonRef typeRef(type);
  PythonRef valueRef(value);
  PythonRef tracebackRef(traceback);

  PythonRef tracebackModule(PyImport_ImportModule("traceback"));
  PythonRef format(tracebackModule ? PyObject_GetAttrString(tracebackModule.get(), "format_exception") : nullptr);
  if (format)
  {
    // The arguments end at the first one missing: an error without a value
    // or a traceback is not formatted.
    PythonRef arguments(PyTuple_New(value == nullptr ? 1 : traceback == nullptr ? 2 : 3));
    PyObject* parts[] = {type, value, traceback};
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(arguments.get()); ++i)
    {
      Py_INCREF(parts[i]);
      PyTuple_SET_ITEM(arguments.get(), i, parts[i]);
    }
    PythonRef lines(PyObject_CallObject(format.get(), arguments.get()));
    PythonRef items(lines ? PySequence_Fast(lines.get(), "not a sequence") : nullptr);
    if (items)
    {
      std::string text;
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
      {
        PyObject* line = PySequence_Fast_GET_ITEM(items.get(), i);
        if (!PyUnicode_Check(line))
          continue;
        // The traceback may quote a path that is not UTF-8: show its bytes escaped.
        PythonRef bytes(PyUnicode_AsEncodedString(line, "utf-8", "backslashreplace"));
        if (bytes)
          text.append(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
      }
      Log::Out(LOG_LEVEL_ERROR, "Error in Python: %s:\n%s", msg.c_str(), text.c_str());
      TerminalText::Lines(stdout, "Error in Python: " + msg + ":\n" + text);
      fflush(stdout);
    }
  }
  PyErr_Clear();
}

std::shared_ptr<MediaItem> PythonScanner::BuildFromPython(int librarySectionID, int sectionLocationID,
                                                         const std::string& relDir, PyObject* mediaObject,
                                                         std::map<std::string, std::string>& hintDict, bool& typed,
                                                         std::string& typeName)
{
  PythonRef typeObject(PyObject_GetAttrString(mediaObject, "type"));
  typed = typeObject && (PyUnicode_Check(typeObject.get()) || PyBytes_Check(typeObject.get())) &&
          TextFromPython(typeObject.get(), typeName);
  if (!typed)
  {
    // No type, or one that is no text: the object is rejected.
    PyErr_Clear();
    return std::shared_ptr<MediaItem>();
  }

  auto item = std::make_shared<MediaItem>();
  item->librarySectionId = librarySectionID;
  item->sectionLocationId = sectionLocationID;

  PythonRef parts(PyObject_GetAttrString(mediaObject, "parts"));
  if (parts && PyList_Check(parts.get()))
  {
    for (Py_ssize_t i = 0; i < PyList_Size(parts.get()); ++i)
    {
      std::string file;
      if (!PathFromPython(PyList_GetItem(parts.get(), i), file))
        throw std::runtime_error("Couldn't convert Python string.");
      fs::path relativePath = pathify(relDir) / pathify(file).filename();
      item->mediaParts.push_back(std::make_shared<MediaPart>(relativePath, file));
    }
  }
  PyErr_Clear();

  FillHints(mediaObject, hintDict);
  Scanner::ApplyHintsToMediaItem(item, hintDict);
  return item;
}
