/*
 * Wraps SOCI's values in a row object that lives for one call and passes it, with the untyped
 * record, to a callback that casts the record back.
 */
#include "Library/Database/Rows/RecordTypeConversion.h"

#include <soci/soci.h>

#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"

namespace RecordTypeConversionDetail
{
void ReadRow(const soci::values& v, void (*read)(const DatabaseRow& row, void* record), void* record)
{
  read(DatabaseRow(v), record);
}

void WriteRow(soci::values& v, void (*write)(DatabaseRowWriter& row, const void* record), const void* record)
{
  DatabaseRowWriter row(v);
  write(row, record);
}
} // namespace RecordTypeConversionDetail
