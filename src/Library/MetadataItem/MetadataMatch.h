#pragma once
// One candidate of an agent search: what the running server's agents think an
// item is (its guid and name), with their score. The search reply lists the
// candidates best first; a candidate may carry nested candidates (children).
//
// Built from the reply's XML only; an object belongs to the thread that made it.

#include <memory>
#include <string>
#include <vector>

#include "MediaObject.h"
#include "XmlUtils.h"

class MetadataMatch;
typedef std::shared_ptr<MetadataMatch> MetadataMatchPtr;

class MetadataMatch : public MediaObject
{
public:
  MetadataMatch() = default;
  ~MetadataMatch() override;

  // "SearchResult".
  std::string className() const override;
  // The element with its attributes and each child as a nested element.
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // A candidate element of a search reply with its nested elements, to any
  // depth; integer attributes that are absent or no number read as -1.
  static MetadataMatchPtr CreateFromXml(const XmlNodePtr& node);

  int id = -1;
  std::string guid;
  std::string name;
  std::string thumb;
  std::string type;
  int score = -1;
  int year = 0;
  int index = -1;
  int matched = -1;
  int parentID = -1;
  std::string parentName;
  std::string parentGUID;
  std::vector<MetadataMatchPtr> children;
};
