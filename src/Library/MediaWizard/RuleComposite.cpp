/*
 * Writes a group of conditions either as a serialised element or, through an emitter, as query
 * text. Both walk the child list in its order, but only emitting filters it: hasCondition decides
 * recursively which children count, and emit then brackets and joins those. The recursion has no
 * guard of its own, so the tree must be free of cycles.
 */
#include "Library/MediaWizard/RuleComposite.h"

#include "Library/MediaWizard/QueryEmitter.h"
#include "SerializationFormatter.h"

RuleComposite::RuleComposite(const RuleMatch& match) : match(match)
{
}

RuleComposite::~RuleComposite() = default;

std::string RuleComposite::className() const
{
  return "Rule";
}

void RuleComposite::serialize(const SerializationFormatterPtr& formatter)
{
  serializeClassStart(formatter, "Rule");
  doSerialize(formatter);
  formatter->emitTagEnd();
  SerializeList(formatter, rules);
  formatter->emitFullClassEnd("Rule");
}

void RuleComposite::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "type", "composite");
  // Every match other than AnyRule, Invalid included, is written as "and".
  serializeAttribute(formatter, "operator", match.value == RuleMatch::AnyRule ? "or" : "and");
}

bool RuleComposite::hasCondition() const
{
  for (const RulePtr& child : rules)
    if (child && child->hasCondition())
      return true;
  return false;
}

void RuleComposite::emit(QueryEmitter& emitter)
{
  // Children that would write nothing would leave a combiner dangling
  // ("a and "), so only the others count.
  std::vector<Rule*> children;
  children.reserve(rules.size());
  for (const RulePtr& child : rules)
    if (child && child->hasCondition())
      children.push_back(child.get());

  // For the children a, an empty group and b, two count: match start, a, combiner, b, match end. A
  // lone survivor goes out bare.
  const bool bracket = children.size() > 1;
  if (bracket)
    emitter.emitMatchStart(match);
  for (std::size_t i = 0; i < children.size(); ++i)
  {
    if (i > 0)
      emitter.emitRuleCombiner(match);
    children[i]->emit(emitter);
  }
  if (bracket)
    emitter.emitMatchEnd(match);
}
