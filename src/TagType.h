#pragma once
// The library's tag types: the numbers stored in tags.tag_type, shared with the
// media server and its clients. They never change. Code that needs a tag type
// includes this header and names the type; SQL text that needs one builds the
// number from the name (std::to_string) rather than spelling it.
//
// The tag fields of MetadataItem (its MetadataField enumeration) are another
// vocabulary: most of them equal their tag type, but not all (the genre field
// is 15, the genre tag type 1); MetadataItem::FieldToTagType converts.

enum TagType
{
  TAG_TYPE_TAG = 0,
  TAG_TYPE_GENRE = 1,
  TAG_TYPE_COLLECTION = 2,
  TAG_TYPE_DIRECTOR = 4,
  TAG_TYPE_WRITER = 5,
  TAG_TYPE_ACTOR = 6,
  TAG_TYPE_PRODUCER = 7,
  TAG_TYPE_COUNTRY = 8,
  TAG_TYPE_CHAPTER = 9,
  TAG_TYPE_REVIEW = 10,
  TAG_TYPE_LABEL = 11,
  TAG_TYPE_BOOKMARK = 22,
  TAG_TYPE_LINK = 41,
  TAG_TYPE_VERSION_TARGET = 42,
  // What photo analysis finds in a picture's EXIF.
  TAG_TYPE_CAMERA_MAKE = 200,
  TAG_TYPE_CAMERA_MODEL = 201,
  TAG_TYPE_APERTURE = 202,
  TAG_TYPE_EXPOSURE = 203,
  TAG_TYPE_ISO = 204,
  TAG_TYPE_LENS = 205,
  TAG_TYPE_DEVICE = 206,
  // Found by the image tagging service; the tagging index keeps its confidence.
  TAG_TYPE_AUTOTAG = 207,
  TAG_TYPE_MOOD = 300,
  TAG_TYPE_SIMILAR_ARTIST = 305,
  TAG_TYPE_CONCERT = 306,
  TAG_TYPE_AWARD = 307,
  TAG_TYPE_SPORT = 308,
  TAG_TYPE_TEAM = 309,
  TAG_TYPE_CHANNEL = 310
};
