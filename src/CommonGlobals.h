#pragma once
// Process-wide globals of the Common module, created before main in the
// order declared here.

#include <random>
#include <string>
#include <vector>

// The program's command line as typed, kept for the log header.
extern std::string g_CommandLine;
// Seeded with the start time in whole seconds.
extern std::mt19937 g_randomGen;
// Leading articles stripped from sort titles.
extern std::vector<std::string> g_articles;
