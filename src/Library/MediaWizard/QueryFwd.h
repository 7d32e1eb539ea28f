#pragma once
// Shared pointers of the query model. Every part of a query is held through
// one of them; an empty pointer is an absent part.

#include <memory>

class Query;
class Rule;
class RuleLeaf;
class RuleComposite;
class QueryOrder;
class QueryLimit;
class QueryGroup;
class QuerySkip;
class QuerySchema;
class ParserError;
class QueryEmitter;

using QueryPtr = std::shared_ptr<Query>;
using RulePtr = std::shared_ptr<Rule>;
using RuleLeafPtr = std::shared_ptr<RuleLeaf>;
using RuleCompositePtr = std::shared_ptr<RuleComposite>;
using QueryOrderPtr = std::shared_ptr<QueryOrder>;
using QueryLimitPtr = std::shared_ptr<QueryLimit>;
using QueryGroupPtr = std::shared_ptr<QueryGroup>;
using QuerySkipPtr = std::shared_ptr<QuerySkip>;
using QuerySchemaPtr = std::shared_ptr<QuerySchema>;
using ParserErrorPtr = std::shared_ptr<ParserError>;
using QueryEmitterPtr = std::shared_ptr<QueryEmitter>;
