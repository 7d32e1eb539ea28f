#pragma once
// Who and where the program runs: platform, kernel, host name, language,
// time-zone offset, processor, command line, processor count, wall-clock
// milliseconds and the process-wide random source. Every function may be
// called from any thread.

#include <cstdint>
#include <string>

// The user-visible server name: the "FriendlyName" preference, else the host
// name without a trailing ".local".
std::string GetMachineName();
// The host name in lower case, without a final "." and ".local"; empty (with
// an ERROR line) when the host name cannot be read.
std::string GetMachineHostname();

std::string GetMachinePlatform();
// "release (version)" from uname; empty when uname fails.
std::string GetMachinePlatformVersion();
// The trimmed content of the resource "distribution.txt", or "unknown".
std::string GetDistribution();
// The user's language tag from the environment's locale ("en-US" by default).
std::string GetSystemLanguage();
// The local zone's offset from UTC now, "hh:mm" or "-hh:mm" (never "+").
std::string GetTZOffsetString();

// Hardware threads; 0 when the platform cannot tell.
int GetNumCPUs();
// Wall-clock milliseconds since the Unix epoch.
int64_t GetMilliseconds();
int64_t GetMillisecondsElapsed(int64_t since);

// Uniform in [min, max], from the one process-wide generator.
int RandomInt(int min, int max);
// Restarts the process-wide generator from a known seed, so tests can predict
// the sequence RandomInt draws.
void ReseedRandomInt(uint32_t seed);

// Keeps argv joined with single blanks for the log header.
void PreserveCommandLine(int argc, char** argv);
// The command line kept by PreserveCommandLine (empty before).
std::string GetPreservedCommandLine();

void PrintCommandLine();
void PrintOSVersion();
void PrintCpuInformation();
// The processor's brand text from CPUID, or "Unknown".
std::string GetCpuBrandString();
