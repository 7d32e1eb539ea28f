#pragma once
// How SOCI loads and binds the library's records: one partial specialisation
// of soci::type_conversion serves every record type, so a record states its
// row mapping once, in its DatabaseRowConversion, and nothing else.
//
// A record type takes part by specialising DatabaseRowConversion, beside its
// class, with either
//   static void Read(const DatabaseRow& row, T& record);
//   static void Write(DatabaseRowWriter& row, const T& record);
// (the mapping that also serves the direct loads and the cached statements,
// Rows/DatabaseRow.h and Rows/DatabaseRowWriter.h), or, for a record whose
// mapping reads and names SOCI's values itself,
//   static void ReadValues(const soci::values& v, soci::indicator ind, T& record);
//   static void WriteValues(soci::values& v, const T& record);
// ReadValues and WriteValues, when given, are what SOCI runs (a record may keep
// Read or Write beside them for the direct loads and the cached statements). A
// record that is only read needs no writer. A bound record is never NULL as a
// whole.
//
// The specialisation is found for a type only where its DatabaseRowConversion
// is declared, so the record's header declares it right after the class. The
// rows themselves are reached through two functions of RecordTypeConversion.cpp,
// which keeps DatabaseRow, DatabaseRowWriter and SOCI's own headers out of the
// records' headers.

#include <type_traits>
#include <utility>

#include <soci/type-conversion-traits.h>

template <class T>
struct DatabaseRowConversion;

class DatabaseRow;
class DatabaseRowWriter;

namespace soci
{
class values;
}

namespace RecordTypeConversionDetail
{
template <class T, class = void>
struct ReadsRows : std::false_type
{
};
template <class T>
struct ReadsRows<T, std::void_t<decltype(DatabaseRowConversion<T>::Read(std::declval<const DatabaseRow&>(),
                                                                         std::declval<T&>()))>> : std::true_type
{
};
template <class T, class = void>
struct ReadsValues : std::false_type
{
};
template <class T>
struct ReadsValues<T, std::void_t<decltype(DatabaseRowConversion<T>::ReadValues(
                         std::declval<const soci::values&>(), std::declval<soci::indicator>(), std::declval<T&>()))>>
  : std::true_type
{
};
template <class T, class = void>
struct WritesValues : std::false_type
{
};
template <class T>
struct WritesValues<T, std::void_t<decltype(DatabaseRowConversion<T>::WriteValues(std::declval<soci::values&>(),
                                                                                 std::declval<const T&>()))>>
  : std::true_type
{
};

// Runs read on the row that v holds (a DatabaseRow over SOCI's values).
void ReadRow(const soci::values& v, void (*read)(const DatabaseRow& row, void* record), void* record);
// Runs write with a DatabaseRowWriter that names the values to v.
void WriteRow(soci::values& v, void (*write)(DatabaseRowWriter& row, const void* record), const void* record);
} // namespace RecordTypeConversionDetail

template <class T>
struct IsDatabaseRecord
  : std::integral_constant<bool, RecordTypeConversionDetail::ReadsRows<T>::value ||
                                   RecordTypeConversionDetail::ReadsValues<T>::value>
{
};

template <class T>
struct RecordTypeConversion
{
  typedef soci::values base_type;

  static void from_base(const soci::values& v, soci::indicator ind, T& record)
  {
    if constexpr (RecordTypeConversionDetail::ReadsValues<T>::value)
      DatabaseRowConversion<T>::ReadValues(v, ind, record);
    else
      RecordTypeConversionDetail::ReadRow(
        v, [](const DatabaseRow& row, void* r) { DatabaseRowConversion<T>::Read(row, *static_cast<T*>(r)); },
        &record);
  }

  static void to_base(const T& record, soci::values& v, soci::indicator& ind)
  {
    if constexpr (RecordTypeConversionDetail::WritesValues<T>::value)
      DatabaseRowConversion<T>::WriteValues(v, record);
    else
      RecordTypeConversionDetail::WriteRow(
        v,
        [](DatabaseRowWriter& row, const void* r) { DatabaseRowConversion<T>::Write(row, *static_cast<const T*>(r)); },
        &record);
    ind = soci::i_ok;
  }
};

namespace soci
{
template <class T>
struct type_conversion<T, std::enable_if_t<IsDatabaseRecord<T>::value>> : RecordTypeConversion<T>
{
};
} // namespace soci
