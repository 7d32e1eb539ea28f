#include "AppVersion.h"

// The short version and the revision are the two sources of truth; the longer
// texts are assembled from them at compile time so they cannot drift apart.
#define ZARN_SHORT_VERSION "1.5.0.0"
#define ZARN_LEGACY_SHORT_VERSION "1.5.0.0.0"
#define ZARN_GIT_REVISION "d13910c51"
#define ZARN_BUILD_TYPE "linux-ubuntu-x86_64"

const char* GetAppVersion()
{
  return ZARN_SHORT_VERSION "-" ZARN_GIT_REVISION;
}

const char* GetLegacyAppVersion()
{
  return ZARN_LEGACY_SHORT_VERSION "-" ZARN_GIT_REVISION;
}

const char* GetShortVersion()
{
  return ZARN_SHORT_VERSION;
}

const char* GetGitRevision()
{
  return ZARN_GIT_REVISION;
}

const char* GetBuildType()
{
  return ZARN_BUILD_TYPE;
}
