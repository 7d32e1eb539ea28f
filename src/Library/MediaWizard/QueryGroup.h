#pragma once
// One grouping key of a query.

#include <string>
#include <vector>

#include "Library/MediaWizard/QueryFwd.h"
#include "Serializable.h"

class QueryGroup : public Serializable
{
public:
  explicit QueryGroup(int field, int type = -1);
  ~QueryGroup() override;

  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Appends one key per piece of a group text ("title,show.year"); the rules
  // of QueryOrder::ParseList without a direction, with the message "Invalid
  // field for group: ".
  static void ParseList(const std::string& text, std::vector<QueryGroupPtr>& groups);

  int field;
  int type;
};
