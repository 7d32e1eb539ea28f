#pragma once
// Conditions joined by "and" (AllRules) or "or" (AnyRule). A composite with
// one child emits only that child; children that emit nothing (empty
// pointers, composites without conditions) are passed over, so an empty
// group is no condition at all.

#include <vector>

#include "Library/MediaWizard/Rule.h"
#include "Library/MediaWizard/RuleMatch.h"

class RuleComposite : public Rule
{
public:
  explicit RuleComposite(const RuleMatch& match);
  RuleComposite(const RuleComposite&) = default;
  RuleComposite& operator=(const RuleComposite&) = default;
  ~RuleComposite() override;

  std::string className() const override;
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;
  void emit(QueryEmitter& emitter) override;
  bool hasCondition() const override;

  RuleMatch match;
  std::vector<RulePtr> rules;
};
