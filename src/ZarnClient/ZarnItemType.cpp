/*
 * Translates between item kinds and the library's metadata types with two independent switches
 * that share no table, so a new kind or type has to be added to both. Several kinds fall together
 * on the way to a metadata type, and the way back picks one of them.
 */
#include "ZarnClient/ZarnItemType.h"

#include "MetadataType.h"

int ToMetadataType(ZarnItemType type)
{
  switch (type)
  {
  case ZarnItemMovie: return METADATA_MOVIE;
  case ZarnItemEpisode: return METADATA_EPISODE;
  case ZarnItemClip:
  // Comes back from ToItemType as ZarnItemClip, so a generic video does not survive the round
  // trip.
  case ZarnItemGenericVideo: return METADATA_CLIP;
  case ZarnItemTrailer: return METADATA_TRAILER;
  case ZarnItemTrack:
  case ZarnDirectoryPodcast: return METADATA_TRACK;
  case ZarnItemPhoto: return METADATA_PHOTO;
  case ZarnDirectoryShow: return METADATA_SHOW;
  case ZarnDirectorySeason: return METADATA_SEASON;
  case ZarnDirectoryArtist: return METADATA_ARTIST;
  case ZarnDirectoryAlbum: return METADATA_ALBUM;
  case ZarnDirectory:
  case ZarnDirectoryGenre:
  // All three come back as ZarnDirectoryPhotos.
  case ZarnDirectoryPhotos: return METADATA_PHOTO_ALBUM;
  default: return -1;
  }
}

ZarnItemType ToItemType(int type)
{
  switch (type)
  {
  case METADATA_MOVIE: return ZarnItemMovie;
  case METADATA_SHOW: return ZarnDirectoryShow;
  case METADATA_SEASON: return ZarnDirectorySeason;
  case METADATA_EPISODE: return ZarnItemEpisode;
  case METADATA_TRAILER: return ZarnItemTrailer;
  case METADATA_ARTIST: return ZarnDirectoryArtist;
  case METADATA_ALBUM: return ZarnDirectoryAlbum;
  case METADATA_TRACK: return ZarnItemTrack;
  case METADATA_CLIP: return ZarnItemClip;
  case METADATA_PHOTO: return ZarnItemPhoto;
  case METADATA_PHOTO_ALBUM: return ZarnDirectoryPhotos;
  default: return ZarnItemUnknown;
  }
}
