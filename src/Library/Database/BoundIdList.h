#pragma once
// A list of row ids handed to SQLite as one bound value instead of being
// spliced into the statement: the statement text stays the same for every
// list (so it can be cached), and no list, however long, changes the SQL.
// The list travels as a JSON array text read by SQLite's json_each.

#include <string>
#include <vector>

// "<column> in (select value from json_each(?))": one placeholder, to which
// the caller binds IdListJson of the ids.
std::string InBoundIdList(const std::string& column);
// "[1,2,3]"; "[]" for no ids, which matches no row.
std::string IdListJson(const std::vector<int>& ids);
