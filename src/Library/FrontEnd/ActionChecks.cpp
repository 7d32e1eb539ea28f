/*
 * Checks the folders, ids and names given for an action, and tells the user what in the library
 * deserves attention. The folder checks normalize a typed path and throw a runtime_error with a
 * readable message when it is unfit; the Warn and Tell functions only report, and the action can
 * go on. Paths are compared in the form AbsoluteFolder() gives, stored locations included, so that
 * a trailing separator or a ".." makes no difference.
 */
#include "Library/FrontEnd/ActionChecks.h"

#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/FrontEnd/RunReport.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Dir.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Records/SectionLocation.h"
#include "MetadataType.h"
#include "PathUtils.h"
#include "RunProblems.h"

namespace fs = boost::filesystem;

namespace
{
// The existing folder at path, or a refusal naming what is there instead.
void RequireFolder(const std::string& path)
{
  // The error code keeps status() from throwing, so a path that cannot be looked up ends in the
  // refusal below. Links are followed: a link to a folder passes.
  boost::system::error_code code;
  const fs::file_status status = fs::status(path, code);
  if (!fs::exists(status))
    throw std::runtime_error(StringFormat("%s does not exist", path.c_str()));
  if (!fs::is_directory(status))
    throw std::runtime_error(StringFormat("%s is not a folder", path.c_str()));
}

// How a new location shares files with another section's: "is a location",
// "is inside X, a location", "holds X, a location"; "" when it shares none.
// Nested either way, the files of the inner folder are filed by both sections.
std::string Overlap(const std::string& location, const std::string& other)
{
  // Equality is settled first, so the nesting tests only see two different paths.
  if (location == other)
    return "is a location";
  if (IsChildPath(other, location))
    return "is inside " + other + ", a location";
  if (IsChildPath(location, other))
    return "holds " + other + ", a location";
  return std::string();
}

std::string SectionName(const LibrarySection& section)
{
  return StringFormat("section %d (%s)", section.id, section.name.c_str());
}

// The metadata types a section's refresh matches with the agents: albums are
// matched with their artist.
std::vector<int> MatchedTypes(int sectionType)
{
  if (sectionType == METADATA_ARTIST)
    return {METADATA_ARTIST, METADATA_ALBUM};
  if (sectionType == METADATA_MOVIE || sectionType == METADATA_SHOW)
    return {sectionType};
  // Other section types match nothing, so UnmatchedItems() gives 0 for them.
  return {};
}
} // namespace

// Keeps the order of ids and any duplicates; an id that is not found is noted as a problem and
// does not end the run.
std::vector<int> ActionChecks::ExistingItems(const Database& db, const std::vector<int>& ids)
{
  std::vector<int> existing;
  for (int id : ids)
  {
    if (MetadataItem::Find(db, id))
      existing.push_back(id);
    else
      RunProblems::Note(RunProblem::ItemMissing, std::to_string(id));
  }
  return existing;
}

// Resolves a relative path against the current folder and removes "." and ".." by text alone, so
// the path need not exist and links are not followed.
std::string ActionChecks::AbsoluteFolder(const std::string& typed)
{
  // A trailing separator makes the normal form end in "/.".
  std::string path = fs::absolute(fs::path(typed)).lexically_normal().string();
  // "/media/films/." loses its dot, then its separator, and becomes "/media/films". The size test
  // keeps the root "/", and a name that itself ends in a dot keeps it, as no separator stands
  // before that dot.
  while (path.size() > 1 && (path.back() == '/' || (path.back() == '.' && path[path.size() - 2] == '/')))
    path.pop_back();
  return path;
}

std::string ActionChecks::ScanFolder(const Database& db, const LibrarySection& section, const std::string& typed)
{
  const std::string folder = AbsoluteFolder(typed);
  RequireFolder(folder);
  std::string locations;
  bool inside = false;
  for (const SectionLocationPtr& location : SectionLocation::FindAllBySection(db, section.id))
  {
    inside = inside || IsChildPath(AbsoluteFolder(location->rootPath), folder);
    // Collected even after a match, in the stored spelling, for the refusal below.
    locations += (locations.empty() ? "" : ", ") + location->rootPath;
  }
  if (!inside)
    throw std::runtime_error(StringFormat("%s is not inside a location of %s: %s", folder.c_str(),
                                          SectionName(section).c_str(), locations.c_str()));
  // Having no directory without a parent is taken to mean that no whole scan has filed the section
  // yet.
  if (Dir::FindAllInSection(db, section.id, "parent_directory_id is null").empty())
    throw std::runtime_error(StringFormat("%s has never been scanned whole: scan it first with --scan -c %d",
                                          SectionName(section).c_str(), section.id));
  return folder;
}

// An overlap with another section is no reason to refuse here; WarnOfDuplicates() reports it.
std::string ActionChecks::NewSectionLocation(const std::string& typed)
{
  const std::string folder = AbsoluteFolder(typed);
  RequireFolder(folder);
  return folder;
}

// Expects location as NewSectionLocation() returns it, since Overlap() compares plain text. It has
// to run before the new section is stored, or that section would be reported as its own duplicate.
void ActionChecks::WarnOfDuplicates(const Database& db, const std::string& name, const std::string& location)
{
  for (const LibrarySectionPtr& section : LibrarySection::FindAll(db))
  {
    if (boost::algorithm::iequals(section->name, name))
      RunReport::Warn(StringFormat("%s has the same name already.", SectionName(*section).c_str()));
    for (const SectionLocationPtr& other : SectionLocation::FindAllBySection(db, section->id))
    {
      const std::string overlap = Overlap(location, AbsoluteFolder(other->rootPath));
      if (!overlap.empty())
        RunReport::Warn(StringFormat("%s %s of %s already: its files will be in both sections.", location.c_str(),
                                     overlap.c_str(), SectionName(*section).c_str()));
    }
  }
}

void ActionChecks::WarnOfUnknownAgent(const Database& db, const std::string& agent, int sectionType)
{
  // No agent given, or one of the program's own, needs no look at the library; otherwise one
  // section already using the same name is enough.
  if (agent.empty() || LibrarySection::IsOwnAgent(agent))
    return;
  for (const LibrarySectionPtr& section : LibrarySection::FindAll(db))
    if (section->agent == agent)
      return;
  RunReport::Warn(StringFormat("no agent is known as '%s' (--agent), neither to this program nor to a section of "
                               "the library; the section takes it all the same (without --agent it takes %s).",
                               agent.c_str(), LibrarySection::GetSectionAgent(sectionType, false).c_str()));
}

// Adds up the matched types: 3 artists and 5 albums without a match give 8.
std::size_t ActionChecks::UnmatchedItems(const Database& db, const LibrarySection& section)
{
  std::size_t count = 0;
  for (int type : MatchedTypes(section.sectionType))
  {
    std::vector<int> ids;
    MetadataItem::FindAllInSectionByType(db, ids, section.id, type,
                                         "(metadata_items.guid like 'local://%' or metadata_items.guid = '')");
    count += ids.size();
  }
  return count;
}

void ActionChecks::TellUnmatched(const Database& db, const std::vector<std::shared_ptr<LibrarySection>>& sections)
{
  for (const LibrarySectionPtr& section : sections)
  {
    const std::size_t unmatched = UnmatchedItems(db, *section);
    if (unmatched == 0)
      continue;
    // For a single item this reads "1 item of section 2 (Films) has no match; --refresh --force -c
    // 2 searches for it."
    RunReport::Tell(StringFormat("%zu item%s of %s %s no match; --refresh --force -c %d searches for %s.", unmatched,
                                 unmatched == 1 ? "" : "s", SectionName(*section).c_str(),
                                 unmatched == 1 ? "has" : "have", section->id, unmatched == 1 ? "it" : "them"));
  }
}
