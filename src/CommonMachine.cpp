/*
 * Answers questions about the host by asking the kernel, the environment's locale, the processor
 * and the program's preferences and resources, and formats the answers as text for callers and the
 * log. Both host-name functions share one reader and one suffix test, then differ in what they
 * normalise. The random functions share one generator, and drawing and reseeding take the same
 * mutex. The command line must be preserved before it can be printed or fetched; until then it is
 * empty.
 */
#include "CommonMachine.h"

#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale>
#include <mutex>
#include <stdexcept>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/thread/thread.hpp>

#include "CommonFiles.h"
#include "CommonGlobals.h"
#include "CommonTime.h"
#include "Log.h"
#include "Preferences.h"

namespace
{
// mt19937 keeps an index into its state array; two threads advancing it at
// once can push the index past the array, so every draw takes this lock.
std::mutex g_randomGenMutex;

bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
  // Without this test the unsigned subtraction below would wrap and the pointer would leave the
  // text.
  if (text.size() < suffix.size())
    return false;
  return strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

// The host name, or an empty text when the kernel will not tell.
bool ReadHostname(std::string& name)
{
  // One byte more than gethostname may fill, so the last zero stays and even a truncated name is
  // terminated.
  char buffer[257] = {0};
  if (gethostname(buffer, 256) != 0)
    return false;
  name = buffer;
  return true;
}
} // namespace

std::string GetMachineName()
{
  // A preference wins as it stands: no suffix is cut and its case is kept.
  std::string friendlyName = Preferences::Get().getStringValue("FriendlyName");
  if (!friendlyName.empty())
    return friendlyName;

  std::string name;
  if (!ReadHostname(name))
  {
    Log::Out(LOG_LEVEL_ERROR, "GetMachineName: gethostname() failed");
    return std::string();
  }
  // Only a trailing ".local" is the mDNS domain; "nas.localdomain" is a name.
  if (EndsWithNoCase(name, ".local"))
    name.resize(name.size() - 6);
  return name;
}

std::string GetMachineHostname()
{
  std::string name;
  if (!ReadHostname(name))
  {
    Log::Out(LOG_LEVEL_ERROR, "GetMachineHostname: gethostname() failed");
    return std::string();
  }
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  // The final dot goes first, or the suffix test would miss: "NAS.local." becomes "nas.local.",
  // then "nas.local", then "nas".
  if (!name.empty() && name.back() == '.')
    name.pop_back();
  if (EndsWithNoCase(name, ".local"))
    name.resize(name.size() - 6);
  return name;
}

std::string GetMachinePlatform()
{
  return "Linux";
}

std::string GetMachinePlatformVersion()
{
  struct utsname info;
  if (uname(&info) != 0)
    return std::string();
  return std::string(info.release) + " (" + info.version + ")";
}

std::string GetDistribution()
{
  std::string path = GetResourcePath("distribution.txt");
  if (!FileExists(path))
    return "unknown";
  std::string distribution = ReadFile(path, -1, -1);
  // A file that exists but holds only blanks, or cannot be read, yields an empty text, not
  // "unknown".
  boost::algorithm::trim_if(distribution, boost::algorithm::is_any_of(" \t\r\n"));
  return distribution;
}

std::string GetSystemLanguage()
{
  std::string name;
  try
  {
    // The empty name selects the locale set in the environment; the constructor throws when the
    // system doesn't have that locale.
    name = std::locale("").name();
  }
  catch (const std::runtime_error& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to determine system locale: %s. Defaulting to en-US.", e.what());
    return "en-US";
  }
  // Drops the encoding: "de_DE.UTF-8" becomes "de_DE", then "de-DE" below. Without a dot, find
  // gives npos and the whole name stays.
  name = name.substr(0, name.find('.'));
  if (name.empty() || name == "*")
    return "en-US";
  for (auto& c : name)
    if (c == '_')
      c = '-';
  return name;
}

std::string GetTZOffsetString()
{
  int64_t offset = CommonTime::ServerLocalTZOffset(CommonTime::NowLocal());
  // The sign is split off because the offset is converted as a time of day: minus 3:30 would
  // otherwise read as 20:30 of the day before. Here it gives "-03:30".
  bool negative = offset < 0;
  if (negative)
    offset = -offset;

  struct tm hoursAndMinutes;
  memset(&hoursAndMinutes, 0, sizeof(hoursAndMinutes));
  CommonTime::ToGmtTm(offset, hoursAndMinutes);

  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%s%02d:%02d", negative ? "-" : "", hoursAndMinutes.tm_hour,
           hoursAndMinutes.tm_min);
  return buffer;
}

int GetNumCPUs()
{
  return static_cast<int>(boost::thread::hardware_concurrency());
}

int64_t GetMilliseconds()
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Widened before multiplying, so the product is computed in 64 bits whatever the width of
  // time_t.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t GetMillisecondsElapsed(int64_t since)
{
  // Follows the wall clock, so the result can be negative if the clock was set back after since
  // was taken.
  return GetMilliseconds() - since;
}

int RandomInt(int min, int max)
{
  // Both ends are included and min must not exceed max. The distribution is local to the call;
  // only the generator is shared and needs the lock.
  boost::random::uniform_int_distribution<int> distribution(min, max);
  std::lock_guard<std::mutex> lock(g_randomGenMutex);
  return distribution(g_randomGen);
}

void ReseedRandomInt(uint32_t seed)
{
  std::lock_guard<std::mutex> lock(g_randomGenMutex);
  g_randomGen.seed(seed);
}

void PreserveCommandLine(int argc, char** argv)
{
  std::string line;
  for (int i = 0; i < argc; ++i)
  {
    if (i > 0)
      line += ' ';
    line += argv[i];
  }
  g_CommandLine = line;
}

std::string GetPreservedCommandLine()
{
  return g_CommandLine;
}

void PrintCommandLine()
{
  // Passed as an argument, not as the format, so a percent sign in the command line is printed
  // literally.
  if (!g_CommandLine.empty())
    Log::Out(LOG_LEVEL_INFO, "%s", g_CommandLine.c_str());
}

void PrintOSVersion()
{
  Log::Out(LOG_LEVEL_INFO, "%s version: %s, language: %s", GetMachinePlatform().c_str(),
           GetMachinePlatformVersion().c_str(), GetSystemLanguage().c_str());
}

std::string GetCpuBrandString()
{
#if defined(__x86_64__) || defined(__i386__)
  unsigned int regs[4] = {0, 0, 0, 0};
  __cpuid(0x80000000, regs[0], regs[1], regs[2], regs[3]);
  // Leaf 0x80000000 reports the highest extended leaf; the brand text needs all three up to
  // 0x80000004.
  if (regs[0] < 0x80000004)
    return "Unknown";

  // Three leaves of 16 bytes fill 48; the 49th stays zero and ends the text.
  char brand[49] = {0};
  for (unsigned int leaf = 0; leaf < 3; ++leaf)
  {
    __cpuid(0x80000002 + leaf, regs[0], regs[1], regs[2], regs[3]);
    memcpy(brand + leaf * 16, regs, sizeof(regs));
  }
  return brand;
#else
  return "Unknown";
#endif
}

void PrintCpuInformation()
{
  Log::Out(LOG_LEVEL_INFO, "Processor %s", GetCpuBrandString().c_str());
}
