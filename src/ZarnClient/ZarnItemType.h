#pragma once
// The kinds of item in a server reply; values 16 and above are directories.
// The values are fixed: other code stores and compares them as numbers.

enum ZarnItemType
{
  ZarnItemNone = 0,
  ZarnItemUnknown = 1,
  ZarnItemDevice = 2,
  ZarnItemMovie = 3,
  ZarnItemEpisode = 4,
  ZarnItemClip = 5,
  ZarnItemGenericVideo = 6,
  ZarnItemTrailer = 7,
  ZarnItemTrack = 8,
  ZarnItemPhoto = 9,
  ZarnItemSetting = 10,
  ZarnItemRelease = 11,
  ZarnItemPackage = 12,
  ZarnItemTimeline = 13,
  ZarnItemCodec = 14,
  ZarnItemChannel = 15,
  ZarnDirectory = 16,
  ZarnDirectoryPlugin = 17,
  ZarnDirectoryGenre = 18,
  ZarnDirectoryShow = 19,
  ZarnDirectorySeason = 20,
  ZarnDirectoryMovie = 21,
  ZarnDirectoryArtist = 22,
  ZarnDirectoryAlbum = 23,
  ZarnDirectoryPodcast = 24,
  ZarnDirectoryPhotos = 25,
  ZarnDirectoryPlaylist = 26,
  ZarnDirectorySettings = 27,
  ZarnDirectorySearch = 28
};

// The library's metadata type (1 movie, 2 show, 3 season, 4 episode, 5
// trailer, 8 artist, 9 album, 10 track, 12 clip, 13 photo, 14 photo album) of
// an item kind, and back. The two are not inverses: generic videos come back
// as clips, podcasts as tracks, plain directories and genres as photo albums.
// A value outside the tables gives -1 and ZarnItemUnknown.
int ToMetadataType(ZarnItemType type);
ZarnItemType ToItemType(int metadataType);
