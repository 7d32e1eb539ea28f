/*
 * Checks the two mappings between item kinds and metadata type numbers. Several kinds share a
 * number, so the way back can return just one of them: a mapped number survives the round trip,
 * but a kind may not. A miss is -1 in one direction and the unknown kind in the other.
 */
#include <gtest/gtest.h>

#include "MetadataType.h"
#include "ZarnClient/ZarnItemType.h"

TEST(ZarnItemTypeTest, MetadataTypesOfItemKinds)
{
  // Several rows share a number: clip and generic video give 12, track and podcast 10, and the
  // plain, genre and photo directories 14. Devices and playlists have no metadata type and give
  // -1.
  const struct
  {
    ZarnItemType type;
    int metadataType;
  } cases[] = {{ZarnItemMovie, 1},         {ZarnItemEpisode, 4},       {ZarnItemClip, 12},
               {ZarnItemGenericVideo, 12}, {ZarnItemTrailer, 5},       {ZarnItemTrack, 10},
               {ZarnDirectoryPodcast, 10}, {ZarnItemPhoto, 13},        {ZarnDirectoryShow, 2},
               {ZarnDirectorySeason, 3},   {ZarnDirectoryArtist, 8},   {ZarnDirectoryAlbum, 9},
               {ZarnDirectory, 14},        {ZarnDirectoryGenre, 14},   {ZarnDirectoryPhotos, 14},
               {ZarnItemDevice, -1},       {ZarnDirectoryPlaylist, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.metadataType, ToMetadataType(c.type)) << c.type;
}

TEST(ZarnItemTypeTest, ItemKindsOfMetadataTypesAndTheWayBack)
{
  const struct
  {
    int metadataType;
    ZarnItemType type;
  } cases[] = {{1, ZarnItemMovie},         {2, ZarnDirectoryShow},   {3, ZarnDirectorySeason},
               {4, ZarnItemEpisode},       {5, ZarnItemTrailer},     {8, ZarnDirectoryArtist},
               {9, ZarnDirectoryAlbum},    {10, ZarnItemTrack},      {12, ZarnItemClip},
               {13, ZarnItemPhoto},        {14, ZarnDirectoryPhotos}, {15, ZarnItemUnknown},
               {-1, ZarnItemUnknown}};
  // The rows for 15 and -1 skip the way back: both end at the unknown kind, so the number they
  // came from can't be recovered.
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.type, ToItemType(c.metadataType)) << c.metadataType;
    // Every mapped metadata type survives the round trip.
    if (c.type != ZarnItemUnknown)
      EXPECT_EQ(c.metadataType, ToMetadataType(ToItemType(c.metadataType))) << c.metadataType;
  }
  // Not inverses: these come back as another kind.
  EXPECT_EQ(ZarnItemClip, ToItemType(ToMetadataType(ZarnItemGenericVideo)));
  // A podcast maps to 10, which belongs to the track on the way back.
  EXPECT_EQ(ZarnItemTrack, ToItemType(ToMetadataType(ZarnDirectoryPodcast)));
  // A genre maps to 14, which comes back as a photo directory.
  EXPECT_EQ(ZarnDirectoryPhotos, ToItemType(ToMetadataType(ZarnDirectoryGenre)));
}
