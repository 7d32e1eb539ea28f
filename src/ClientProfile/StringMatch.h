#pragma once
// The text comparison shared by client identification and by limitations.

#include <string>
#include <vector>

#include <boost/regex.hpp>

// The first rule that applies decides: a non-empty substring, contained in
// the value ignoring ASCII case; a non-empty expression, found anywhere in the
// value; an empty list, the value equal to exact ignoring ASCII case; else the
// list holds the value exactly. An expression too costly to evaluate on this
// value counts as no match (logged).
bool StringMatch(const std::string& value, const std::string& substring, const boost::regex& regex,
                 const std::vector<std::string>& list, const std::string& exact);
