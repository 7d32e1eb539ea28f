#pragma once
// One sort key of a query: a field, of the query's own type or of a related
// type (the show of an episode), ascending or descending.

#include <string>
#include <vector>

#include "Library/MediaWizard/QueryFwd.h"
#include "Serializable.h"

class QueryOrder : public Serializable
{
public:
  explicit QueryOrder(int field, int type = -1, bool ascending = true);
  ~QueryOrder() override;

  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Appends one key per piece of a sort text as the query-string emitter
  // writes it ("title,show.year:desc"): an optional type prefix, a field
  // name and ":desc" for a descending key. A field that has no name, no
  // column to sort by, or is a tag field throws std::runtime_error "Invalid
  // field for sort: " followed by the name; keys before it stay appended.
  static void ParseList(const std::string& text, std::vector<QueryOrderPtr>& orders);

  // The field and type of one sort or group key: "show.year" gives the
  // show's type and the field year, "year" the type -1. A field without a
  // name, without a column to sort by, or a tag field throws
  // std::runtime_error with message followed by the name.
  static void ParseKey(const std::string& key, const std::string& message, int& field, int& type);

  int field;
  bool ascending;
  int type;
};
