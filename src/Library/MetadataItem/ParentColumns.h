#pragma once

// The parent's columns that the joined loads of an item select beside its
// own, under the names its row mapping reads them by. Shared by the finders
// and the paged and recent queries, which must agree with that mapping.
inline constexpr const char* kParentDataFields =
  "parents.user_thumb_url as metadata_items_parents_user_thumb_url,parents.user_art_url as "
  "metadata_items_parents_user_art_url,parents.user_music_url as metadata_items_parents_user_music_url,"
  "parents.added_at as metadata_items_parents_added_at,parents.updated_at as metadata_items_parents_updated_at,"
  "parents.`index` as metadata_items_parents_index, parents.title as metadata_items_parents_title";
