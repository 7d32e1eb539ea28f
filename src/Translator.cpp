#include "Translator.h"

std::string DeferredTranslation::str(const std::locale& locale) const
{
  // An empty id would make Boost.Locale look up the catalogue's header entry.
  if (formatString.empty())
    return std::string();
  return boost::locale::translate(formatString).str(locale);
}
