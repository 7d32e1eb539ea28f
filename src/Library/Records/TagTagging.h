#pragma once
// One link of an item to a tag as the writers of tags hand it over: the
// tagging (position, role or text, time span, thumb) and the tag it names.
// Every list of tags an item receives (bundle loaders, chapters, photo
// analysis, copies between items) is a vector of these given to
// MetadataItem::setTags.
//
// Copies share the two objects: setTags writes ids, indexes and the tag type
// into them, and the caller sees those afterwards. A list is used by one
// thread at a time.

#include <memory>
#include <string>

class Tag;
class Tagging;
typedef std::shared_ptr<Tag> TagPtr;
typedef std::shared_ptr<Tagging> TaggingPtr;

class TagTagging
{
public:
  // A new tag with an empty name and a new tagging.
  TagTagging();
  explicit TagTagging(const std::string& tagName);
  // The given tag, shared, with a new tagging whose text is taggingText.
  TagTagging(const TagPtr& existingTag, const std::string& taggingText);
  TagTagging(const std::string& tagName, int tagType, int tagValue);

  // The tag's name; empty without a tag.
  std::string getTag() const;

  TaggingPtr tagging;
  TagPtr tag;
};

// Tag names in ascending order ignoring case (each character lower-cased in
// the global locale).
bool SortTagTaggingByTag(const TagTagging& a, const TagTagging& b);
bool SortTagByTag(const TagPtr& a, const TagPtr& b);
