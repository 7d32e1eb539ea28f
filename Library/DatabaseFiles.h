#pragma once
// Where the database layer finds its folders and how it handles its files.

#include <string>

namespace DatabaseFiles
{
std::string DatabaseFolder();
std::string TemporaryFolder();
std::string ResourcePath(const std::string& resource);
std::string Join(const std::string& folder, const std::string& name);
bool Exists(const std::string& path);
bool Copy(const std::string& source, const std::string& target);
bool Move(const std::string& source, const std::string& target);
// A missing file counts as removed.
bool Remove(const std::string& path);
} // namespace DatabaseFiles
