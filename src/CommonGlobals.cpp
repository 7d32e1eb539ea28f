#include "CommonGlobals.h"

#include <ctime>

// One translation unit fixes the creation order of the three globals.
std::string g_CommandLine;
std::mt19937 g_randomGen(static_cast<std::mt19937::result_type>(std::time(nullptr)));
std::vector<std::string> g_articles;
