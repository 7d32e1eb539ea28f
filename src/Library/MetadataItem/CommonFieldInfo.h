#pragma once
// One entry of the field list of the common item of a selection
// (MetadataItem::FindCommon): which value is compared, under which name it
// is written, and where its column lives.

#include <string>
#include <utility>

#include "Library/MetadataItem/MetadataItem.h"

struct CommonFieldInfo
{
  // Empty texts take the field's name, "metadata_items" and the field's
  // column; an INVALID field keeps the texts it is given.
  CommonFieldInfo(MetadataItem::MetadataField fieldParam, std::string serializationNameParam,
                  std::string databaseTableParam, std::string databaseColumnParam, bool isCommonParam);

  MetadataItem::MetadataField field;
  std::string serializationName;
  std::string databaseTable;
  std::string databaseColumn;
  // Cleared at the first item whose value differs.
  bool isCommon;
};
