#pragma once
// One condition a client profile puts on one attribute of the media ("video
// height at most 1080", "audio codec one of aac|mp3"), and the test whether a
// media value violates it. Limitations are built once (by a profile reader or
// from media settings) and only read afterwards, from any thread.

#include <memory>
#include <string>
#include <vector>

#include "MediaDecisionCode.h"

// Which object of the media an attribute is read from. A limitation has
// exactly one scope; AllScopes and other combinations serve searches only.
enum LimitationScope : int
{
  PartScope = 1,
  VideoScope = 2,
  AudioScope = 4,
  SubtitleScope = 8,
  MediaScope = 16,
  SyntheticScope = 32,
  AllScopes = -1
};

// How the media's value must relate to the limitation's. The *All values and
// AllOperations combine bits for searching; LessThanAll and GreaterThanAll
// are also allowed as a limitation's own operation (<= and >=).
enum LimitationOperation : int
{
  EqualsOperation = 1,
  LessThanOperation = 2,
  LessThanOrEqualsOperation = 4,
  LessThanAll = 6,
  GreaterThanOperation = 8,
  GreaterThanOrEqualsOperation = 16,
  GreaterThanAll = 24,
  NotEqualsOperation = 32,
  LessThanOrGreaterThanAll = 30,
  AllOperations = -1
};

// The kinds of comparison a value admits (a bit set).
enum TypeComparisonFlags : int
{
  StringType = 1,
  DoubleType = 2,
  IntegerType = 4
};

inline TypeComparisonFlags operator&(TypeComparisonFlags a, TypeComparisonFlags b)
{
  return static_cast<TypeComparisonFlags>(static_cast<int>(a) & static_cast<int>(b));
}
inline TypeComparisonFlags operator|(TypeComparisonFlags a, TypeComparisonFlags b)
{
  return static_cast<TypeComparisonFlags>(static_cast<int>(a) | static_cast<int>(b));
}

// "part", "video", "audio", "subtitle", "media", "synthetic", "all"; the empty
// text for a combination of bits.
std::string ToString(LimitationScope scope);
// The operator that states a violation: "!=" for EqualsOperation, ">" for an
// upper bound and so on; the empty text for AllOperations and unknown values.
std::string ToOppositeString(LimitationOperation operation);

// The comparisons a media value admits by its characters: digits only, all
// three; digits and points, string and double; anything else (a sign, a
// letter, a blank) or the empty text, string only.
TypeComparisonFlags ComputeTypesForComparison(const std::string& mediaValue);

class ProfileLimitation
{
public:
  // The media value satisfies the operation (media value first).
  template <typename T>
  bool compare(T mediaValue, T limitationValue) const
  {
    switch (operation)
    {
    case EqualsOperation: return mediaValue == limitationValue;
    case LessThanOperation: return mediaValue < limitationValue;
    case LessThanOrEqualsOperation:
    case LessThanAll: return mediaValue <= limitationValue;
    case GreaterThanOperation: return mediaValue > limitationValue;
    case GreaterThanOrEqualsOperation:
    case GreaterThanAll: return mediaValue >= limitationValue;
    case NotEqualsOperation: return mediaValue != limitationValue;
    default: return true; // search masks never reach a comparison
    }
  }

  // Whether the value violates the limitation. Numbers are compared as int
  // when both sides admit it, else as double, else as text (equality and
  // inequality only: any other operation on texts is logged and ignored). A
  // number that does not convert (beyond the range of int, say) is compared
  // by the next kind down rather than given an arbitrary answer.
  bool appliesTo(const std::string& mediaValue) const;

  // The comparand as written in reason texts: the value; else the substring
  // with " [substring]"; else the list joined by "|" with " [list]".
  std::string comparandText() const;

  LimitationScope scope = PartScope;
  LimitationOperation operation = EqualsOperation;
  std::string attribute;
  std::string value;
  bool hasValue = false;
  // For text comparison: the media value contains it, ignoring ASCII case.
  std::string substring;
  // For text comparison: the media value is one of these, exactly.
  std::vector<std::string> list;
  TypeComparisonFlags valueTypes = StringType;
  // Applies when the media lacks the attribute.
  bool isRequired = false;
  // Tests every stream of the scope's kind, not only the selected one.
  bool allStreams = false;
  // Counts only while the media is being transcoded.
  bool onlyTranscodes = false;
  MediaDecisionCode::Enum limitReason = MediaDecisionCode::DPClientProfileDisallows;
};

typedef std::shared_ptr<ProfileLimitation> ProfileLimitationPtr;
typedef std::vector<ProfileLimitationPtr> ProfileLimitationList;
