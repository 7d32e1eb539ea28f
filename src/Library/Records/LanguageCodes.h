#pragma once
// The process-wide table of language codes. Streams keep their language as a
// lower-case ISO 639-2 bibliographic code ("ger", never "deu"); accounts,
// subtitle folders and filters come with two-letter codes or the terminology
// form, and these lookups bring them to that one spelling.
//
// The table is built once, on the first Get(), under a once-flag; afterwards it
// is only read, so any thread may look up without a lock. The instance is never
// destroyed. Lookups never fail: an unknown code finds no entry.

#include <map>
#include <string>

class LanguageCodes
{
public:
  virtual ~LanguageCodes();
  LanguageCodes(const LanguageCodes&) = delete;
  LanguageCodes& operator=(const LanguageCodes&) = delete;

  static LanguageCodes& Get();
  static LanguageCodes& GetSingleton();

  // The bibliographic code of a two-letter code (any letter case); empty when
  // there is none.
  std::string getThreeFromTwo(const std::string& lang) const;
  // The code lower-cased, with a terminology code replaced by its
  // bibliographic one ("DEU" gives "ger").
  std::string getNormalizedThree(const std::string& code) const;
  // The language's own name; the argument exactly as given when it names no
  // language.
  std::string getNameFromCode(const std::string& code) const;

  // The tables themselves, read-only. The country table (ISO 3166-1 alpha-3
  // to the country's default language) has no lookup of its own.
  const std::map<std::string, std::string>& threeTeeToThreeBeeMap() const { return m_threeTeeToThreeBeeMap; }
  const std::map<std::string, std::string>& twoToThreeMap() const { return m_twoToThreeMap; }
  const std::map<std::string, std::string>& threeToNameMap() const { return m_threeToNameMap; }
  const std::map<std::string, std::string>& countryToThreeMap() const { return m_countryToThreeMap; }

protected:
  LanguageCodes();

private:
  static void CreateSingletonStatic();
  static LanguageCodes*& GetSingletonPointerRef();

  std::map<std::string, std::string> m_threeTeeToThreeBeeMap;
  std::map<std::string, std::string> m_twoToThreeMap;
  std::map<std::string, std::string> m_threeToNameMap;
  std::map<std::string, std::string> m_countryToThreeMap;
};
