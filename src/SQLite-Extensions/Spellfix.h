#pragma once
// Our own spellfix1 layer. sqlite3_spellfix_init registers on one connection:
// the virtual-table module "spellfix1" (SpellfixTable.h) and the SQL functions
//   spellfix1_translit(X)    X in ASCII letters
//   spellfix1_editdist(A, B) English-weighted cost of turning A into B (a
//                            trailing "*" on A measures against B's prefixes)
//   spellfix1_phonehash(X)   phonetic hash of X
//   spellfix1_scriptcode(X)  ISO 15924 number of the script of X
//   editdist3(A, B [, langid]) weighted edit distance; editdist3('table')
//                            loads that connection's cost table.
// The database layer calls it directly on every session; nothing is loaded
// at run time.

struct sqlite3;
struct sqlite3_api_routines;

// Texts over this many characters give NULL from spellfix1_editdist.
constexpr int kSpellfixMaxEditCharacters = 1024;

extern "C" int sqlite3_spellfix_init(sqlite3* db, char** pzErrMsg, const sqlite3_api_routines* pApi);
