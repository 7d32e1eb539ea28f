// Deferred translations: translated first, then filled, in the locale asked for.
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "Translator.h"
#include "tests/support/MessageCatalog.h"
#include "tests/support/TestSupport.h"

namespace
{
// Serves as message and as catalogue key: the German catalogue below is built from this same
// constant, so key and lookup can't drift apart. The English results are written out in the tests
// and must follow a change of the wording.
const char* const kBandwidth =
    "Not enough bandwidth for any playback of this item. Required bandwidth is {1}kbps and only {2}kbps is available.";
}

TEST(TranslatorTest, ArgumentsFillPlaceholdersInOrder)
{
  const std::locale classic = std::locale::classic();
  // Arguments are bound when the object is made, the locale is given only to str(). The first
  // argument goes to {1}, the second to {2}.
  EXPECT_EQ("Not enough bandwidth for any playback of this item. Required bandwidth is 4000kbps and only 1500kbps is "
            "available.",
            Translator::MakeDeferredTranslation(kBandwidth, 4000, 1500)->str(classic));
  EXPECT_EQ("a-b-c-d-e", Translator::MakeDeferredTranslation(std::string("{1}-{2}-{3}-{4}-{5}"), std::string("a"),
                                                            std::string("b"), std::string("c"), std::string("d"),
                                                            std::string("e"))
                             ->str(classic));
  // The number in the braces selects the argument, not its position in the text. Together the
  // checks in this test cover one to five arguments.
  EXPECT_EQ("e d c b a", Translator::MakeDeferredTranslation(std::string("{5} {4} {3} {2} {1}"), std::string("a"),
                                                            std::string("b"), std::string("c"), std::string("d"),
                                                            std::string("e"))
                             ->str(classic));
  EXPECT_EQ("x/y/z", Translator::MakeDeferredTranslation(std::string("{1}/{2}/{3}"), std::string("x"),
                                                        std::string("y"), std::string("z"))
                         ->str(classic));
  EXPECT_EQ("p q r s", Translator::MakeDeferredTranslation(std::string("{1} {2} {3} {4}"), std::string("p"),
                                                          std::string("q"), std::string("r"), std::string("s"))
                           ->str(classic));
  EXPECT_EQ("code 137", Translator::MakeDeferredTranslation("code {1}", 137)->str(classic));
  // Braces in an argument stay as they are: arguments are never parsed.
  EXPECT_EQ("name {2}", Translator::MakeDeferredTranslation("name {1}", std::string("{2}"))->str(classic));
}

TEST(TranslatorTest, EdgesOfTheFormat)
{
  const std::locale classic = std::locale::classic();
  // Only one argument bound: "{2}" gives nothing.
  EXPECT_EQ("only  here", Translator::MakeDeferredTranslation("only {2} here", 7)->str(classic));
  // Without arguments the text is not formatted at all.
  EXPECT_EQ("stays {1} as {{it}} is", DeferredTranslation("stays {1} as {{it}} is").str(classic));
  // Doubled braces shrink to single ones only because an argument is bound and the text is
  // formatted; the unformatted message above keeps them.
  EXPECT_EQ("{literal}", Translator::MakeDeferredTranslation("{{literal}}", 1)->str(classic));
  EXPECT_EQ("", DeferredTranslation("").str(classic));
  EXPECT_EQ("", Translator::MakeDeferredTranslation("", 5)->str(classic));
  EXPECT_EQ("1500", Translator::MakeDeferredTranslation("{1}", 1500)->str(classic)) << "no digit grouping";
}

TEST(TranslatorTest, TranslatedInTheLocaleOfACatalogue)
{
  // Declared before the locale, so the directory given to MakeTranslatedLocale is removed only
  // after german is gone.
  zarn_test::TempDir dir;
  // The German text names {2} before {1}, which shows that a translation may reorder the
  // arguments. The entry for "Plain" has a placeholder that its key lacks, so the result reveals
  // whether the translated text was formatted.
  const std::locale german = zarn_test::MakeTranslatedLocale(
      dir.path(), "de_DE",
      {{kBandwidth, "Zu wenig Bandbreite: {2}kbps vorhanden, {1}kbps nötig."}, {"Plain", "Schlicht {1}"}});
  // No locale is involved yet. The lookup happens in str(), which is why one object can answer in
  // German and then in English.
  const DeferredTranslationPtr reason = Translator::MakeDeferredTranslation(kBandwidth, 8000, 3000);
  EXPECT_EQ("Zu wenig Bandbreite: 3000kbps vorhanden, 8000kbps nötig.", reason->str(german));
  // The same object, another locale: the untranslated text.
  EXPECT_EQ("Not enough bandwidth for any playback of this item. Required bandwidth is 8000kbps and only 3000kbps is "
            "available.",
            reason->str(std::locale::classic()));
  // Without arguments the translation comes back as it stands; the argument
  // of a formatted message is not translated.
  EXPECT_EQ("Schlicht {1}", DeferredTranslation("Plain").str(german));
  // The word is both message and argument. The message is looked up first and filled afterwards,
  // so only the outer one turns German.
  EXPECT_EQ("Schlicht Plain", Translator::MakeDeferredTranslation("Plain", std::string("Plain"))->str(german));
  // A message without an entry comes back as its own text.
  EXPECT_EQ("Not in the catalogue", DeferredTranslation("Not in the catalogue").str(german));
  // In gettext catalogues the entry with the empty key holds the header data, so an empty message
  // must not be passed to the lookup.
  EXPECT_EQ("", DeferredTranslation("").str(german)) << "never the catalogue's header";
}

TEST(TranslatorTest, OneObjectManyThreads)
{
  const DeferredTranslationPtr reason = Translator::MakeDeferredTranslation(kBandwidth, 8000, 3000);
  // Taken on one thread before the others start, as the reference for every comparison.
  const std::string expected = reason->str(std::locale::classic());
  std::vector<std::thread> threads;
  // Sized up front with one element per thread: no two threads write the same element and the
  // vector never reallocates, so no lock is needed.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The thread number is captured by value because the loop changes it. The rest is captured
      // by reference, which holds as the threads are joined before those variables go out of
      // scope. Each wrong text adds 1.
      for (int i = 0; i < 500; ++i)
        mismatches[t] += reason->str(std::locale::classic()) != expected;
    });
  // The counters may be read only after all threads are joined.
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(0, mismatches[t]) << t;
}
