#pragma once
// The generic row loaders of Database. Included by the record types whose row
// conversions call GetChildren and BelongsTo, and by their finders.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/ProcessCpuTimer.h"

template <class T>
void Database::CollapseRow(std::vector<std::shared_ptr<T>>& ret, const T& obj, int& lastID)
{
  if (obj.id != lastID || ret.empty())
  {
    std::shared_ptr<T> record = DatabaseRecord<T>::MakeEmpty();
    *record = obj;
    ret.push_back(std::move(record));
  }
  else if (ret.back().use_count() == 1)
  {
    // Another row of the same record: nobody else holds the copy yet, so it
    // is refreshed in place rather than replaced.
    *ret.back() = obj;
  }
  else
  {
    std::shared_ptr<T> record = DatabaseRecord<T>::MakeEmpty();
    *record = obj;
    ret.back() = std::move(record);
  }
  lastID = obj.id;
}

template <class T>
void Database::GetList(soci::statement& st, std::vector<std::shared_ptr<T>>& ret, T& obj)
{
  int lastID = -1;
  ProcessCpuTimer timer;

  st.execute(false);
  RowFetchScope rows;
  for (rows.nextRow(); st.fetch(); rows.nextRow())
  {
    Database::CollapseRow(ret, obj, lastID);
  }

  ReportLoadTime(static_cast<float>(timer.milliseconds()), ret.size());
}

template <class T>
std::vector<std::shared_ptr<T>> Database::GetList(soci::statement& st, T& obj)
{
  std::vector<std::shared_ptr<T>> ret;
  GetList(st, ret, obj);
  return ret;
}

template <class T>
void Database::GetChildren(const soci::values& v, soci::indicator ind, const char* childID,
                           std::vector<std::shared_ptr<T>>& childList)
{
  int id = RowId(v, childID);
  if (id == -1)
    return;

  std::shared_ptr<T> child;
  if (!childList.empty() && childList.back()->id == id)
  {
    child = childList.back();
  }
  else
  {
    child = DatabaseRecord<T>::MakeEmpty();
    childList.push_back(child);
  }
  soci::type_conversion<T>::from_base(v, ind, *child);
}

template <class T>
void Database::BelongsTo(const soci::values& v, soci::indicator ind, const char* childID,
                         std::shared_ptr<T>& child)
{
  std::vector<std::shared_ptr<T>> found;
  GetChildren(v, ind, childID, found);
  if (!found.empty())
    child = found.front();
}

namespace DatabaseLoaderDetail
{
// Types whose empty record is the default-constructed one are reset in place;
// the others through their own MakeEmpty.
template <class T, class = void>
struct HasDefaultEmptyRecord : std::false_type
{
};
template <class T>
struct HasDefaultEmptyRecord<T, decltype(void(DatabaseRecord<T>::kDefaultConstructed))>
  : std::integral_constant<bool, DatabaseRecord<T>::kDefaultConstructed>
{
};

template <class T>
void ResetRecord(T& record)
{
  if constexpr (HasDefaultEmptyRecord<T>::value)
    record = T();
  else
    record = *DatabaseRecord<T>::MakeEmpty();
}
} // namespace DatabaseLoaderDetail

template <class T>
bool Database::BeginRecordRow(const soci::values& v, const char* idColumn, T& record)
{
  int id = RowId(v, idColumn);
  if (id == record.id)
    return false;
  DatabaseLoaderDetail::ResetRecord(record);
  record.id = id;
  return true;
}

template <class T>
T Database::RowValue(const soci::values& v, const char* column, const T& nullValue)
{
  std::size_t position = 0;
  if (!ColumnPosition(v, column, position) || v.get_indicator(position) == soci::i_null)
    return nullValue;
  return v.get<T>(position);
}
