#pragma once
// The title search indexes of the library: the full-text index of titles and
// the three spelling vocabularies (title, sort title, original title). The
// schema's triggers keep them in step with every insert, update and delete of
// metadata_items; a rebuild is for a database whose indexes drifted anyway (a
// copy restored without its virtual tables' contents, rows written while the
// triggers were missing, a damaged index).

class Database;

class FullTextSearch
{
public:
  // Empties each index and fills it again from metadata_items, all in one
  // write transaction (on the caller's, when it has one): a failure leaves
  // every index as it was. An index the database lacks is skipped and
  // logged; errors of SQLite reach the caller as exceptions.
  void rebuildAll(const Database& db);
};
