#pragma once
// Small text helpers of the server client model.

#include <stdexcept>
#include <string>

class BadStringConversion : public std::runtime_error
{
public:
  explicit BadStringConversion(const std::string& message) : std::runtime_error(message) {}
  ~BadStringConversion() override;
};

class StringUtils
{
public:
  StringUtils() = delete;

  // ".mkv" for "movie.mkv"; empty when there is no dot after the last folder separator.
  static std::string GetExtension(const std::string& strFileName);
  // Reads a leading int as a stream would (blanks skipped, optional sign,
  // digits up to the first other character); throws BadStringConversion when
  // there is none or it does not fit an int.
  static int AsInteger(const std::string& valueAsString);
  // The raw (still encoded) value of the argument named param in a query
  // text; empty when absent.
  static std::string ExtractQueryParam(const std::string& query, const std::string& param);
  // First byte upper-cased when it is a-z.
  static std::string CapitalizeString(const std::string& s);
  // Appends to the list input the tokens of appendValue (split at any
  // character of delimiter) that it does not hold yet, ignoring ASCII case.
  static void UniqueAppendWithDelimiter(std::string& input, const std::string& appendValue,
                                        const std::string& delimiter);
};
