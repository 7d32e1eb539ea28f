#pragma once
// Value types shared by serialisable records and the formatters that write
// them: the output format and the ten-way attribute value.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

enum SerializationFormat : int
{
  SERIALIZATION_XML = 0,
  SERIALIZATION_JSON = 1
};

struct SerializableAttributeTypes
{
  enum Enum
  {
    Int = 0,
    Int64 = 1,
    Uint = 2,
    Double = 3,
    Bool = 4,
    String = 5,
    ConstCharPtr = 6,
    Long = 7,
    Ulong = 8,
    LongLong = 9
  };
};

// One attribute value. Int64, Long and LongLong are all 64 bits wide here, so
// std::variant cannot tell them apart by type; each constructor therefore
// picks its alternative by index, and Make<> reaches any alternative
// explicitly. Plain C++ values map as: int -> Int, unsigned -> Uint,
// long (and int64_t, time_t) -> Long, unsigned long (size_t, uint64_t) ->
// Ulong, long long -> LongLong, float/double -> Double, bool -> Bool,
// std::string and std::string_view -> String, const char* -> ConstCharPtr (a null pointer is taken
// as the empty text).
class SerializableAttribute
{
public:
  using Storage = std::variant<int32_t, int64_t, uint32_t, double, bool, std::string, const char*, long,
                               unsigned long, long long>;

  SerializableAttribute() : m_value(std::in_place_index<SerializableAttributeTypes::Int>, 0) {}
  SerializableAttribute(int v) : m_value(std::in_place_index<SerializableAttributeTypes::Int>, v) {}
  SerializableAttribute(unsigned v) : m_value(std::in_place_index<SerializableAttributeTypes::Uint>, v) {}
  SerializableAttribute(long v) : m_value(std::in_place_index<SerializableAttributeTypes::Long>, v) {}
  SerializableAttribute(unsigned long v) : m_value(std::in_place_index<SerializableAttributeTypes::Ulong>, v) {}
  SerializableAttribute(long long v) : m_value(std::in_place_index<SerializableAttributeTypes::LongLong>, v) {}
  SerializableAttribute(unsigned long long v)
      : m_value(std::in_place_index<SerializableAttributeTypes::Ulong>, static_cast<unsigned long>(v))
  {
  }
  SerializableAttribute(double v) : m_value(std::in_place_index<SerializableAttributeTypes::Double>, v) {}
  SerializableAttribute(float v) : m_value(std::in_place_index<SerializableAttributeTypes::Double>, v) {}
  SerializableAttribute(bool v) : m_value(std::in_place_index<SerializableAttributeTypes::Bool>, v) {}
  SerializableAttribute(std::string v)
      : m_value(std::in_place_index<SerializableAttributeTypes::String>, std::move(v))
  {
  }
  SerializableAttribute(std::string_view v)
      : m_value(std::in_place_index<SerializableAttributeTypes::String>, v.data(), v.size())
  {
  }
  SerializableAttribute(const char* v)
      : m_value(std::in_place_index<SerializableAttributeTypes::ConstCharPtr>, v ? v : "")
  {
  }

  template <SerializableAttributeTypes::Enum E, typename T>
  static SerializableAttribute Make(T&& v)
  {
    SerializableAttribute a;
    a.m_value.template emplace<E>(std::forward<T>(v));
    return a;
  }

  SerializableAttributeTypes::Enum type() const
  {
    return static_cast<SerializableAttributeTypes::Enum>(m_value.index());
  }
  const Storage& storage() const { return m_value; }

  template <SerializableAttributeTypes::Enum E>
  const std::variant_alternative_t<E, Storage>& get() const
  {
    return std::get<E>(m_value);
  }

  // The same alternative and value; texts compare by content.
  bool operator==(const SerializableAttribute& other) const
  {
    if (type() == SerializableAttributeTypes::ConstCharPtr && other.type() == SerializableAttributeTypes::ConstCharPtr)
      return std::strcmp(get<SerializableAttributeTypes::ConstCharPtr>(),
                         other.get<SerializableAttributeTypes::ConstCharPtr>()) == 0;
    return m_value == other.m_value;
  }
  bool operator!=(const SerializableAttribute& other) const { return !(*this == other); }

private:
  Storage m_value;
};

// Attribute name -> value, in byte-wise name order.
using SerializableAttributes = std::map<std::string, SerializableAttribute>;
