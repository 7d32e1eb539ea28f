#pragma once
// Building and taking apart texts: printf-style formatting, integer and SQL
// lists, query strings and HTTP dates.

#include <cstdarg>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// printf formatting into a string of any length. A format the C library
// cannot render (an output error) gives the empty text.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringFormatV(const char* format, va_list args);

// Starts with "http://" or "https://", letter case ignored.
bool IsAbsoluteUrl(const std::string& text);

// "1,2,3"; empty for an empty vector.
std::string IntegersToStringList(const std::vector<int>& integers);

// Appends the ids of a list such as "1, 2,3" or "4;5 6" to integers. Every
// blank and punctuation character separates; each token must be decimal
// digits within int range. Any other token ("x", "5x"), and a "-" or "." next
// to a digit ("-5", "1.5"), throws boost::bad_lexical_cast and nothing is
// appended.
void StringListToIntegers(const std::string& str, std::vector<int>& integers);

// "'a','b''c'": each string SQL-quoted, joined with ",".
std::string StringsToSqlQuotedStringList(const std::vector<std::string>& strings);

// name=value pairs in key order joined by "&"; with obj each name becomes
// obj[name]; with uriEncode names and values go through UrlEncode.
std::string MapToQueryString(const std::map<std::string, std::string>& map, bool uriEncode = false,
                             const std::string& obj = std::string());

// Replaces map's content with the pairs of a query text. Only pieces with
// exactly one "=" are kept; later names win; nothing is URL-decoded.
void QueryStringToMap(const std::string& queryString, std::map<std::string, std::string>& map);

int getYear(const std::tm& timeAndDate);

// RFC 1123 date of a UTC broken-down time: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string UTCTmToHTTPDate(const std::tm& date);
