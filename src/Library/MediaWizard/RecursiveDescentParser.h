#pragma once
// Reads the conditions of a browsing request (an ordered list of name=value
// arguments) into a rule tree. Besides conditions, the argument names "and",
// "or", "push" and "pop" are words of a small grammar ("and" binds more
// strongly than "or", "push" ... "pop" bracket a group); two arguments in a
// row are joined by "and".
//
// What cannot be used is recorded as a ParserError, never thrown: an
// argument that is no condition is dropped before parsing ("field"), an
// operator word where a condition belongs is passed over ("field"), and a
// group that is not closed is reported ("mismatch"). Failed operands never
// enter the tree, so it holds no empty child. Groups nest at most
// kMaxGroupDepth deep; a deeper "push" is a "field" error, which keeps the
// recursion bounded whatever the request holds.
//
// One parser serves one Query::parse on the caller's thread and Database.

#include <string>
#include <vector>

#include "HTTP/HttpHeader.h"
#include "Library/MediaWizard/QueryFwd.h"
#include "Library/MediaWizard/RuleMatch.h"

class Database;

class RecursiveDescentParser
{
public:
  static const int kMaxGroupDepth = 32;

  RecursiveDescentParser(const Database& db, const std::vector<HttpHeader>& args, int leafType, bool resolveTags,
                         bool createMissingTags);

  // The rule read (empty when there is none); errors receives the errors of
  // preprocessing and parsing.
  RulePtr parse(std::vector<ParserErrorPtr>& errors);

private:
  void preprocess(const std::vector<HttpHeader>& args);
  RulePtr expression();
  RulePtr term();
  RulePtr factor();
  // Operands (read by operand) joined by the word for as long as it follows.
  RulePtr operands(const char* word, const RuleMatch& match, RulePtr (RecursiveDescentParser::*operand)());
  // Joins two operands of one operator; a chain of one operator becomes one
  // composite (a and b and c: AllRules(a, b, c)), built in place.
  static RulePtr combine(const RuleMatch& match, const RulePtr& left, const RulePtr& right,
                         RuleCompositePtr& chain);
  static void optimize(const RulePtr& rule);
  const HttpHeader& peekToken() const;
  const HttpHeader& popToken();

  const Database& m_db;
  int m_leafType;
  bool m_resolveTags;
  bool m_createMissingTags;
  std::vector<ParserErrorPtr> m_errors;
  std::vector<HttpHeader> m_tokens;
  int m_tokenIndex = -1;
  int m_depth = 0;
  HttpHeader m_eof{"eof", ""};
};
