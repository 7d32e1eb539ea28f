#pragma once
// The "spellfix1" virtual-table module: a vocabulary of words kept in the
// shadow table <name>_vocab (id, rank, langid, word, k1, k2), searched with
//   SELECT word, distance FROM t WHERE word MATCH 'pattern' [AND top=N]
//     [AND scope=N] [AND langid=N] [AND distance<N]
// which returns the nearest words first (by score: the edit distance, then a
// bonus for a high rank), and looked up directly by rowid.

struct sqlite3_module;

namespace SpellfixTable
{
// Results of a MATCH when the query sets no top.
constexpr int kDefaultTop = 20;
// Candidates of a MATCH share this many leading characters of their
// phonetic hash with the pattern, unless the query sets scope.
constexpr int kDefaultScope = 3;
// The keys (k1, k2) of a word are derived from at most this many bytes of
// it; the word itself is stored whole.
constexpr int kMaxKeyBytes = 4096;
// A MATCH compares at most this many characters of the pattern and of each
// candidate's key, bounding the work per candidate.
constexpr int kMaxMatchCharacters = 256;

const sqlite3_module* Module();
} // namespace SpellfixTable
