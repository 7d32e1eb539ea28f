// The codec manager's part in child jobs: the environment that lets a
// transcoder find the downloaded codec libraries, and the end of the audio
// encoder that only the media server runs.
#include "Transcoder/CodecManager.h"

#include "CommonFiles.h"
#include "Job.h"
#include "JobRunner.h"
#include "PathUtils.h"
#include "TranscodeKnowledge.h"

void CodecManager::setJobEnvironment(Job& job) const
{
  const std::string codecDir = EnsureEndsWithPathSeparator(m_codecDir.string());
  job.addEnvironmentVariable("FFMPEG_EXTERNAL_LIBS", TranscodeKnowledge::EscapeWithBackslashes(codecDir));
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
