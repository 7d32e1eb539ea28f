/*
 * Builds links between an item and a tag and orders them by tag name, with both sort functions
 * sharing NameOf and LessNoCase so that a missing tag sorts like an empty name.
 */
#include "Library/Records/TagTagging.h"

#include <algorithm>
#include <locale>

#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"

namespace
{
bool LessNoCase(const std::string& a, const std::string& b)
{
  // The tolower overload that takes a locale accepts a plain char, so bytes above 127 need no
  // cast.
  const std::locale locale;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return std::tolower(x, locale) < std::tolower(y, locale);
  });
}

const std::string& NameOf(const TagPtr& tag)
{
  // Static because the function returns a reference, which must outlive the call when there is no
  // tag.
  static const std::string none;
  return tag ? tag->tag : none;
}
} // namespace

TagTagging::TagTagging() : tagging(std::make_shared<Tagging>()), tag(std::make_shared<Tag>()) {}

TagTagging::TagTagging(const std::string& tagName)
  : tagging(std::make_shared<Tagging>()), tag(std::make_shared<Tag>(tagName))
{
}

TagTagging::TagTagging(const TagPtr& existingTag, const std::string& taggingText)
  : tagging(std::make_shared<Tagging>()), tag(existingTag)
{
  tagging->text = taggingText;
}

TagTagging::TagTagging(const std::string& tagName, int tagType, int tagValue)
  : tagging(std::make_shared<Tagging>()), tag(std::make_shared<Tag>(tagName))
{
  tag->tagType = tagType;
  tag->tagValue = tagValue;
}

std::string TagTagging::getTag() const
{
  return NameOf(tag);
}

bool SortTagTaggingByTag(const TagTagging& a, const TagTagging& b)
{
  return LessNoCase(NameOf(a.tag), NameOf(b.tag));
}

bool SortTagByTag(const TagPtr& a, const TagPtr& b)
{
  return LessNoCase(NameOf(a), NameOf(b));
}
