#pragma once
// Sort titles: "The Matrix" sorts under M. The leading articles come from the
// "ArticleStrings" preference, read once per process.

#include <string>

// str without its first configured leading article and the blanks after it;
// unchanged when no article followed by a blank begins it.
std::string StripLeadingArticle(const std::string& str);

// Fills the article list from "ArticleStrings"; runs once per process, and
// StripLeadingArticle calls it itself.
void InitializeBeginsWithArticleData();
