/*
 * Compares two list members by the fields of their class. The ordering predicates are strict, so
 * equal members give false both ways, as std::sort requires; a <= in place of < would break that.
 * std::unique compares neighbours, so the list has to be sorted by the same fields before an
 * "Equals" predicate can find its duplicates.
 */
#include "MediaObjectPredicates.h"

#include "BrowsingRecords.h"

bool LabelPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  return left->getLabel() < right->getLabel();
}

bool AddedAtPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  return left->addedAt > right->addedAt;
}

bool LastAccessedAtPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  // The cast is unchecked, so the list must hold Directory objects.
  return static_cast<const Directory&>(*left).getLastAccessedAt() >
         static_cast<const Directory&>(*right).getLastAccessedAt();
}

bool PlayCountPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  return left->playCount > right->playCount;
}

bool ArtistSortPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  return static_cast<const MediaArtist&>(*left).getLowerArtist() <
         static_cast<const MediaArtist&>(*right).getLowerArtist();
}

bool ArtistEqualsPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  return static_cast<const MediaArtist&>(*left).getLowerArtist() ==
         static_cast<const MediaArtist&>(*right).getLowerArtist();
}

bool AlbumSortByAlbumArtistPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  const auto& l = static_cast<const MediaAlbum&>(*left);
  const auto& r = static_cast<const MediaAlbum&>(*right);
  // The title decides only within one artist: artist "A" with title "Z" comes before artist "B"
  // with title "C".
  if (l.getArtist() != r.getArtist())
    return l.getArtist() < r.getArtist();
  return l.getAlbum() < r.getAlbum();
}

bool AlbumEqualsPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right)
{
  const auto& l = static_cast<const MediaAlbum&>(*left);
  const auto& r = static_cast<const MediaAlbum&>(*right);
  return l.getAlbum() == r.getAlbum() && l.getArtist() == r.getArtist();
}
