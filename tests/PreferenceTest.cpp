/*
 * These tests build Preference and PreferenceSynthetic objects directly and check their type,
 * default text, flags, cloning and XML form. The fixture sets the override variable before any
 * test body runs, so a preference whose key appears there takes its default from the environment
 * instead of from its constructor argument. A plain preference has no value of its own and gets
 * one from the Preferences registry when serialised, while a synthetic one carries its value with
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Preference.h"
#include "Preferences.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
class PreferenceTest : public ::testing::Test
{
protected:
  // Most kinds of preference get one usable and one unusable override here. Tests that want the
  // constructor's own default must use keys that do not occur in this string.
  PreferenceTest()
      : m_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.path()),
        m_overrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES",
                    "flagA=TRUE&flagB=yes&numA=-0042&numB=7x&realA=2.5&realB=abc&textA=over%2Bride&empty=")
  {
  }

  // Must stay declared before m_supportDir, because members are initialised in declaration order
  // and m_supportDir reads m_dir.path().
  zarn_test::TempDir m_dir;
  zarn_test::ScopedEnv m_supportDir;
  zarn_test::ScopedEnv m_overrides;
};
} // namespace

TEST_F(PreferenceTest, ConstructorsSetTypeAndDefaultText)
{
  // None of these keys is overridden, so the default text is the constructor argument as
  // formatted. Doubles are written with up to 17 significant digits: 16.0 gives "16", but 0.6
  // gives "0.59999999999999998", the nearest binary value.
  const struct
  {
    Preference pref;
    PreferenceType type;
    const char* typeName;
    const char* defaultText;
  } cases[] = {
      {Preference("b", true, PREF_FLAGS_NONE, "g"), PREF_TYPE_BOOL, "bool", "true"},
      {Preference("t", "text", PREF_FLAGS_NONE, "g"), PREF_TYPE_TEXT, "text", "text"},
      {Preference("i", -3, PREF_FLAGS_NONE, "g"), PREF_TYPE_INT, "int", "-3"},
      {Preference("p", static_cast<unsigned short>(31900), PREF_FLAGS_NONE, "g"), PREF_TYPE_INT, "int", "31900"},
      {Preference("d", 16.0, PREF_FLAGS_NONE, "g"), PREF_TYPE_DOUBLE, "double", "16"},
      {Preference("d", 0.6, PREF_FLAGS_NONE, "g"), PREF_TYPE_DOUBLE, "double", "0.59999999999999998"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.type, c.pref.getType()) << c.pref.getKey();
    EXPECT_EQ(c.typeName, c.pref.getTypeName()) << c.pref.getKey();
    EXPECT_EQ(c.defaultText, c.pref.getDefaultValue()) << c.pref.getKey();
    EXPECT_EQ("", c.pref.getName());
    EXPECT_EQ("", c.pref.getSummary());
    EXPECT_EQ("", c.pref.getEnumValues());
    EXPECT_FALSE(c.pref.synthetic());
    EXPECT_EQ("", c.pref.value());
  }
}

TEST_F(PreferenceTest, TypedDefaultsAnswerOnlyForTheirOwnType)
{
  // Each getter answers with the zero value of its own type when the preference has another type,
  // without converting: the int 5 is neither true nor 0.5e1 as a double, but false and 0.0.
  Preference flag("x", true, PREF_FLAGS_NONE, "");
  Preference number("y", 5, PREF_FLAGS_NONE, "");
  Preference text("z", "abc", PREF_FLAGS_NONE, "");
  EXPECT_TRUE(flag.getDefaultBoolValue());
  EXPECT_EQ("", flag.getDefaultTextValue());
  EXPECT_EQ(0, flag.getDefaultIntValue());
  EXPECT_FALSE(number.getDefaultBoolValue());
  EXPECT_EQ(5, number.getDefaultIntValue());
  EXPECT_EQ(0.0, number.getDefaultDoubleValue());
  EXPECT_EQ(0, text.getDefaultIntValue());
  EXPECT_EQ("abc", text.getDefaultTextValue());
}

TEST_F(PreferenceTest, EnvironmentOverridesByType)
{
  // Each constructor default differs from its override, so the result shows which one won. TRUE is
  // normalised to "true", yes, 7x and abc are rejected in favour of the constructor default, %2B
  // is decoded to a plus sign, and an empty override leaves "keep" in place.
  const struct
  {
    Preference pref;
    const char* defaultText;
  } cases[] = {
      {Preference("flagA", false, PREF_FLAGS_NONE, ""), "true"},
      {Preference("flagB", false, PREF_FLAGS_NONE, ""), "false"},
      {Preference("numA", 1, PREF_FLAGS_NONE, ""), "-0042"},
      {Preference("numB", 1, PREF_FLAGS_NONE, ""), "1"},
      {Preference("realA", 1.0, PREF_FLAGS_NONE, ""), "2.5"},
      {Preference("realB", 1.0, PREF_FLAGS_NONE, ""), "1"},
      {Preference("textA", "", PREF_FLAGS_NONE, ""), "over+ride"},
      {Preference("empty", "keep", PREF_FLAGS_NONE, ""), "keep"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.defaultText, c.pref.getDefaultValue()) << c.pref.getKey();
  // The text keeps its leading zeros, yet the number is read as decimal: -0042 is -42, not the
  // octal -34.
  EXPECT_EQ(-42, cases[2].pref.getDefaultIntValue());
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Preferences: invalid default value: flagB=yes"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Preferences: invalid default value: numB=7x"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Preferences: invalid default value: realB=abc"));
}

TEST_F(PreferenceTest, CloneRebuildsFromTextAndKeepsType)
{
  // The override turns the false given here into true, so both objects report a true default,
  // though spelled differently.
  Preference original("flagA", false, PREF_FLAGS_HIDDEN, "general");
  // The label and summary are set after construction, and a plain clone does not carry them over.
  original.name = "Label";
  original.summary = "Summary";
  PreferencePtr copy = original.clone();
  EXPECT_EQ(PREF_TYPE_BOOL, copy->getType());
  EXPECT_EQ("", copy->getName());
  EXPECT_EQ("", copy->getSummary());
  EXPECT_EQ(PREF_FLAGS_HIDDEN, copy->getFlags());
  EXPECT_EQ("general", copy->getGroup());
  // The text constructor applies the override as written.
  EXPECT_EQ("true", original.getDefaultValue());
  EXPECT_EQ("TRUE", copy->getDefaultValue());
}

TEST_F(PreferenceTest, SyntheticCarriesItsValueAndClonesEverything)
{
  // The arguments are key, default, current value and flags. Default and value differ so that a
  // mix-up between them would show.
  PreferenceSynthetic flag("s", true, false, PREF_FLAGS_ADVANCED);
  EXPECT_TRUE(flag.synthetic());
  EXPECT_EQ("false", flag.value());
  EXPECT_EQ("true", flag.getDefaultValue());
  EXPECT_EQ(PREF_TYPE_BOOL, flag.getType());

  PreferenceSynthetic number("n", 3, 9, PREF_FLAGS_NONE);
  EXPECT_EQ("9", number.value());
  EXPECT_EQ(PREF_TYPE_INT, number.getType());

  PreferenceSynthetic text("t", "a", "b", PREF_FLAGS_NONE);
  EXPECT_EQ(PREF_TYPE_TEXT, text.getType());
  EXPECT_EQ("b", text.value());

  // Unlike the clone of a plain preference, this one must keep fields that were assigned after
  // construction.
  flag.name = "Label";
  flag.enumValues = "0:no|1:yes";
  PreferencePtr copy = flag.clone();
  EXPECT_TRUE(copy->synthetic());
  EXPECT_EQ("false", copy->value());
  EXPECT_EQ("Label", copy->getName());
  EXPECT_EQ("0:no|1:yes", copy->getEnumValues());
  EXPECT_EQ(PREF_TYPE_BOOL, copy->getType());
}

TEST(PreferenceFlagsTest, OrAndAnd)
{
  // 5 is binary 101, so neither flag may use a bit outside 4 and 1, and the advanced flag must
  // share neither of them.
  PreferenceFlags both = PREF_FLAGS_NO_SERIALIZATION | PREF_FLAGS_HIDDEN;
  EXPECT_EQ(5, both);
  EXPECT_EQ(PREF_FLAGS_HIDDEN, both & PREF_FLAGS_HIDDEN);
  EXPECT_EQ(PREF_FLAGS_NONE, both & PREF_FLAGS_ADVANCED);
}

TEST_F(PreferenceTest, SerialisesAsSettingWithTheRegistryValue)
{
  // The value is set through the registry, and the preference object found there must report it
  // when serialised.
  Preferences& prefs = Preferences::Get();
  ASSERT_TRUE(prefs.setBoolValue("LogVerbose", true));
  PreferencePtr verbose = prefs.findPref("LogVerbose");
  // The exact text fixes the attribute order, the 0 or 1 form of the flags, the closing newline
  // and the absence of enumValues when there are no choices.
  EXPECT_EQ("<Setting id=\"LogVerbose\" label=\"\" default=\"false\" summary=\"\" type=\"bool\" value=\"true\" "
            "hidden=\"0\" advanced=\"1\" group=\"general\" />\n",
            verbose->toString(SERIALIZATION_XML));

  PreferencePtr files = prefs.findPref("LogNumFiles");
  // Nothing was stored for this key, so the value falls back to the default 5. The leading space
  // keeps the search from matching the end of a longer attribute name.
  EXPECT_NE(std::string::npos, files->toString(SERIALIZATION_XML).find(" value=\"5\" "));
}

TEST_F(PreferenceTest, SyntheticSerialisesItsOwnValueAndChoices)
{
  // The registry is given no value for this key, so the false in the XML can only come from the
  // object.
  PreferenceSynthetic flag("sectionFlag", true, false, PREF_FLAGS_HIDDEN);
  flag.name = "Flag";
  flag.enumValues = "0:off|1:on";
  EXPECT_EQ("<Setting id=\"sectionFlag\" label=\"Flag\" default=\"true\" summary=\"\" type=\"bool\" value=\"false\" "
            "hidden=\"1\" advanced=\"0\" group=\"\" enumValues=\"0:off|1:on\" />\n",
            flag.toString(SERIALIZATION_XML));
}

TEST_F(PreferenceTest, StoredAttributeOfTheSameNameWins)
{
  PreferenceSynthetic text("t", "a", "b", PREF_FLAGS_NONE);
  text.setAttribute("label", std::string("Stored"));
  const std::string xml = text.toString(SERIALIZATION_XML);
  EXPECT_NE(std::string::npos, xml.find("label=\"Stored\""));
  // The first check alone would also pass if the stored label and the empty computed one were both
  // written.
  EXPECT_EQ(std::string::npos, xml.find("label=\"\""));
}
