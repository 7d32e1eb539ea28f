#pragma once
// How a query over a source other than the library's items names and types
// its fields. Library queries leave Query::schema empty and use the library's
// field dictionary and columns instead; a schema replaces that knowledge in
// the generic parser and in both emitters.

#include <string>

#include "Library/MediaWizard/QueryEmitterColumnType.h"

class QuerySchema
{
public:
  virtual ~QuerySchema() = default;

  // The field number of a name; -1 when the source has no such field.
  virtual int lookupField(const std::string& name) const = 0;
  virtual QueryEmitterColumnType::Enum getFieldType(int field) const = 0;
  // The field's name, as the query-string emitter writes it; empty when the
  // field has none.
  virtual std::string fieldName(int field) const = 0;
  // Whether equality tests on the field are text searches (contains, starts
  // with, ends with).
  virtual bool isSubstringField(int field) const = 0;
  // The table (or alias) holding the fields of a metadata type for a result type.
  virtual std::string computeTable(int metadataType, int resultType) const = 0;
  virtual std::string computeColumn(int field) const = 0;
};
