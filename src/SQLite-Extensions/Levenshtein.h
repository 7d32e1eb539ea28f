#pragma once
// The "levenshtein" SQL function: byte-wise edit distance of two texts.
// The library database's session set-up calls sqlite3_levenshtein_init on
// every session it opens; nothing is loaded at run time.

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;
struct sqlite3_api_routines;

// Texts longer than this many bytes are not measured: the working rows stay
// bounded whatever a row of the database holds.
constexpr int kLevenshteinMaxBytes = 1024;

// Distance of two zero-terminated byte strings (every insertion, deletion and
// substitution of one byte costs 1), or -1 when either is longer than
// kLevenshteinMaxBytes or is null.
int levenshtein_distance(const char* s1, const char* s2);

extern "C" {
// Registers levenshtein(a, b) (exactly two arguments) on db. Always returns 0.
int sqlite3_levenshtein_init(sqlite3* db, char** pzErrMsg, const sqlite3_api_routines* pApi);
// SQL body: NULL for a NULL argument or a text over the limit, else INTEGER.
void levenFunc(sqlite3_context* context, int argc, sqlite3_value** argv);
}
