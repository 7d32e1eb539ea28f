// A section's browsing request as a library query: the request arguments
// (filters, "sort", "limit", "group", "type", "sourceType") and the section's
// stored filter, confined to the section, and emitted as SQL for an account.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "HTTP/HttpHeader.h"
#include "HTTP/HttpRequest.h"
#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"

namespace
{
// A text shorter than the prefix is no match: compare takes only the characters there are, so "in"
// against "include" is unequal and nothing is read past the end.
bool StartsWith(const std::string& text, const char* prefix)
{
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Arguments the section reads itself; the query parser never sees them.
bool IsReserved(const std::string& name)
{
  // Whole names, compared exactly. "type" is not among them, so BuildQueryNew both reads it for
  // the media type and passes it on as a condition.
  static const char* const kNames[] = {"timelineState", "resolveTags", "sourceType", "stack",
                                       "sort",          "limit",       "group",      "count"};
  for (const char* reserved : kNames)
    if (name == reserved)
      return true;
  // These three are prefixes, so a filter whose name began with "include" or "exclude" would never
  // reach the query parser.
  return StartsWith(name, "include") || StartsWith(name, "exclude") || StartsWith(name, "X-Zarn");
}

// The map holds each name once and is walked in name order, so conditions built from this list are
// parsed alphabetically and not in the order of the request.
std::vector<HttpHeader> ToList(const std::map<std::string, std::string>& args)
{
  std::vector<HttpHeader> list;
  for (const auto& [name, value] : args)
    list.emplace_back(name, value);
  return list;
}
} // namespace

void LibrarySection::ParseSort(const std::string& val, std::vector<QueryOrderPtr>& orders)
{
  // Clients send the direction of these whole listings on their last key;
  // it belongs to the first.
  static const std::pair<const char*, const char*> kRewrites[] = {
    {"show.titleSort,season.index,episode.index:desc", "show.titleSort:desc,season.index,episode.index"},
    {"show.titleSort,index:desc", "show.titleSort:desc,index"},
    {"artist.titleSort,album.year:desc", "artist.titleSort:desc,album.year"},
    {"artist.titleSort,album.titleSort,track.index:desc", "artist.titleSort:desc,album.titleSort,track.index"},
  };
  std::string text = val;
  // The whole text must match, so "show.titleSort,index:desc" becomes "show.titleSort:desc,index"
  // while the same keys with one more appended pass unchanged. No replacement equals another
  // entry's left side, so the loop needs no break; a new entry has to keep that true.
  for (const auto& [given, used] : kRewrites)
    if (text == given)
      text = used;
  QueryOrder::ParseList(text, orders);
}

void LibrarySection::ParseGroup(const std::string& value, std::vector<QueryGroupPtr>& groups)
{
  QueryGroup::ParseList(value, groups);
}

// Splits the arguments into those read here and the conditions, sets type, order, limit and groups
// on the query, has it parse the conditions, and last joins the stored filter to the resulting
// rule. A number that does not parse throws boost::bad_lexical_cast to the caller.
QueryPtr LibrarySection::BuildQueryNew(const Database& db, int sectionID, int /*accountID*/,
                                       const std::vector<HttpHeader>& argList, const std::string& filter,
                                       bool orFilter, int mediaType)
{
  auto query = std::make_shared<Query>(sectionID);
  // -1 stands for no type given. A "type" argument replaces either value further down.
  query->mediaType = mediaType == -1 ? METADATA_MOVIE : mediaType;

  std::map<std::string, std::string> args;
  std::vector<HttpHeader> conditions;
  for (const HttpHeader& arg : argList)
  {
    // When a name comes twice, the last value wins here, whereas conditions keeps both in their
    // order.
    args[arg.name] = arg.value;
    if (!IsReserved(arg.name))
      conditions.push_back(arg);
  }

  // Looks a name up without inserting it; args[...] is used only after this has found the name,
  // since on a missing one it would add an empty value.
  const auto found = [&](const char* name) { return args.find(name); };
  const bool resolveTags = found("resolveTags") != args.end() && args["resolveTags"] == "1";
  const bool createMissingTags = !resolveTags;

  // Of a list such as "2,4" only the first number, 2, becomes the media type.
  if (found("type") != args.end())
    query->mediaType = boost::lexical_cast<int>(ArgumentText::Split(args["type"], ",")[0]);
  if (found("sourceType") != args.end())
  {
    query->sourceMediaType = boost::lexical_cast<int>(args["sourceType"]);
    // A default order for source types that are not leaves. It has to be set before the "sort"
    // check below, which then parses it like a client's own; a sort the client sent is kept.
    if (found("sort") == args.end() && !MetadataItem::IsLeafType(query->sourceMediaType))
      args["sort"] = "id";
  }
  if (found("sort") != args.end())
    ParseSort(args["sort"], query->orders);
  if (found("limit") != args.end())
    query->limits.push_back(std::make_shared<QueryLimit>(boost::lexical_cast<int>(args["limit"]), RuleUnit::Items));
  if (found("group") != args.end())
    ParseGroup(args["group"], query->groups);

  query->parse(db, conditions, resolveTags, createMissingTags);

  if (!filter.empty())
  {
    // The request's whole rule becomes one child and the filter the other, so orFilter decides
    // only between those two and leaves the logic inside each alone. With no request rule the
    // filter is the single child.
    auto composite = std::make_shared<RuleComposite>(orFilter ? RuleMatch::AnyRule : RuleMatch::AllRules);
    if (query->rule)
      composite->rules.push_back(query->rule);
    composite->rules.push_back(Rule::ParseFilter(db, filter));
    query->rule = composite;
  }
  return query;
}

QueryPtr LibrarySection::BuildQuery(const Database& db, int sectionID, int accountID,
                                    const std::map<std::string, std::string>& args, const std::string& filter,
                                    bool orFilter, int mediaType)
{
  return BuildQueryNew(db, sectionID, accountID, ToList(args), filter, orFilter, mediaType);
}

QueryEmitterPtr LibrarySection::BuildQueryEmitter(const Database& db, int sectionID, int accountID,
                                                  const std::vector<HttpHeader>& argList, const std::string& filter,
                                                  bool orFilter, int mediaType)
{
  // The account plays no part in building the query; it matters only to the emitter, which is
  // created for it.
  QueryPtr query = BuildQueryNew(db, sectionID, accountID, argList, filter, orFilter, mediaType);
  auto emitter = std::make_shared<QueryEmitterSQL>(accountID, QuerySchemaPtr());
  query->emit(emitter);
  return emitter;
}

QueryEmitterPtr LibrarySection::BuildQueryEmitter(const Database& db, int sectionID, int accountID,
                                                  const std::map<std::string, std::string>& args,
                                                  const std::string& filter, bool orFilter, int mediaType)
{
  return BuildQueryEmitter(db, sectionID, accountID, ToList(args), filter, orFilter, mediaType);
}

QueryEmitterPtr LibrarySection::BuildFilterQueryEmitter(const Database&, int, int, int)
{
  // Accounts have no per-section restrictions here: no filter.
  return QueryEmitterPtr();
}

QueryEmitterPtr LibrarySection::buildQuery(const Database& db, HttpRequest& req, bool allSections, int resultType,
                                           bool /*includeAlbums*/)
{
  // The request's own arguments (its filters, sort and limit) for the
  // requesting account, over this section's items unless a result type is
  // asked for.
  const int accountID = req.user ? req.user->id : 0;
  // With an empty filter the rule stays as the request's conditions made it. A "type" argument in
  // the request still overrides the type chosen here.
  return BuildQueryEmitter(db, allSections ? -1 : id, accountID, req.args, "", false,
                           resultType == -1 ? sectionType : resultType);
}
