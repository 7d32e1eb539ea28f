#pragma once
// The identity of this build: fixed texts that live for the whole process.

const char* GetAppVersion();       // four-part version, "-", source revision
const char* GetLegacyAppVersion(); // five-part version, "-", source revision
const char* GetShortVersion();     // four-part version alone
const char* GetGitRevision();      // source revision alone
const char* GetBuildType();        // platform-distribution-architecture
