#pragma once
// One condition: a field (a MetadataItem::MetadataField, or a schema's field),
// what is tested of it, the comparison and the value as text.
//
// Building a leaf member by member rewrites three pseudo fields into tests on
// real columns (unwatched, unwatchedLeaves, duplicate); copying does not
// rewrite again.

#include <string>

#include "Library/MediaWizard/FieldFunction.h"
#include "Library/MediaWizard/QueryEmitterColumnType.h"
#include "Library/MediaWizard/Rule.h"
#include "Library/MediaWizard/RuleOperator.h"
#include "Library/MediaWizard/RuleUnit.h"

class RuleLeaf : public Rule
{
public:
  RuleLeaf(int field, const RuleOperator& op, const std::string& value, const RuleUnit& units, int type = -1,
           FieldFunction::Enum fieldFunction = FieldFunction::None);
  RuleLeaf(const RuleLeaf&) = default;
  RuleLeaf& operator=(const RuleLeaf&) = default;
  ~RuleLeaf() override;

  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;
  // Hands the emitter a fresh copy of this leaf, never the leaf itself.
  void emit(QueryEmitter& emitter) override;
  bool hasCondition() const override { return true; }

  // Members, not the serialisable attribute map.
  bool operator==(const RuleLeaf& other) const;

  // Whether the value can be compared with a field of the column type: a
  // number for numeric fields (each member of an In list, the count of a
  // counted tag), a time value for time fields. libraryFields: the field is
  // a library field (a resolution class and a decade have values of their
  // own).
  bool valueFits(QueryEmitterColumnType::Enum columnType, bool libraryFields) const;

  int field;
  FieldFunction::Enum fieldFunction;
  RuleOperator op;
  std::string value;
  RuleUnit units;
  int type;

private:
  void performTransformations();
};
