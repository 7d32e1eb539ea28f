#pragma once
// The folders shared with the media server, and rules about paths.
//
// Folder locations are never cached: each call reads the environment again,
// so a test or a caller that changes it sees the change at once. An
// environment variable set to the empty text counts as unset. Folder texts
// that end with "/" are meant to be extended by plain concatenation.

#include <string>

#include <boost/filesystem/path.hpp>

std::string EnsureEndsWithPathSeparator(const std::string& pathString);

// The folders below throw std::runtime_error when HOME is needed and unset.
// usePref has no effect.
std::string GetRizoRivDataPath(bool fullPath = true, bool usePref = true);
// The environment variable that places the application support folder, for
// a message that says what to set: "ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR"
// when it is set, else "HOME".
const char* ApplicationSupportVariable();
boost::filesystem::path GetZarnDatabasePath();
boost::filesystem::path GetZarnAutoUpdatePath(const std::string& version);
std::string GetZarnCrashPath(const std::string& product);
// Not created, and without a trailing "/" unless subdirectory is empty.
std::string GetZarnSupportDirectoryPath(const std::string& subdirectory);
// Both throw boost::filesystem::filesystem_error when the folder cannot be created.
std::string GetZarnLogPath();
std::string GetZarnCachePath();
std::string GetZarnBinaryPath();
std::string GetZarnResourcePath();
boost::filesystem::path GetZarnTunerSharedPath();
boost::filesystem::path GetZarnTunerPrivatePath();
// The folder of the running executable joined with resource; throws
// std::runtime_error when that folder cannot be read.
std::string GetZarnAuxiliaryExecutablePath(const std::string& resource);

// Whether child is parent or lies below it, after "." and ".." are resolved
// lexically in both (symbolic links are not followed).
bool IsChildPath(boost::filesystem::path parent, boost::filesystem::path child);
std::string GetFileExtensionFromUri(const std::string& uri);
// The last segment of a "/"-separated path: what follows its last "/", the
// whole text when it has none (empty for a path that ends in "/").
std::string PathLastSegment(const std::string& path);
// The extension of a path's last segment, its dot included and its letter
// case kept ("/a/Film.MKV" gives ".MKV", "/a/.hidden" gives ".hidden"); empty
// for a segment without a dot and for "." and "..", which name folders.
std::string PathExtension(const std::string& path);
// segment made safe as one file or folder name: no separators or shell and URL
// specials, no leading or trailing point, no reserved device name, and at most
// 255 bytes including suffix (a suffix of 255 bytes or more throws
// std::invalid_argument). asciiOnly replaces every byte outside printable
// ASCII; otherwise diacritics are removed first.
std::string SanitizePathSegment(const std::string& segment, bool asciiOnly, const std::string& suffix = "",
                                bool cleanUnderscores = false);
bool RemoveTrailingSlashesFromPath(std::string& path);
std::string GetNormalizedPath(const std::string& path);
boost::filesystem::path GetUniqueTempFileName(const std::string& prefix);
