// Replacing the tag list that a tag field stands for.

#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/TagTagging.h"
#include "Log.h"

void MetadataItem::setField(const Database& db, MetadataField field, std::vector<TagTagging>& tagList, bool forced)
{
  decodeFieldsIfNeeded();
  if (isFieldLocked(field) && !forced)
    return;
  // FieldToTagType hands a field that is no tag field back as its own number,
  // which is some other tag type's: checked here, or the title would replace
  // the genres.
  if (!IsFieldTag(field))
  {
    Log::Out(LOG_LEVEL_ERROR, "Trying to set tags of field %d, which stands for no tags.", static_cast<int>(field));
    return;
  }
  setTags(db, FieldToTagType(field), tagList);
  m_parameterState = DIRTY;
}
