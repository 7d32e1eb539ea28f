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

// The library's metadata type of a kind of item (a clip for a generic video,
// a track for a podcast, a photo album for plain directories and genres); -1
// for a kind without one.
int ToMetadataType(ZarnItemType type);
// The kind of item of a library metadata type; ZarnItemUnknown for a type
// without one. Not the inverse of ToMetadataType for every kind.
ZarnItemType ToItemType(int type);
