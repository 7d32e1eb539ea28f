/*
 * Holds a query's limit and writes it out as attributes.
 */
#include "Library/MediaWizard/QueryLimit.h"

QueryLimit::QueryLimit(int limit, const RuleUnit& units) : limit(limit), units(units)
{
}

QueryLimit::~QueryLimit() = default;

std::string QueryLimit::className() const
{
  return "Limit";
}

void QueryLimit::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "limit", limit);
  // The unit is left out for Items, so a limit without one is read as a number of rows.
  if (units.value != RuleUnit::Items)
    serializeAttribute(formatter, "unit", RuleUnit::ToString(units.value));
}
