#pragma once
// Orderings and equivalences of list members for sorting containers
// (std::sort with the ordering ones, std::unique with the "Equals" ones).
// The artist and album predicates take their arguments as MediaArtist and
// MediaAlbum without checking: callers pass lists of that class only.

#include "MediaObject.h"

// By getLabel, byte-wise, ascending.
bool LabelPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
// Newest first.
bool AddedAtPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
// Most recently accessed first (Directory members).
bool LastAccessedAtPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
// Most played first.
bool PlayCountPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
// By lower-case artist name (MediaArtist members).
bool ArtistSortPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
bool ArtistEqualsPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
// By album artist, then album title (MediaAlbum members).
bool AlbumSortByAlbumArtistPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
bool AlbumEqualsPredicate(const MediaObjectPtr& left, const MediaObjectPtr& right);
