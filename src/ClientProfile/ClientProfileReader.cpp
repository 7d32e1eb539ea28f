/*
 * Turns the XML text of a client profile into a ClientProfile, taking either a whole profile or
 * none of it. ReadFile checks a file's size and hands its text to Read, which parses it and lets
 * one Reader walk from the root through the sections, their children and their limitations. Each
 * element is read under a guard: a Refused thrown while reading it is caught there, reported under
 * the element's name, and the walk goes on with the next sibling. The Reader carries the element
 * count and the fault flag through the whole walk, and Read looks at that flag last to choose
 * between the filled profile and an empty one.
 */
#include "ClientProfile/ClientProfileReader.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <set>

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <libxml/tree.h>

#include "CommonFiles.h"
#include "Log.h"
#include "MediaDecisionCode.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"

namespace
{
// Expressions are written by people for device names; a longer one is a
// mistake or an attack on the matcher.
const size_t kMaxExpressionLength = 1024;

// Thrown inside the reader to leave one element out; never leaves Read.
struct Refused
{
  // Holds the reason alone; guarded adds the element's name in front and "; left out" behind.
  std::string message;
};

// Empty pieces are dropped, so ",h264,,aac," gives h264 and aac, and a text of separators alone
// gives an empty list. Spaces are not trimmed: "h264, aac" gives "h264" and " aac" with its space.
// Callers that need at least one name check the result themselves.
std::vector<std::string> SplitList(const std::string& text, char separator)
{
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, [separator](char c) { return c == separator; });
  std::vector<std::string> names;
  for (std::string& piece : pieces)
    if (!piece.empty())
      names.push_back(std::move(piece));
  return names;
}

// Serves one document only: the count and the fault flag are never reset, so a second document
// read through the same object would inherit both.
class Reader
{
public:
  Reader(const std::string& source, std::vector<std::string>* errors) : m_source(source), m_errors(errors) {}

  bool failed() const { return m_failed; }

  // Sets the fault flag even when the caller passed no list, so one call from anywhere is enough
  // to make Read give up the profile. An empty element name is for faults of the document as a
  // whole.
  void error(const std::string& element, const std::string& message)
  {
    m_failed = true;
    const std::string text = element.empty() ? message : "<" + element + ">: " + message;
    Log::Out(LOG_LEVEL_ERROR, "ClientProfileReader: %s: %s", m_source.c_str(), text.c_str());
    if (m_errors)
      m_errors->push_back(text);
  }

  void readClient(const XmlNode& root, ClientProfile& profile);

private:
  // Runs read for one element; a refusal leaves the element out, logged.
  template <typename Read>
  void guarded(const XmlNode& node, Read read)
  {
    // The count runs over the whole document, not per parent, and the root's own attributes use up
    // the first place. Elements beyond the limit are skipped with everything inside them.
    if (++m_elements > ClientProfileReader::kMaxElements)
    {
      // Only the first element over the limit is reported; the later ones pass silently, or a huge
      // document would flood the log and the error list.
      if (m_elements == ClientProfileReader::kMaxElements + 1)
        error(node.name(), "more than " + std::to_string(ClientProfileReader::kMaxElements) +
                               " elements; the rest is not read");
      return;
    }
    // Refused does not derive from std::exception, so the handler in Read would not catch it.
    // Whatever may throw it has to run inside a guarded call. Other exceptions pass through here
    // and end the whole reading in Read.
    try
    {
      read();
    }
    catch (const Refused& refused)
    {
      error(node.name(), refused.message + "; left out");
    }
  }

  // Every child element of node, each through read(child).
  template <typename Read>
  void children(const XmlNode& node, Read read)
  {
    for (xmlNodePtr childPtr : node.getChildNodes())
    {
      const XmlNode child(childPtr);
      // The guard sits on each child, so a bad child does not stop its parent: with three
      // limitations of which the second is bad, the first and third are still read and checked.
      guarded(child, [&] { read(child); });
    }
  }

  // A misspelt attribute is refused instead of being ignored, since an ignored one would silently
  // change what the profile means. An empty list of names allows no attribute at all.
  static void allowOnly(const XmlNode& node, std::initializer_list<const char*> names)
  {
    const std::set<std::string> allowed(names.begin(), names.end());
    for (xmlAttrPtr attribute : node.getAttributes())
    {
      // libxml2 stores names as unsigned characters, hence the cast. The name comes without a
      // namespace prefix, and the comparison is case-sensitive.
      const std::string name = reinterpret_cast<const char*>(attribute->name);
      if (!allowed.count(name))
        throw Refused{"unknown attribute \"" + name + "\""};
    }
  }

  // An optional attribute gives "" both when it is absent and when it is empty; callers that must
  // tell the two apart ask hasAttribute. A required one must be present and not empty, with a
  // separate message for each case.
  static std::string text(const XmlNode& node, const char* name, bool required = false)
  {
    if (required && !node.hasAttribute(name))
      throw Refused{std::string("the attribute \"") + name + "\" is missing"};
    const std::string value = node.getAttribute(name, "");
    if (required && value.empty())
      throw Refused{std::string("the attribute \"") + name + "\" is empty"};
    return value;
  }

  // The default stands only for an absent attribute. One that is present but empty, or spelled
  // "true", is refused.
  static bool flag(const XmlNode& node, const char* name, bool defaultValue)
  {
    if (!node.hasAttribute(name))
      return defaultValue;
    const std::string value = node.getAttribute(name, "");
    if (value == "1")
      return true;
    if (value == "0")
      return false;
    throw Refused{std::string("\"") + name + "\" must be 0 or 1, not \"" + value + "\""};
  }

  // Both bounds are inclusive, and the default is returned without being checked against them.
  template <typename T>
  static T number(const XmlNode& node, const char* name, T minimum, T maximum, T defaultValue)
  {
    if (!node.hasAttribute(name))
      return defaultValue;
    const std::string value = node.getAttribute(name, "");
    // Parsed as a signed 64-bit number before the range check, so nothing can wrap on the way into
    // T: for a uint32_t from 0 to UINT32_MAX, "-1" and "4294967296" are both refused instead of
    // becoming 4294967295 and 0. T must have bounds that fit into long long.
    long long parsed = 0;
    if (!safe_lexical_cast(value, parsed) || parsed < static_cast<long long>(minimum) ||
        parsed > static_cast<long long>(maximum))
      throw Refused{std::string("\"") + name + "\" must be a whole number from " + std::to_string(minimum) + " to " +
                    std::to_string(maximum) + ", not \"" + value + "\""};
    return static_cast<T>(parsed);
  }

  // An absent attribute leaves the resolution as its constructor made it; one that is present has
  // to parse.
  static MediaResolution resolution(const XmlNode& node, const char* name)
  {
    MediaResolution result;
    if (node.hasAttribute(name) && !result.parse(node.getAttribute(name, "")))
      throw Refused{std::string("\"") + name + "\" must be a size such as 1920x1080, not \"" +
                    node.getAttribute(name, "") + "\""};
    return result;
  }

  // Without the attribute the context is streaming. Names are combined as bits, so
  // "streaming,static" sets both, and naming one twice changes nothing.
  static TranscodeContext context(const XmlNode& node)
  {
    if (!node.hasAttribute("context"))
      return TranscodeContextStreaming;
    int bits = 0;
    for (const std::string& piece : SplitList(node.getAttribute("context", ""), ','))
    {
      if (piece == "streaming")
        bits |= TranscodeContextStreaming;
      else if (piece == "static")
        bits |= TranscodeContextStatic;
      else if (piece == "all")
        bits |= TranscodeContextAll;
      else
        throw Refused{"unknown context \"" + piece + "\""};
    }
    // Reached with 0 when the attribute is empty or holds only commas: it was given but names
    // nothing, so the streaming default is not used for it.
    if (bits == 0)
      throw Refused{"an empty context"};
    return static_cast<TranscodeContext>(bits);
  }

  // An absent attribute gives an empty regex, which matchRule takes as "no regex given". An empty
  // pattern is refused here so that it cannot be mistaken for an absent one.
  static boost::regex expression(const XmlNode& node)
  {
    if (!node.hasAttribute("regex"))
      return boost::regex();
    const std::string pattern = node.getAttribute("regex", "");
    if (pattern.empty() || pattern.size() > kMaxExpressionLength)
      throw Refused{"an expression must hold 1 to " + std::to_string(kMaxExpressionLength) + " characters"};
    try
    {
      // The constructor compiles the pattern and throws on bad syntax. Turning that into Refused
      // keeps the fault with this element; otherwise it would reach Read and be reported as a
      // broken document.
      return boost::regex(pattern);
    }
    catch (const std::exception& e)
    {
      throw Refused{"the expression \"" + pattern + "\" does not compile: " + e.what()};
    }
  }

  template <typename Mechanism>
  static void matchRule(const XmlNode& node, Mechanism& mechanism)
  {
    mechanism.substring = node.getAttribute("substring", "");
    mechanism.regex = expression(node);
    // The two sides are equal when both are given (false, false) or neither is (true, true), and
    // both cases are refused. Exactly one leaves them different. An empty substring counts as not
    // given.
    if (mechanism.substring.empty() == mechanism.regex.empty())
      throw Refused{"give either a substring or a regex"};
  }

  ProfileLimitationPtr limitation(const XmlNode& node);
  void limitations(const XmlNode& node, ProfileLimitationList& list);
  AudioVideoProfileCollection collection(const XmlNode& node, const std::string& kind, bool withProtocol);
  TranscodeAudioVideoProfilePtr transcodeProfile(const XmlNode& node, const std::string& kind);
  TranscodeTargetProfilePtr transcodeTarget(const XmlNode& node);
  DlnaMediaProfilePtr dlnaProfile(const XmlNode& node);
  void identification(const XmlNode& node, ClientProfile& profile);
  DeviceDescriptionPtr deviceDescription(const XmlNode& node);

  // Reads one named set of limitations into the map that matches its element. A name may occur
  // once per map; the second one is refused and the first stays.
  template <typename Profile>
  void keyed(const XmlNode& node, std::map<std::string, std::shared_ptr<Profile>>& profiles)
  {
    allowOnly(node, {"name"});
    const std::string name = text(node, "name", true);
    if (profiles.count(name))
      throw Refused{"a second profile of the name \"" + name + "\""};
    auto profile = std::make_shared<Profile>();
    limitations(node, profile->limitations);
    // Stored only after its limitations were read. A bad limitation does not prevent this, because
    // its own guard has already caught it.
    profiles[name] = profile;
  }

  const std::string m_source;
  // Borrowed from the caller, may be null, and has to outlive the Reader. Messages are appended;
  // earlier contents stay.
  std::vector<std::string>* m_errors;
  size_t m_elements = 0;
  // Only ever goes from false to true.
  bool m_failed = false;
};

// The accepted names are whatever ToString gives for the scopes listed here, so a new scope can be
// read from XML only once it is added to this list.
LimitationScope ScopeNamed(const std::string& name)
{
  for (LimitationScope scope : {PartScope, VideoScope, AudioScope, SubtitleScope, MediaScope, SyntheticScope})
    if (ToString(scope) == name)
      return scope;
  throw Refused{"unknown scope \"" + name + "\""};
}

// The names are compared exactly, including case: "lessthan" is refused.
LimitationOperation OperationNamed(const std::string& name)
{
  static const std::pair<const char*, LimitationOperation> kOperations[] = {
      {"equals", EqualsOperation},
      {"notEquals", NotEqualsOperation},
      {"lessThan", LessThanOperation},
      {"lessThanOrEquals", LessThanOrEqualsOperation},
      {"greaterThan", GreaterThanOperation},
      {"greaterThanOrEquals", GreaterThanOrEqualsOperation}};
  for (const auto& operation : kOperations)
    if (name == operation.first)
      return operation.second;
  throw Refused{"unknown operator \"" + name + "\""};
}

// Several types may be given together: "integer,double" sets both bits, and the limitation's value
// then has to pass the check of each.
TypeComparisonFlags TypesNamed(const std::string& text)
{
  int types = 0;
  for (const std::string& piece : SplitList(text, ','))
  {
    if (piece == "string")
      types |= StringType;
    else if (piece == "double")
      types |= DoubleType;
    else if (piece == "integer")
      types |= IntegerType;
    else
      throw Refused{"unknown comparison type \"" + piece + "\""};
  }
  if (types == 0)
    throw Refused{"no comparison type"};
  return static_cast<TypeComparisonFlags>(types);
}

// Checks the parts against each other as well as one by one: the comparand decides which types are
// possible, and the types decide which operators are. The order matters, as hasValue must be set
// before the types are chosen.
ProfileLimitationPtr Reader::limitation(const XmlNode& node)
{
  allowOnly(node, {"scope", "name", "operator", "value", "substring", "list", "types", "required", "allStreams",
                   "onlyTranscodes", "reason"});
  auto limitation = std::make_shared<ProfileLimitation>();
  limitation->scope = ScopeNamed(text(node, "scope", true));
  limitation->attribute = text(node, "name", true);
  limitation->operation = OperationNamed(text(node, "operator", true));

  // Counts the attributes present, not their contents: value together with list makes 2 and is
  // refused, while an empty value still counts as 1 and is refused below by its own message.
  const int comparands = node.hasAttribute("value") + node.hasAttribute("substring") + node.hasAttribute("list");
  if (comparands != 1)
    throw Refused{"give exactly one of value, substring and list"};
  if (node.hasAttribute("value"))
  {
    limitation->value = text(node, "value", true);
    limitation->hasValue = true;
  }
  else if (node.hasAttribute("substring"))
    limitation->substring = text(node, "substring", true);
  else
  {
    limitation->list = SplitList(text(node, "list", true), '|');
    // A list of "|" is not empty as a text and passes the required check, yet splits into no
    // names.
    if (limitation->list.empty())
      throw Refused{"an empty list"};
  }

  // Types that are given explicitly win. Otherwise a value has its types worked out from its text,
  // and a substring or list is compared as a string.
  limitation->valueTypes = node.hasAttribute("types")      ? TypesNamed(node.getAttribute("types", ""))
                           : limitation->hasValue ? ComputeTypesForComparison(limitation->value)
                                                  : StringType;
  const bool numeric = limitation->valueTypes & (IntegerType | DoubleType);
  if (numeric && !limitation->hasValue)
    throw Refused{"numbers are compared with a value, not a substring or a list"};
  // The parsed number is thrown away, as the limitation keeps the value as text. The point is to
  // find out now that it converts: 3000000000 as an integer does not fit into a 32-bit int and is
  // refused here.
  int asInt = 0;
  if (limitation->valueTypes & IntegerType && !safe_lexical_cast(limitation->value, asInt))
    throw Refused{"the value \"" + limitation->value + "\" is not a whole number within the range of int"};
  double asDouble = 0;
  // A cast that succeeds is not enough: texts for infinity or not-a-number can convert to a
  // double, and ordering against them would be meaningless.
  if (limitation->valueTypes & DoubleType &&
      !(safe_lexical_cast(limitation->value, asDouble) && std::isfinite(asDouble)))
    throw Refused{"the value \"" + limitation->value + "\" is not a finite number"};
  // Decided by the types and not by the look of the value: types="string" with value="1080" and
  // lessThan is refused, although 1080 is a number.
  if (!numeric && limitation->operation != EqualsOperation && limitation->operation != NotEqualsOperation)
    throw Refused{"texts compare only with equals and notEquals"};

  limitation->isRequired = flag(node, "required", false);
  limitation->allStreams = flag(node, "allStreams", false);
  limitation->onlyTranscodes = flag(node, "onlyTranscodes", false);
  // The default code goes through the same message lookup as a given one, so it must keep having a
  // message, or every limitation without a reason would be refused.
  const int reason = number<int>(node, "reason", 3000, 4999, MediaDecisionCode::DPClientProfileDisallows);
  // The range markers have no message: only codes with one are reasons.
  if (MediaDecisionCode::Get().getDecisionCodeString(reason, std::locale::classic()).empty())
    throw Refused{"no decision code " + std::to_string(reason)};
  limitation->limitReason = static_cast<MediaDecisionCode::Enum>(reason);
  return limitation;
}

// Limitations are appended in document order, which matters where a lookup takes the first match,
// as UpperBound in the capability text does.
void Reader::limitations(const XmlNode& node, ProfileLimitationList& list)
{
  children(node, [&](const XmlNode& child) {
    if (child.name() != "Limitation")
      throw Refused{"not a Limitation"};
    list.push_back(limitation(child));
  });
}

// Which list each codec attribute of a profile kind fills.
AudioVideoProfileCollection Reader::collection(const XmlNode& node, const std::string& kind, bool withProtocol)
{
  AudioVideoProfileCollection collection;
  // Photo profiles for direct play have no protocol, so their caller passes false and the field
  // stays as constructed.
  if (withProtocol)
    collection.protocol = text(node, "protocol", true);
  collection.containers = SplitList(text(node, "container", true), ',');
  if (kind == "Video")
  {
    // The same codec attribute lands in a different list for each kind: video codecs for Video,
    // audio codecs for Music, subtitle codecs for Subtitle. Only Video has separate attributes for
    // the other two lists, and those may be absent.
    collection.videoCodecs = SplitList(text(node, "codec", true), ',');
    collection.audioCodecs = SplitList(text(node, "audioCodec"), ',');
    collection.subtitleCodecs = SplitList(text(node, "subtitleCodec"), ',');
  }
  else if (kind == "Music")
    collection.audioCodecs = SplitList(text(node, "codec", true), ',');
  else if (kind == "Subtitle")
    collection.subtitleCodecs = SplitList(text(node, "codec", true), ',');
  return collection;
}

// Shared by all four kinds of transcode profile; the kind only changes how collection sorts the
// codecs.
TranscodeAudioVideoProfilePtr Reader::transcodeProfile(const XmlNode& node, const std::string& kind)
{
  allowOnly(node, {"id", "context", "protocol", "container", "codec", "audioCodec", "subtitleCodec",
                   "videoEncodeFlags", "subtitleSize", "audioSyncFlags", "transcodeProfileFlags",
                   "jpegChromaSubsampling", "hlsExtraMultiChannelAudioStreamCodec", "videoParameterResolutionChange",
                   "videoParameterConfigChange"});
  auto profile = std::make_shared<TranscodeAudioVideoProfile>();
  profile->id = text(node, "id");
  profile->context = context(node);
  profile->protocol = text(node, "protocol", true);
  // The protocol is stored twice, on the profile itself and inside this collection, both from the
  // same attribute.
  profile->profiles = collection(node, kind, true);
  profile->videoEncodeFlags = text(node, "videoEncodeFlags");
  profile->subtitleSize = number<int>(node, "subtitleSize", 1, 1000, 100);
  profile->audioSyncFlags = number<int>(node, "audioSyncFlags", 0, INT_MAX, 0);
  profile->transcodeProfileFlags = number<int>(node, "transcodeProfileFlags", 0, INT_MAX, 0);
  if (node.hasAttribute("jpegChromaSubsampling"))
  {
    const std::string value = node.getAttribute("jpegChromaSubsampling", "");
    profile->jpegChromaSubsampling = ToChromaSubsampling(value);
    // The conversion reports no failure of its own, so the result is turned back into text and
    // compared: a spelling that does not come back unchanged is unknown.
    if (ToString(profile->jpegChromaSubsampling) != value)
      throw Refused{"unknown chroma subsampling \"" + value + "\""};
  }
  profile->hlsExtraMultiChannelAudioStreamCodec = text(node, "hlsExtraMultiChannelAudioStreamCodec");
  profile->videoParameterResolutionChange = flag(node, "videoParameterResolutionChange", false);
  profile->videoParameterConfigChange = flag(node, "videoParameterConfigChange", false);
  limitations(node, profile->limitationProfile.limitations);
  return profile;
}

// Video and audio codecs go into separate maps, so one target may use the same name in both, and
// another target may use it again.
TranscodeTargetProfilePtr Reader::transcodeTarget(const XmlNode& node)
{
  allowOnly(node, {"protocol", "context"});
  auto target = std::make_shared<TranscodeTargetProfile>();
  target->protocol = text(node, "protocol", true);
  target->context = context(node);
  children(node, [&](const XmlNode& child) {
    if (child.name() == "VideoCodec")
      keyed(child, target->videoCodecProfiles);
    else if (child.name() == "AudioCodec")
      keyed(child, target->audioCodecProfiles);
    else
      throw Refused{"not a VideoCodec or AudioCodec"};
  });
  return target;
}

DlnaMediaProfilePtr Reader::dlnaProfile(const XmlNode& node)
{
  allowOnly(node, {"container", "videoCodec", "audioCodec", "mimeType", "extension", "pn"});
  auto profile = std::make_shared<DlnaMediaProfile>();
  profile->container = text(node, "container", true);
  // An absent codec attribute is stored as "*", not as an empty text.
  profile->videoCodec = node.getAttribute("videoCodec", "*");
  profile->audioCodec = node.getAttribute("audioCodec", "*");
  profile->mimeType = text(node, "mimeType");
  profile->extension = text(node, "extension");
  // Tells an absent pn from an empty one, since both give an empty list in the next step.
  profile->hasPns = node.hasAttribute("pn");
  profile->pns = SplitList(text(node, "pn"), '|');
  limitations(node, profile->limitations);
  return profile;
}

// Each rule is added to the profile only after it was read completely, so a refused Header never
// gets in half filled.
void Reader::identification(const XmlNode& node, ClientProfile& profile)
{
  allowOnly(node, {});
  static const std::pair<const char*, IdentificationDeviceDescriptionField> kFields[] = {
      {"friendlyName", DeviceDescriptionFriendlyName},
      {"modelName", DeviceDescriptionModelName},
      {"modelNumber", DeviceDescriptionModelNumber},
      {"modelUrl", DeviceDescriptionModelUrl},
      {"modelDescription", DeviceDescriptionModelDescription},
      {"manufacturer", DeviceDescriptionManufacturer},
      {"manufacturerUrl", DeviceDescriptionManufacturerUrl},
      {"serialNumber", DeviceDescriptionSerialNumber}};
  children(node, [&](const XmlNode& child) {
    if (child.name() == "Header")
    {
      allowOnly(child, {"name", "substring", "regex"});
      auto header = std::make_shared<ClientIdentificationHeaderMechanism>();
      header->name = text(child, "name", true);
      matchRule(child, *header);
      profile.identificationHeaders.push_back(header);
    }
    else if (child.name() == "DeviceDescription")
    {
      allowOnly(child, {"type"});
      auto description = std::make_shared<IdentificationDeviceDescription>();
      description->type = text(child, "type");
      // A bad Field is caught by its own guard, so the description is still added below with the
      // fields that were good.
      children(child, [&](const XmlNode& field) {
        if (field.name() != "Field")
          throw Refused{"not a Field"};
        allowOnly(field, {"name", "substring", "regex"});
        auto mechanism = std::make_shared<ClientIdentificationDeviceDescriptionMechanism>();
        const std::string name = text(field, "name", true);
        for (const auto& known : kFields)
          if (name == known.first)
            mechanism->field = known.second;
        // Relies on a new mechanism starting out as DeviceDescriptionNone: the loop above changes
        // the field only when a name matches.
        if (mechanism->field == DeviceDescriptionNone)
          throw Refused{"unknown device description field \"" + name + "\""};
        matchRule(field, *mechanism);
        description->fields.push_back(mechanism);
      });
      profile.identificationDeviceDescriptions.push_back(description);
    }
    else
      throw Refused{"not a Header or DeviceDescription"};
  });
}

DeviceDescriptionPtr Reader::deviceDescription(const XmlNode& node)
{
  allowOnly(node, {"friendlyName", "manufacturer", "manufacturerUrl", "modelName", "modelUrl", "modelNumber",
                   "modelDescription", "xDlnaDoc", "xDlnaCap", "sonyAggregationFlags"});
  auto description = std::make_shared<DeviceDescription>();
  // Stores presence and text side by side, so that an attribute given as empty stays distinct from
  // one not given. None of them is required.
  const auto field = [&](const char* name, std::string& value, bool& has) {
    has = node.hasAttribute(name);
    value = node.getAttribute(name, "");
  };
  field("friendlyName", description->friendlyName, description->hasFriendlyName);
  field("manufacturer", description->manufacturer, description->hasManufacturer);
  field("manufacturerUrl", description->manufacturerUrl, description->hasManufacturerUrl);
  field("modelName", description->modelName, description->hasModelName);
  field("modelUrl", description->modelUrl, description->hasModelUrl);
  field("modelNumber", description->modelNumber, description->hasModelNumber);
  field("modelDescription", description->modelDescription, description->hasModelDescription);
  field("xDlnaDoc", description->xDlnaDoc, description->hasXDlnaDoc);
  field("xDlnaCap", description->xDlnaCap, description->hasXDlnaCap);
  field("sonyAggregationFlags", description->sonyAggregationFlags, description->hasSonyAggregationFlags);
  return description;
}

// The first bad attribute ends the reading of the root's attributes, but the sections are still
// walked so that their faults are reported in the same run.
void Reader::readClient(const XmlNode& root, ClientProfile& profile)
{
  // The profile's own attributes: a bad one is reported, the rest still read.
  guarded(root, [&] {
    allowOnly(root, {"name", "redirect", "flags", "randomAccessDataModel", "albumArtPN", "iconResolution",
                     "albumArtResolution", "timelineBufferOffset"});
    profile.name = text(root, "name");
    profile.redirect = text(root, "redirect");
    profile.flags = number<uint32_t>(root, "flags", 0, UINT32_MAX, 0);
    const std::string model = root.getAttribute("randomAccessDataModel", "full");
    if (model != "full" && model != "limited")
      throw Refused{"randomAccessDataModel must be full or limited, not \"" + model + "\""};
    profile.randomAccessDataModel = model == "full" ? RandomAccessDataModel_Full : RandomAccessDataModel_Limited;
    profile.albumArtPN = text(root, "albumArtPN");
    profile.iconResolution = resolution(root, "iconResolution");
    profile.albumArtResolution = resolution(root, "albumArtResolution");
    // The range is all of int, so negative offsets are allowed and only overflow or a text that is
    // no number is refused.
    profile.timelineBufferOffset = number<int>(root, "timelineBufferOffset", INT_MIN, INT_MAX, 0);
  });

  // Sections may come in any order and may repeat. Lists grow and maps gather over repeated
  // sections, with duplicate names refused across them, while a second DeviceDescription or
  // ProtocolInfo replaces the first.
  children(root, [&](const XmlNode& section) {
    const std::string name = section.name();
    if (name == "Identification")
      identification(section, profile);
    else if (name == "DeviceDescription")
      profile.deviceDescription = deviceDescription(section);
    else if (name == "ProtocolInfo")
    {
      allowOnly(section, {"source"});
      profile.protocolInfo.source = text(section, "source");
    }
    else if (name == "ConsiderProfile")
    {
      allowOnly(section, {"name"});
      // Only the name is recorded; no other profile is loaded here.
      profile.considerProfiles.push_back(text(section, "name", true));
    }
    else if (name == "DirectPlayProfiles")
    {
      // A stray attribute on the section refuses the section before its children are visited, so
      // faults inside it show up only once the attribute is gone.
      allowOnly(section, {});
      children(section, [&](const XmlNode& child) {
        const std::string kind = child.name();
        if (kind == "VideoProfile")
        {
          allowOnly(child, {"protocol", "container", "codec", "audioCodec", "subtitleCodec"});
          profile.directPlayVideoProfiles.push_back(collection(child, "Video", true));
        }
        else if (kind == "MusicProfile")
        {
          allowOnly(child, {"protocol", "container", "codec"});
          profile.directPlayMusicProfiles.push_back(collection(child, "Music", true));
        }
        else if (kind == "PhotoProfile")
        {
          allowOnly(child, {"container"});
          profile.directPlayPhotoProfiles.push_back(collection(child, "Photo", false));
        }
        else if (kind == "SubtitleProfile")
        {
          allowOnly(child, {"protocol", "container", "codec"});
          profile.directPlaySubtitleProfiles.push_back(collection(child, "Subtitle", true));
        }
        else
          throw Refused{"not a direct-play profile"};
      });
    }
    else if (name == "TranscodeProfiles")
    {
      // The attributes of the children are checked in transcodeProfile, the same set for every
      // kind, unlike direct play above, where each kind has its own.
      allowOnly(section, {});
      children(section, [&](const XmlNode& child) {
        const std::string kind = child.name();
        if (kind == "VideoProfile")
          profile.transcodeVideoProfiles.push_back(transcodeProfile(child, "Video"));
        else if (kind == "MusicProfile")
          profile.transcodeMusicProfiles.push_back(transcodeProfile(child, "Music"));
        else if (kind == "PhotoProfile")
          profile.transcodePhotoProfiles.push_back(transcodeProfile(child, "Photo"));
        else if (kind == "SubtitleProfile")
          profile.transcodeSubtitleProfiles.push_back(transcodeProfile(child, "Subtitle"));
        else
          throw Refused{"not a transcode profile"};
      });
    }
    else if (name == "TranscodeTargets")
    {
      allowOnly(section, {});
      children(section, [&](const XmlNode& child) {
        if (child.name() == "VideoTarget")
          profile.videoTranscodeTargetProfiles.push_back(transcodeTarget(child));
        else if (child.name() == "MusicTarget")
          profile.musicTranscodeTargetProfiles.push_back(transcodeTarget(child));
        else
          throw Refused{"not a VideoTarget or MusicTarget"};
      });
    }
    else if (name == "CodecProfiles")
    {
      allowOnly(section, {});
      // Four separate maps, so "aac" may be both a VideoAudioCodec and a MusicCodec with different
      // limits. The capability text takes its audio bounds from the VideoAudioCodec map.
      children(section, [&](const XmlNode& child) {
        const std::string kind = child.name();
        if (kind == "VideoCodec")
          keyed(child, profile.videoCodecProfiles);
        else if (kind == "VideoAudioCodec")
          keyed(child, profile.videoAudioCodecProfiles);
        else if (kind == "MusicCodec")
          keyed(child, profile.musicCodecProfiles);
        else if (kind == "SubtitleCodec")
          keyed(child, profile.subtitleCodecProfiles);
        else
          throw Refused{"not a codec profile"};
      });
    }
    else if (name == "ContainerProfiles")
    {
      allowOnly(section, {});
      children(section, [&](const XmlNode& child) {
        const std::string kind = child.name();
        if (kind == "VideoContainer")
          keyed(child, profile.videoContainerProfiles);
        else if (kind == "MusicContainer")
          keyed(child, profile.musicContainerProfiles);
        else if (kind == "PhotoContainer")
          keyed(child, profile.photoContainerProfiles);
        else
          throw Refused{"not a container profile"};
      });
    }
    else if (name == "ProtocolProfiles")
    {
      allowOnly(section, {});
      children(section, [&](const XmlNode& child) {
        if (child.name() != "Protocol")
          throw Refused{"not a Protocol"};
        keyed(child, profile.protocolProfiles);
      });
    }
    else if (name == "DlnaMediaProfiles")
    {
      allowOnly(section, {});
      children(section, [&](const XmlNode& child) {
        const std::string kind = child.name();
        if (kind == "VideoProfile")
          profile.videoDlnaMediaProfiles.push_back(dlnaProfile(child));
        else if (kind == "MusicProfile")
          profile.musicDlnaMediaProfiles.push_back(dlnaProfile(child));
        else if (kind == "PhotoProfile")
          profile.photoDlnaMediaProfiles.push_back(dlnaProfile(child));
        else
          throw Refused{"not a DLNA media profile"};
      });
    }
    else
      throw Refused{"not a section of a client profile"};
  });
}
} // namespace

// The result is never null: every fault gives an empty profile, and the errors list, if there is
// one, tells that apart from a document that holds little.
ClientProfilePtr ClientProfileReader::Read(const std::string& xml, const std::string& source,
                                           std::vector<std::string>* errors)
{
  auto profile = std::make_shared<ClientProfile>();
  Reader reader(source, errors);
  // Repeats the check of ReadFile for callers that bring their own text. A text of exactly
  // kMaxFileSize bytes is still read.
  if (xml.size() > kMaxFileSize)
  {
    reader.error("", "larger than " + std::to_string(kMaxFileSize) + " bytes; not read");
    return profile;
  }
  try
  {
    const XmlDocument document(xml, false);
    const XmlNodePtr root = document.getRoot();
    if (!root || !root->nodePtr() || root->name() != "Client")
    {
      reader.error("", "the root element is not \"Client\"; not read");
      return profile;
    }
    reader.readClient(*root, *profile);
  }
  catch (const std::exception& e)
  {
    // Exceptions from the walk end here too, when the profile may already be partly filled; hence
    // a fresh one is returned.
    reader.error("", std::string("not an XML document (") + e.what() + "); not read");
    return std::make_shared<ClientProfile>();
  }
  // Half a profile would let through what a left-out limitation forbids: a
  // profile with any fault is replaced by the empty one, which plays nothing
  // directly. Every fault was reported, so all can be mended at once.
  if (reader.failed())
    return std::make_shared<ClientProfile>();
  return profile;
}

// The size is asked for before loading, so an oversized file is never pulled into memory.
ClientProfilePtr ClientProfileReader::ReadFile(const std::string& path, std::vector<std::string>* errors)
{
  boost::system::error_code ec;
  const auto size = boost::filesystem::file_size(path, ec);
  // This overload of file_size reports failure through ec instead of throwing, and its return
  // value is then no real size, so ec has to be tested first.
  if (ec || size > kMaxFileSize)
  {
    // A temporary Reader used only to report, so that the message takes the same form in the log
    // and the list as those from Read.
    Reader(path, errors).error("", ec ? "cannot be read: " + ec.message()
                                      : "larger than " + std::to_string(kMaxFileSize) + " bytes; not read");
    return std::make_shared<ClientProfile>();
  }
  // The leading "::" picks the global function that loads the text; without it the name would mean
  // this method. Read checks the size again, which covers a file that grew in between.
  return Read(::ReadFile(path), path, errors);
}
