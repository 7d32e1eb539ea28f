#pragma once
// A limit of a query; only a limit in Items bounds the number of rows.

#include <string>

#include "Library/MediaWizard/RuleUnit.h"
#include "Serializable.h"

class QueryLimit : public Serializable
{
public:
  QueryLimit(int limit, const RuleUnit& units);
  ~QueryLimit() override;

  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  int limit;
  RuleUnit units;
};
