// One request argument as a condition, a section's filter as a tree, and the
// check that a tree can be walked.

#include "Library/MediaWizard/Rule.h"

#include <set>
#include <stdexcept>

#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Log.h"
#include "TagType.h"
#include "UnicodeUtils.h"

namespace
{
// The operator characters that stay at the end of an argument's name, in the
// order they are tested: the first that ends the name wins.
struct OperatorSuffix
{
  const char* suffix;
  RuleOperator::Enum op;
};
// A longer suffix has to precede the shorter one that it ends with. "year>>" must yield
// GreaterThan and "year"; were ">" tested first, it would yield GreaterThanOrEqual and leave
// "year>".
const OperatorSuffix kOperatorSuffixes[] = {
  {"!=", RuleOperator::StringNotEqual}, {"=", RuleOperator::StringEqual},
  {"!>", RuleOperator::DoesNotEndWith}, {">>", RuleOperator::GreaterThan},
  {">", RuleOperator::GreaterThanOrEqual}, {"!<", RuleOperator::DoesNotStartWith},
  {"<<", RuleOperator::LessThan},       {"<", RuleOperator::LessThanOrEqual},
  {"!", RuleOperator::NotEqual}};

// Shortens name in place; a name without a suffix stays as it is and means Equal.
RuleOperator::Enum CutOperatorSuffix(std::string& name)
{
  for (const OperatorSuffix& entry : kOperatorSuffixes)
  {
    const std::string suffix = entry.suffix;
    if (EndsWith(name, suffix))
    {
      name.erase(name.size() - suffix.size());
      return entry.op;
    }
  }
  return RuleOperator::Equal;
}

bool IsLowerOrDot(char c, bool allowDot)
{
  return (c >= 'a' && c <= 'z') || (allowDot && c == '.');
}

// A whole-name match of ([a-z]+)\(([a-z.]+)\), by hand: a regular
// expression engine would recurse once per character of a hostile name.
bool MatchFunctionCall(const std::string& name, std::string& function, std::string& argument)
{
  const std::size_t open = name.find('(');
  // At least one character must stand between the parentheses: "count()" has its "(" at 5 and a
  // size of 7, below the 8 required.
  if (open == std::string::npos || open == 0 || name.size() < open + 3 || name.back() != ')')
    return false;
  for (std::size_t i = 0; i < open; ++i)
    if (!IsLowerOrDot(name[i], false))
      return false;
  for (std::size_t i = open + 1; i + 1 < name.size(); ++i)
    if (!IsLowerOrDot(name[i], true))
      return false;
  function = name.substr(0, open);
  argument = name.substr(open + 1, name.size() - open - 2);
  return true;
}

// Adapts the operator to the field or throws. ParseRule calls this before resolving tags, so an
// unusable operator is refused before a tag can be created.
void ConvertOperatorForField(int field, FieldFunction::Enum function, RuleOperator::Enum& op)
{
  // A tag field inside a function is not converted, because the operator then applies to the
  // function's result and not to a tag id.
  if (MetadataItem::IsFieldTag(static_cast<MetadataItem::MetadataField>(field)) && function == FieldFunction::None)
  {
    if (op == RuleOperator::Equal)
      op = RuleOperator::TaggedWithId;
    else if (op == RuleOperator::NotEqual)
      op = RuleOperator::NotTaggedWithId;
    else
      throw std::runtime_error("Invalid operator to use with tags");
    return;
  }
  if (field != MetadataItem::TITLE && field != MetadataItem::MEDIA_PART_FILE && field != MetadataItem::GUID)
    return;
  // These fields are compared as text, so an operator for which TextSearch finds no text form is
  // refused.
  op = RuleOperator::TextSearch(op);
  if (!RuleOperator::IsTextSearch(op))
    throw std::runtime_error("Invalid operator to use with title");
}

// Tag names to tag ids, in place; "-1" (no tag) for a name that resolves to
// nothing and may not be created.
void ResolveTags(const Database& db, int field, bool createMissingTags, std::vector<std::string>& values)
{
  const int tagType = MetadataItem::FieldToTagType(static_cast<MetadataItem::MetadataField>(field));
  for (std::string& value : values)
  {
    std::string name;
    // A value that cannot be decoded is looked up as written.
    if (!UrlDecode(value, name, false))
      name = value;
    TagPtr tag = Tag::FindByTypeAndName(db, tagType, name);
    if (!tag && createMissingTags)
    {
      Log::Out(LOG_LEVEL_INFO, "Creating new tag '%s' after resolve failed.", name.c_str());
      auto created = std::make_shared<Tag>(name);
      created->tagType = tagType;
      tag = Tag::FindAndOverwriteOrCreate(db, created, false);
    }
    value = tag ? std::to_string(tag->id) : "-1";
  }
}

// Walks the tree depth first. onPath holds the composites between the root and the current rule,
// so meeting one of them again means a cycle; done holds finished composites, so a shared subtree
// is walked once. Leaves end the walk and do not count towards the depth.
void CheckTreeFrom(const Rule* rule, int depth, std::set<const Rule*>& onPath, std::set<const Rule*>& done)
{
  auto composite = dynamic_cast<const RuleComposite*>(rule);
  if (!composite || done.count(rule))
    return;
  if (depth > Rule::kMaxTreeDepth)
    throw std::runtime_error("Invalid rule: conditions nested too deeply");
  if (!onPath.insert(rule).second)
    throw std::runtime_error("Invalid rule: a condition contains itself");
  for (const RulePtr& child : composite->rules)
    if (child)
      CheckTreeFrom(child.get(), depth + 1, onPath, done);
  // Without this, a composite shared by two branches would look like one that contains itself.
  onPath.erase(rule);
  done.insert(rule);
}
} // namespace

Rule::~Rule() = default;

// Takes the name apart from the outside in: operator suffix, function call, type prefix, field.
// "count(show.year)>>" would be read as GreaterThan, Count, the show's type and year. Anything
// unusable throws std::runtime_error.
RulePtr Rule::ParseRule(const Database& db, const std::string& argumentName, const std::string& value,
                        bool resolveTags, int leafType, bool createMissingTags)
{
  std::string name = argumentName;
  RuleOperator::Enum op = CutOperatorSuffix(name);

  FieldFunction::Enum function = FieldFunction::None;
  std::string functionName, functionArgument;
  if (MatchFunctionCall(name, functionName, functionArgument))
  {
    if (functionName != "count")
      throw std::runtime_error("Invalid field function: " + functionName);
    name = functionArgument;
    function = FieldFunction::Count;
  }

  int type = -1;
  name = ArgumentText::CutTypePrefix(name, type);

  const int field = MetadataItem::LookupField(name);
  if (field == MetadataItem::INVALID || !QueryEmitterSQL::IsFilterableField(field))
    throw std::runtime_error("Invalid field used: " + name);

  std::vector<std::string> values;
  // A list of ids stays in one piece, so "1,2,3" becomes a single In leaf; for other fields or
  // operators each value gets its own leaf.
  if (op == RuleOperator::Equal && field == MetadataItem::ID && value.find(',') != std::string::npos)
  {
    op = RuleOperator::In;
    values.push_back(value);
  }
  else
  {
    values = ArgumentText::Split(value, ",");
  }

  ConvertOperatorForField(field, function, op);

  // The mood field, numbered as its tag type, belongs to tracks.
  if (field == TAG_TYPE_MOOD && type == -1)
    type = METADATA_TRACK;
  // For tracks and episodes the condition is placed on the artist or the show, replacing even a
  // type given by prefix.
  if (field == MetadataItem::TAG_COLLECTIONS)
  {
    if (leafType == METADATA_TRACK)
      type = METADATA_ARTIST;
    else if (leafType == METADATA_EPISODE)
      type = METADATA_SHOW;
  }

  const bool tagField = MetadataItem::IsFieldTag(static_cast<MetadataItem::MetadataField>(field));
  // When resolveTags is off, the values of a tag field are used as they stand.
  if (resolveTags && tagField && function == FieldFunction::None)
    ResolveTags(db, field, createMissingTags, values);

  auto composite = std::make_shared<RuleComposite>(RuleMatch::AnyRule);
  for (const std::string& piece : values)
  {
    // Decoding comes after the split at commas, so an encoded comma stays part of its value.
    const bool decode = field == MetadataItem::STUDIO || field == MetadataItem::CONTENT_RATING;
    auto leaf = std::make_shared<RuleLeaf>(field, op, decode ? ArgumentText::Decoded(piece) : piece,
                                           RuleUnit::Items, type, function);
    // Runs after tag resolution, so for resolved tags it is the id that is checked, not the name.
    if (!leaf->valueFits(QueryEmitter::LibraryFieldType(leaf->field), true))
      throw std::runtime_error("Invalid value used: " + leaf->value);
    composite->rules.push_back(leaf);
  }
  // A single value needs no group around it, so its leaf is returned directly.
  if (composite->rules.size() == 1)
    return composite->rules.front();
  return composite;
}

// "&" separates groups that must all hold, "|" the alternatives within one: "a=1|b=2&c=3" becomes
// AllRules(AnyRule(a=1, b=2), AnyRule(c=3)). The outer two levels are kept even for a single
// condition. An exception from ParseRule ends the whole reading.
RulePtr Rule::ParseFilter(const Database& db, const std::string& filter)
{
  auto all = std::make_shared<RuleComposite>(RuleMatch::AllRules);
  for (const std::string& piece : ArgumentText::Split(filter, "&"))
  {
    auto any = std::make_shared<RuleComposite>(RuleMatch::AnyRule);
    all->rules.push_back(any);
    for (const std::string& part : ArgumentText::Split(piece, "|"))
    {
      const std::vector<std::string> nameAndValue = ArgumentText::Split(part, "=");
      // A part that does not split into exactly a name and a value is skipped without an error.
      if (nameAndValue.size() != 2)
        continue;
      // The value is decoded only now, so encoded separators inside it do not split the filter.
      // Tag names are resolved and missing tags created; with leaf type -1, collection conditions
      // keep their own type.
      any->rules.push_back(ParseRule(db, nameAndValue[0], ArgumentText::Decoded(nameAndValue[1]), true, -1, true));
    }
  }
  return all;
}

// Returns normally for a tree that can be walked, an empty pointer included, and throws
// std::runtime_error otherwise. Both sets compare rules by address, so equal but separate
// conditions are not confused.
void Rule::CheckTree(const RulePtr& rule)
{
  std::set<const Rule*> onPath;
  std::set<const Rule*> done;
  if (rule)
    CheckTreeFrom(rule.get(), 0, onPath, done);
}
