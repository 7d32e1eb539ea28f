/*
 * Translates unit texts to units and back and tells time units from the others. Parsing accepts
 * several texts per unit and writing gives one, so "days" comes back as "d". Seconds is written as
 * an empty text, which parsing refuses, so not every unit survives the round trip.
 */
#include "Library/MediaWizard/RuleUnit.h"

#include <stdexcept>
#include <utility>

namespace
{
// Case matters: "MB" is a unit and "mb" is not. The search stops at the first match, so a text may
// stand here only once.
const std::pair<const char*, RuleUnit::Enum> kUnitTexts[] = {
  {"items", RuleUnit::Items},     {"seconds", RuleUnit::Seconds},     {"s", RuleUnit::Seconds},
  {"minutes", RuleUnit::Minutes}, {"m", RuleUnit::Minutes},           {"hours", RuleUnit::Hours},
  {"h", RuleUnit::Hours},         {"days", RuleUnit::Days},           {"d", RuleUnit::Days},
  {"weeks", RuleUnit::Weeks},     {"w", RuleUnit::Weeks},             {"months", RuleUnit::Months},
  {"mon", RuleUnit::Months},      {"years", RuleUnit::Years},         {"y", RuleUnit::Years},
  {"megabytes", RuleUnit::Megabytes}, {"MB", RuleUnit::Megabytes},    {"gigabytes", RuleUnit::Gigabytes},
  {"GB", RuleUnit::Gigabytes}};
}

RuleUnit::Enum RuleUnit::Parse(const std::string& text)
{
  for (const auto& [unitText, unit] : kUnitTexts)
    if (text == unitText)
      return unit;
  throw std::runtime_error("Unknown unit: " + text);
}

std::string RuleUnit::ToString(const Enum& unit)
{
  switch (unit)
  {
  case Minutes: return "m";
  case Hours: return "h";
  case Days: return "d";
  case Weeks: return "w";
  case Months: return "mon";
  case Years: return "y";
  case Megabytes: return "MB";
  case Gigabytes: return "GB";
  default: return std::string();
  }
}

bool RuleUnit::IsTimeUnit(Enum unit)
{
  // Units are tested by name because the numbers overlap: Megabytes (1024) lies between Minutes
  // (60) and Hours (3600).
  switch (unit)
  {
  case Seconds:
  case Minutes:
  case Hours:
  case Days:
  case Weeks:
  case Months:
  case Years: return true;
  default: return false;
  }
}
