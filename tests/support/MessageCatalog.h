#pragma once
// A gettext message catalogue written by a test, and the Boost.Locale locale
// that reads it: translations without any catalogue of the system.

#include <locale>
#include <map>
#include <string>

namespace zarn_test
{
// Writes <folder>/<language>/LC_MESSAGES/<domain>.mo (UTF-8) with the given
// message ids and translations, and returns a locale of that language whose
// default message domain is the catalogue's.
std::locale MakeTranslatedLocale(const std::string& folder, const std::string& language,
                                 const std::map<std::string, std::string>& translations,
                                 const std::string& domain = "zarn");
} // namespace zarn_test
