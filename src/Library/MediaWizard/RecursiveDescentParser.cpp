/*
 * Builds a rule tree in three steps: the constructor filters the arguments into tokens, a descent
 * through expression, term and factor reads them, and optimize flattens the result. The levels of
 * the descent share one position in m_tokens. Each factor first steps over the token that led to
 * it and ends on the token after its operand, which operands then compares with its word. The
 * position never goes back, so a parser yields its tree only once.
 */
#include "Library/MediaWizard/RecursiveDescentParser.h"

#include <exception>

#include "Library/MediaWizard/ParserError.h"
#include "Library/MediaWizard/Rule.h"
#include "Library/MediaWizard/RuleComposite.h"
#include "Log.h"

namespace
{
bool IsWord(const std::string& name)
{
  return name == "or" || name == "and" || name == "push" || name == "pop";
}
} // namespace

RecursiveDescentParser::RecursiveDescentParser(const Database& db, const std::vector<HttpHeader>& args,
                                               int leafType, bool resolveTags, bool createMissingTags)
  : m_db(db), m_leafType(leafType), m_resolveTags(resolveTags), m_createMissingTags(createMissingTags)
{
  preprocess(args);
}

RulePtr RecursiveDescentParser::parse(std::vector<ParserErrorPtr>& errors)
{
  RulePtr root;
  if (!m_tokens.empty())
    root = expression();
  if (root)
    optimize(root);
  errors = m_errors;
  return root;
}

void RecursiveDescentParser::preprocess(const std::vector<HttpHeader>& args)
{
  // At most one "and" is inserted per argument, so twice the count is enough.
  m_tokens.reserve(args.size() * 2);
  for (const HttpHeader& arg : args)
  {
    if (!IsWord(arg.name))
    {
      // A trial that touches no tag: only whether a condition can be made.
      try
      {
        Rule::ParseRule(m_db, arg.name, arg.value, false, m_leafType, false);
      }
      catch (const std::exception&)
      {
        Log::Out(LOG_LEVEL_ERROR, "QueryParser: Invalid field '%s' found, ignoring.", arg.name.c_str());
        m_errors.push_back(std::make_shared<ParserError>("field", arg.name));
        continue;
      }
    }
    // The comparison is with the last token kept, so a dropped argument leaves no gap. The
    // arguments a, push, b, or, c, pop, d become a and push b or c pop and d.
    if (!m_tokens.empty())
    {
      const std::string& previous = m_tokens.back().name;
      if (arg.name != "or" && arg.name != "and" && arg.name != "pop" && previous != "or" && previous != "and" &&
          previous != "push")
        m_tokens.emplace_back("and", "1");
    }
    m_tokens.push_back(arg);
  }
}

RulePtr RecursiveDescentParser::expression()
{
  // Taking whole terms as operands makes "and" bind first: a or b and c is read as AnyRule(a,
  // AllRules(b, c)).
  return operands("or", RuleMatch::AnyRule, &RecursiveDescentParser::term);
}

RulePtr RecursiveDescentParser::term()
{
  return operands("and", RuleMatch::AllRules, &RecursiveDescentParser::factor);
}

RulePtr RecursiveDescentParser::operands(const char* word, const RuleMatch& match,
                                         RulePtr (RecursiveDescentParser::*operand)())
{
  RulePtr root = (this->*operand)();
  RuleCompositePtr chain;
  while (peekToken().name == word)
  {
    RulePtr right = (this->*operand)();
    root = combine(match, root, right, chain);
  }
  return root;
}

RulePtr RecursiveDescentParser::factor()
{
  // The first move passes over the word (or the start) that led here.
  const HttpHeader token = popToken();
  RulePtr result;
  if (token.name == "push" && m_depth < kMaxGroupDepth)
  {
    ++m_depth;
    result = expression();
    --m_depth;
    // expression returns at the first token that is no operator, which has to be the group's
    // "pop". On a mismatch the rule read so far is kept.
    if (peekToken().name != "pop")
      m_errors.push_back(std::make_shared<ParserError>("mismatch", peekToken().name, "pop"));
  }
  else if (token.name == "push")
  {
    // Too deep: the group is refused like any word where a condition belongs.
    m_errors.push_back(std::make_shared<ParserError>("field", token.name));
  }
  else
  {
    try
    {
      // preprocess only tried the condition; the leaf that enters the tree is made here, with tags
      // resolved and created as the caller asked.
      result = Rule::ParseRule(m_db, token.name, token.value, m_resolveTags, m_leafType, m_createMissingTags);
    }
    catch (const std::exception&)
    {
      m_errors.push_back(std::make_shared<ParserError>("field", token.name));
    }
  }
  // Steps past the condition, or past the "pop" that closes a group.
  popToken();
  return result;
}

RulePtr RecursiveDescentParser::combine(const RuleMatch& match, const RulePtr& left, const RulePtr& right,
                                        RuleCompositePtr& chain)
{
  if (!left)
    return right;
  if (!right)
    return left;
  // chain is the composite built by this run of the operator. A bracketed group on the left is a
  // different object, so it is wrapped rather than appended to.
  if (chain && chain == left)
  {
    chain->rules.push_back(right);
    return chain;
  }
  chain = std::make_shared<RuleComposite>(match);
  chain->rules.push_back(left);
  chain->rules.push_back(right);
  return chain;
}

void RecursiveDescentParser::optimize(const RulePtr& rule)
{
  auto composite = std::dynamic_pointer_cast<RuleComposite>(rule);
  if (!composite)
    return;
  // Children go first, so a left group is already flat when its rules are moved up.
  for (const RulePtr& child : composite->rules)
    optimize(child);
  // A group on the left of the same operator adds nothing: (a and b) and c
  // is a and b and c. A group on the right stays, as written.
  if (composite->rules.size() < 2)
    return;
  auto first = std::dynamic_pointer_cast<RuleComposite>(composite->rules.front());
  if (!first || first->match != composite->match || first == composite)
    return;
  // Value lists merge as well: AnyRule(1, 2) from Rule::ParseRule, joined by "or" with x, becomes
  // AnyRule(1, 2, x).
  std::vector<RulePtr> children = first->rules;
  children.insert(children.end(), composite->rules.begin() + 1, composite->rules.end());
  composite->rules.swap(children);
}

const HttpHeader& RecursiveDescentParser::peekToken() const
{
  // The index is -1 until the first popToken; both before the start and past the end the answer is
  // m_eof.
  if (m_tokenIndex < 0 || m_tokenIndex >= static_cast<int>(m_tokens.size()))
    return m_eof;
  return m_tokens[m_tokenIndex];
}

const HttpHeader& RecursiveDescentParser::popToken()
{
  // The index stops at the token count, so further calls at the end keep returning m_eof.
  if (m_tokenIndex < static_cast<int>(m_tokens.size()))
    ++m_tokenIndex;
  return peekToken();
}
