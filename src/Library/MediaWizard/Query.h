#pragma once
// A library query: the condition tree, sort keys, limits, grouping keys, an
// offset and the errors met while its arguments were parsed. The parsers fill
// it, an emitter turns it into SQL fragments (QueryEmitterSQL) or back into a
// query string (QueryEmitterQueryString), and it serialises as a "Query"
// element for replies.
//
// A query belongs to the thread that built it. Members are public: the
// parsers, the section browsing queries and the emitters read and write them
// directly.

#include <map>
#include <string>
#include <vector>

#include "HTTP/HttpHeader.h"
#include "Library/MediaWizard/QueryFwd.h"
#include "Serializable.h"

class Database;

class Query : public Serializable
{
public:
  explicit Query(int source = -1);
  ~Query() override;

  std::string className() const override;
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Joins a further condition with "and": the first call sets the rule, later
  // ones nest to the left (a, b, c give AllRules(AllRules(a, b), c)).
  void andRule(const RulePtr& newRule);

  // Drives the emitter: initialize, source, media type, the rule tree,
  // orders, limits, skip, groups, process. The emitter keeps the result.
  // Throws std::runtime_error for a rule tree that CheckTree refuses and
  // passes on the emitter's own errors.
  void emit(const QueryEmitterPtr& emitter);
  void emit(QueryEmitter& emitter);

  // Parses request arguments (conditions and the words and, or, push, pop)
  // into the rule. Never throws for bad arguments: they are recorded in
  // parserErrors, which the call replaces.
  void parse(const Database& db, const std::vector<HttpHeader>& args, bool resolveTags, bool createMissingTags);

  // A whole query over a schema's source from a map of arguments: "sort",
  // "limit", "group" and conditions. An empty pointer when any of them names
  // a field the schema does not know or holds a value the field cannot take
  // (each is logged). A "limit" that is no integer throws
  // boost::bad_lexical_cast.
  static QueryPtr ParseGeneric(const QuerySchemaPtr& schema, const std::map<std::string, std::string>& args);

  int id = -1;
  int source = -1;
  std::string name;
  int mediaType = -1;
  int sourceMediaType = -1;
  RulePtr rule;
  std::vector<QueryOrderPtr> orders;
  std::vector<QueryLimitPtr> limits;
  std::vector<QueryGroupPtr> groups;
  QuerySkipPtr skip;
  QuerySchemaPtr schema;
  std::vector<ParserErrorPtr> parserErrors;
};
