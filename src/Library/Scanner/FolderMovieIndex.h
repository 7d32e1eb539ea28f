#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class Database;

// The movies of a few folders by the critical hints (name and year) stored
// with their media: where a scan's filing looks for the movie a new file is
// another version of (a live media item of a movie of the section, in the
// file's folder, that the scanner named alike).
//
// Without it every new movie read and parsed the stored hints of every movie
// of its folder, so the first scan of a folder of N movies parsed N(N-1)/2
// hint strings: minutes for a folder of ten thousand. A folder's movies are
// read once, when the first new movie of the folder is looked up, and the
// filing tells the index of every media item it wrote or matched since
// (note): a look-up then costs what the folder holds under one name.
//
// What the index holds is a list of candidates, never the answer: the one
// found is read again under the conditions of the search (live, of a movie
// of the section, in the folder, named alike), and a candidate that fails
// them is dropped, so that media destroyed, moved away or renamed by the
// scan (or a movie merged by a refresh on another thread) is never the
// answer. Of several candidates the media item of the lowest id wins, as
// reading the folder in id order did. What may never be missing is a
// candidate: every change that makes a media item one (filed, revived,
// renamed by its hints, moved into the folder) is the filing of a scanned
// file, which the filing notes.
//
// The owner is the scan's filing (WalkFiling): what one scan learnt is
// forgotten with it. Outside a scan, a look-up with an index of its own reads
// the folder as the scan's first look-up does, and keeps nothing.
//
// Threads: the filing's thread only.
class FolderMovieIndex
{
public:
  // The folders kept: a scan files its folders one after the other, and a
  // library of one folder per movie would otherwise keep every movie of the
  // section. A folder dropped is read again if it is looked up again.
  static constexpr std::size_t kFoldersKept = 16;

  FolderMovieIndex() = default;
  FolderMovieIndex(const FolderMovieIndex&) = delete;
  FolderMovieIndex& operator=(const FolderMovieIndex&) = delete;

  // The id of the movie of the section holding a live media item (other
  // than ownMediaItemId) in the folder whose stored critical hints are these
  // hints', or -1. Database errors are thrown.
  int movieNamedAlike(const Database& db, int sectionId, int directoryId,
                      const std::map<std::string, std::string>& hints, int ownMediaItemId);

  // Takes in a media item the filing wrote or matched, as the database now
  // holds it, under each kept folder one of its parts lies in. Never throws:
  // when the database cannot say, every folder is forgotten (and read again
  // when next looked up) rather than kept without the media item.
  void note(const Database& db, int mediaItemId);

private:
  // The values of the critical hints of a movie, in their order.
  using Names = std::vector<std::string>;
  struct Folder
  {
    int sectionId;
    int directoryId;
    // The media items named so, in id order.
    std::map<Names, std::set<int>> mediaByNames;
  };

  static Names NamesOf(const std::map<std::string, std::string>& hints);
  static Names NamesOfStored(const std::string& storedHints);

  Folder& folder(const Database& db, int sectionId, int directoryId);
  // The movie of a candidate when it still meets the search's conditions,
  // else -1.
  static int confirm(const Database& db, const Folder& folder, int mediaItemId, const Names& names);

  // The most recently looked-up folder first.
  std::list<Folder> m_folders;
};
