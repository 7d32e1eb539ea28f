// The codec manager's part in child jobs: the environment that lets a
// transcoder find the downloaded codec libraries, and the end of the audio
// encoder that only the media server runs.
#include "Transcoder/CodecManager.h"

#include "CommonFiles.h"
#include "Job.h"
#include "JobRunner.h"
#include "PathUtils.h"

namespace
{
// A backslash before each of [ ] \ " ' : = and the space.
std::string EscapeWithBackslashes(const std::string& src)
{
  std::string escaped;
  escaped.reserve(src.size() + src.size() / 8);
  for (char c : src)
  {
    if (c == '[' || c == ']' || c == '\\' || c == '"' || c == '\'' || c == ':' || c == '=' || c == ' ')
      escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}
} // namespace

void CodecManager::setJobEnvironment(Job& job) const
{
  job.addEnvironmentVariable("FFMPEG_EXTERNAL_LIBS",
                             EscapeWithBackslashes(EnsureEndsWithPathSeparator(m_codecDir.string())));
  job.addEnvironmentVariable("QXV_ROOT", m_qxvWatchFolder.string());
}

void CodecManager::killProcesses()
{
  std::lock_guard<std::mutex> lock(m_qxvMutex);
  if (!m_qxvRunner)
    return;
  m_qxvRunner.reset();
  DeletePath(m_qxvWatchFolder);
}
