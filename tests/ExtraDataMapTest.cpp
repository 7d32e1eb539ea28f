/*
 * Checks a string map whose keys are a namespace and a name joined by a colon, and which is saved
 * as one line of percent-encoded pairs. The tests go from text to entries and back, through typed
 * reads and namespace operations, to output by way of a formatter. RecordingFormatter stands in
 * for a real output format and notes the kind of each value, while TypedMap supplies the declared
 * types that a typed formatter makes use of. The last test feeds random text and requires that
 * whatever survives loading also survives saving.
 */
#include "ExtraDataMap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "tests/support/HostileInput.h"
#include "tests/support/TestSupport.h"

namespace
{
// Output stream and request of a formatter that records instead of writing;
// a base of its own so that both exist before the formatter is built.
struct RecordingSinks
{
  std::stringstream m_stream;
  HttpRequest m_request{UserPtr()};
};

// Records the attributes a map emits, as "name=value" with the value's kind.
class RecordingFormatter : private RecordingSinks, public SerializationFormatter
{
public:
  explicit RecordingFormatter(bool typed) : SerializationFormatter(m_stream, m_request), m_typed(typed) {}
  std::string getContentType() const override { return "text/plain"; }
  void emitAttribute(const std::string& name, const SerializableAttribute& value) override
  {
    // The kind goes into the recorded text, so that the number 1500 and the string "1500" can be
    // told apart.
    switch (value.type())
    {
    case SerializableAttributeTypes::String:
      emitted.push_back(name + "=text:" + value.get<SerializableAttributeTypes::String>());
      break;
    case SerializableAttributeTypes::Int:
      emitted.push_back(name + "=int:" + std::to_string(value.get<SerializableAttributeTypes::Int>()));
      break;
    case SerializableAttributeTypes::Bool:
      emitted.push_back(name + "=bool:" + (value.get<SerializableAttributeTypes::Bool>() ? "true" : "false"));
      break;
    default:
      emitted.push_back(name + "=other");
      break;
    }
  }
  void emitFloatAttribute(const std::string& name, double value, int precision) override
  {
    // Honours the precision that the map passes in, so the expected text also shows how many
    // decimals were asked for.
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%.*f", precision, value);
    emitted.push_back(name + "=float:" + buffer);
  }
  void emitClassStart(const std::string&, bool) override {}
  void emitTagEnd() override {}
  void emitClassEnd() override {}
  void emitFullClassEnd(const std::string&) override {}
  void emitListStart(const std::string&, std::size_t) override {}
  void emitListStartElements() override {}
  void emitListEnd(const std::string&) override {}
  // Tells the map whether to pass converted values or plain text, so one class can play both sorts
  // of output.
  bool hasTypeSpecificFormatting() const override { return m_typed; }

  std::vector<std::string> emitted;

private:
  bool m_typed;
};

class TypedMap : public ExtraDataMap
{
protected:
  // Types are listed by bare name, without the namespace: "bitrate" applies to the entry
  // ma:bitrate.
  const std::map<std::string, ExtraData::Type>& getAttributeTypeMap() const override
  {
    static const std::map<std::string, ExtraData::Type> types = {
      {"bitrate", ExtraData::Int}, {"fps", ExtraData::Float}, {"hdr", ExtraData::Bool}};
    return types;
  }
};

std::map<std::string, std::string> Entries(const ExtraDataMap& map)
{
  return std::map<std::string, std::string>(map.begin(), map.end());
}
} // namespace

TEST(ExtraDataMap, SavesPercentEncodedPairsInKeyOrder)
{
  ExtraDataMap map;
  EXPECT_EQ("", map.save());
  // Set in the opposite order to the one expected, to show that saving follows the keys and not
  // the order of insertion. The colon in a key is encoded as %3A.
  map.set("ma", "x", 1);
  map.set("at", "title", "A & B");
  EXPECT_EQ("at%3Atitle=A%20%26%20B&ma%3Ax=1", map.save());

  ExtraDataMap loaded;
  EXPECT_TRUE(loaded.load("at%3Atitle=A%20%26%20B&ma%3Ax=1"));
  EXPECT_EQ("A & B", loaded.get("at", "title"));
  EXPECT_EQ("1", loaded.get("ma", "x"));
  EXPECT_EQ(2u, loaded.size());
}

TEST(ExtraDataMap, AnyKeysAndValuesRoundTrip)
{
  ExtraDataMap map;
  // The literal is split before "end" because the e is a hex digit and would otherwise be read as
  // part of the \xff escape.
  std::string awkward = "&=%+: ,./?\\#<>\x01\x1f\x7f\x80\xff" "end";
  map.set("ns", awkward, awkward);
  map.set("ns", "plain", "");
  map.set("ns", "utf8", "caf\xc3\xa9");
  ExtraDataMap loaded;
  EXPECT_TRUE(loaded.load(map.save()));
  EXPECT_EQ(Entries(map), Entries(loaded));
}

TEST(ExtraDataMap, LoadingReadsPairsAsQueryText)
{
  struct Case
  {
    const char* text;
    std::map<std::string, std::string> entries;
  };
  // A plus sign reads as a blank, "%%" gives one percent sign and a cut-off escape at the end is
  // dropped, so "ab%4" becomes "ab". None of these count as damage, and of two equal keys the
  // later one wins.
  for (const Case& c : std::vector<Case>{
         {"=x", {{"", "x"}}},
         {"k=", {{"k", ""}}},
         {"k=a+b", {{"k", "a b"}}},
         {"k=%41", {{"k", "A"}}},
         {"k=%%", {{"k", "%"}}},
         {"k=ab%4", {{"k", "ab"}}},
         {"x=1&x=2", {{"x", "2"}}},
       })
  {
    ExtraDataMap map;
    EXPECT_TRUE(map.load(c.text)) << c.text;
    EXPECT_EQ(c.entries, Entries(map)) << c.text;
  }
  ExtraDataMap map;
  // The entry is put in first to show that loading an empty text clears the map, even though it
  // returns false.
  map.set("a", "b", "c");
  EXPECT_FALSE(map.load(""));
  EXPECT_TRUE(map.empty());
}

// A damaged text keeps its well-formed pairs, so saving the record afterwards
// does not wipe everything else it held.
TEST(ExtraDataMap, DamagedTextKeepsItsGoodPairsAndLogsTheBadOne)
{
  struct Case
  {
    const char* text;
    std::map<std::string, std::string> kept;
    const char* bad;
  };
  // A pair must have exactly one equals sign: "k=a=b" is dropped whole, not cut at the first or
  // second sign. An empty piece, also one after a trailing ampersand, counts as malformed and is
  // logged with empty text.
  for (const Case& c : std::vector<Case>{
         {"a=1&b", {{"a", "1"}}, "b"},
         {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}, ""},
         {"k=a=b&c=3", {{"c", "3"}}, "k=a=b"},
         {"a=1&", {{"a", "1"}}, ""},
       })
  {
    ExtraDataMap map;
    EXPECT_FALSE(map.load(c.text)) << c.text;
    EXPECT_EQ(c.kept, Entries(map)) << c.text;
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_WARNING, std::string("Ignoring malformed extra data pair '") +
                                                           c.bad + "'"))
      << c.text;
  }
}

TEST(ExtraDataMap, TypedReadsConvertStrictly)
{
  ExtraDataMap map;
  map.set("ma", "n", 42);
  map.set("ma", "flag", true);
  map.set("ma", "word", "true");
  map.set("ma", "padded", " 7");
  // Needs a long of 64 bits. The value is above the int limit of 2147483647, so the int read
  // further down must fail.
  map.set("ma", "big", 5000000000L);

  int n = 0;
  EXPECT_TRUE(map.get("ma", "n", n));
  EXPECT_EQ(42, n);
  bool flag = false;
  EXPECT_TRUE(map.get("ma", "flag", flag));
  EXPECT_TRUE(flag);
  // A bool is stored as "1", which is why the word "true" is refused as a bool below.
  EXPECT_EQ("1", map.get("ma", "flag"));
  bool word = false;
  EXPECT_FALSE(map.get("ma", "word", word));
  int padded = -1;
  EXPECT_FALSE(map.get("ma", "padded", padded));
  // A failed read leaves the caller's variable as it was.
  EXPECT_EQ(-1, padded);
  long big = 0;
  EXPECT_TRUE(map.get("ma", "big", big));
  EXPECT_EQ(5000000000L, big);
  int overflow = 0;
  EXPECT_FALSE(map.get("ma", "big", overflow));

  EXPECT_EQ(9, map.get("ma", "missing", 9));
  EXPECT_EQ(42, map.get("ma", "n", 9));
  EXPECT_EQ("dflt", map.get("ma", "missing", "dflt"));
  // A value that is present but does not convert yields the default, just like a missing one.
  EXPECT_EQ(7L, map.getWithDefault("ma", "padded", 7L));
  EXPECT_EQ("", map.get("ma", "missing"));
}

TEST(ExtraDataMap, KeysWithoutNamespace)
{
  ExtraDataMap map;
  ASSERT_TRUE(map.load("plain=1&at%3At=2"));
  EXPECT_FALSE(map.has("", "plain"));
  std::map<std::string, std::string> serialised;
  // Asking for one namespace also gives the entries that have none, and the prefix is removed from
  // the names.
  map.serialize(serialised, "at");
  EXPECT_EQ((std::map<std::string, std::string>{{"plain", "1"}, {"t", "2"}}), serialised);
  std::map<std::string, std::string> extracted;
  // Although has() does not find "plain" under an empty namespace, extractMap with an empty
  // namespace returns it.
  map.extractMap("", extracted);
  EXPECT_EQ((std::map<std::string, std::string>{{"plain", "1"}}), extracted);
  // The loaded text gave two entries, plain and at:t; one is left after this call.
  map.clearNamespace("plain");
  EXPECT_EQ(1u, map.size());
}

TEST(ExtraDataMap, NamespaceOperations)
{
  ExtraDataMap map;
  map.set("pr", "a", "1");
  map.set("pr", "b", "2");
  map.set("ma", "x", "3");
  ExtraDataMap source;
  source.set("pr", "b", "5");
  source.set("at", "y", "6");
  // Replaces the whole namespace: pr:a goes because the source lacks it, pr:b takes the value 5,
  // and at:y is not copied since it lies outside pr.
  map.replaceNamespaceWith(source, "pr");
  EXPECT_EQ((std::map<std::string, std::string>{{"ma:x", "3"}, {"pr:b", "5"}}), Entries(map));

  ExtraDataMap other;
  map.copyToNot(other, "pr");
  EXPECT_EQ((std::map<std::string, std::string>{{"ma:x", "3"}}), Entries(other));

  other.copyFrom(source, "at", "y");
  EXPECT_EQ("6", other.get("at", "y"));
  // The source has no ma:x, and copying it removes the one that copyToNot had put into other.
  // Copying a single entry thus also carries over its absence.
  other.copyFrom(source, "ma", "x");
  EXPECT_FALSE(other.has("ma", "x"));

  other.mergeFrom(map);
  EXPECT_EQ("5", other.get("pr", "b"));

  std::string ns, name;
  // The split is made at the first colon; later ones belong to the name.
  ExtraDataMap::Split("a:b:c", ns, name);
  EXPECT_EQ("a", ns);
  EXPECT_EQ("b:c", name);
}

TEST(ExtraDataMap, SerialisationSkipsPrivateEntriesAndLastNameWins)
{
  // Without their namespaces at:t and ma:t share the name t. Entries are visited in key order, so
  // the value from ma comes last and wins; the pv entry is left out.
  ExtraDataMap map;
  map.set("at", "t", "1");
  map.set("ma", "t", "2");
  map.set("pv", "secret", "x");
  std::map<std::string, std::string> out;
  map.serialize(out, "");
  EXPECT_EQ((std::map<std::string, std::string>{{"t", "2"}}), out);

  auto xml = std::make_shared<RecordingFormatter>(false);
  // The clash is settled before anything is emitted: the formatter receives t once, not twice.
  map.serialize(xml, "");
  EXPECT_EQ(std::vector<std::string>{"t=text:2"}, xml->emitted);
}

TEST(ExtraDataMap, TypedFormatterGetsTypedValuesAndTextForWhatDoesNotConvert)
{
  TypedMap map;
  map.set("ma", "bitrate", "1500");
  map.set("ma", "fps", "23.976");
  map.set("ma", "hdr", "1");
  map.set("ma", "empty", "");
  map.set("ma", "label", "fast");

  auto json = std::make_shared<RecordingFormatter>(true);
  map.serialize(json, "");
  // The empty value is not emitted at all, label has no declared type and stays text, and the
  // float is written with four decimals.
  EXPECT_EQ((std::vector<std::string>{"bitrate=int:1500", "fps=float:23.9760", "hdr=bool:true", "label=text:fast"}),
            json->emitted);

  map.set("ma", "bitrate", "fast");
  map.set("ma", "hdr", "true");
  // The formatter keeps adding to its list, so without this the indexes below would still refer to
  // the first run.
  json->emitted.clear();
  map.serialize(json, "");
  // A value that does not match its declared type is emitted as text with a warning, so it is not
  // lost from the output.
  EXPECT_EQ("bitrate=text:fast", json->emitted[0]);
  EXPECT_EQ("hdr=text:true", json->emitted[2]);
  EXPECT_TRUE(zarn_test::HasLogLineContaining(
    LOG_LEVEL_WARNING, "Caught exception trying to convert extra data attribute 'bitrate' with type 1 and value 'fast'"));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(
    LOG_LEVEL_WARNING, "Caught exception trying to convert extra data attribute 'hdr' with type 3 and value 'true'"));
}

TEST(ExtraDataMap, RandomColumnTextLoadsToEntriesThatSaveAndLoadUnchanged)
{
  // Hides the helper function of the same name within this test. A vector of pairs also compares
  // the order of the entries.
  typedef std::vector<std::pair<std::string, std::string>> Entries;
  zarn_test::HostileInput input(4096);
  for (int i = 0; i < 4000; ++i)
  {
    ExtraDataMap first;
    // The result is ignored, as a damaged text is allowed here; what matters is the entries that
    // were kept.
    first.load(input.bytes(32, "&=%+:ab0F"));
    ExtraDataMap second;
    // If nothing was kept, the saved text is empty and loading it returns false, so the expected
    // result below depends on whether it is empty.
    const std::string saved = first.save();
    // What was kept of a damaged text must not decay further on the next save.
    EXPECT_EQ(!saved.empty(), second.load(saved)) << i;
    ASSERT_EQ(Entries(first.begin(), first.end()), Entries(second.begin(), second.end())) << i;
  }
}
