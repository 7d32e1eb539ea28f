#pragma once
// The list members of the server's browsing views that the sort predicates
// of MediaObjectPredicates.h read: a folder of a browsed tree, an artist and
// an album. Only what the predicates need is modelled here.

#include <ctime>
#include <string>

#include "MediaObject.h"

class Directory : public MediaObject
{
public:
  std::string className() const override { return "Directory"; }
  time_t getLastAccessedAt() const { return lastAccessedAt; }

  time_t lastAccessedAt = 0;
};

class MediaArtist : public MediaObject
{
public:
  std::string className() const override { return "Artist"; }
  // The artist's name in lower case, the key of sorting and de-duplication.
  const std::string& getLowerArtist() const { return lowerArtist; }

  std::string lowerArtist;
};

class MediaAlbum : public MediaObject
{
public:
  std::string className() const override { return "Album"; }
  const std::string& getArtist() const { return artist; }
  const std::string& getAlbum() const { return album; }

  std::string artist;
  std::string album;
};
