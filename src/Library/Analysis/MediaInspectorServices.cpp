/*
 * Holds one process-wide shared pointer to the services, which Get and Install read and replace
 * atomically, and gives the answers of the base class.
 */
#include "Library/Analysis/MediaInspectorServices.h"

#include <atomic>

#include "UnicodeUtils.h"

namespace
{
std::shared_ptr<MediaInspectorServices>& Installed()
{
  // Built on first use under the language's thread-safe static initialisation, so Get has services
  // to return before any Install.
  static std::shared_ptr<MediaInspectorServices> s_services = std::make_shared<MediaInspectorServices>();
  return s_services;
}
} // namespace

std::string MediaInspectorServices::chooseAndPrepareDecoder(const std::string& codec, const std::string&)
{
  // libavcodec's own decoders need nothing to be fetched.
  return codec;
}

std::string MediaInspectorServices::chooseDecoder(const std::string&)
{
  return std::string();
}

std::string MediaInspectorServices::normalizeLanguage(const std::string& code)
{
  return toLower(code);
}

int MediaInspectorServices::minLevelForDpb(int, int, int)
{
  return 0;
}

std::shared_ptr<MediaInspectorServices> MediaInspectorServices::Get()
{
  return std::atomic_load(&Installed());
}

void MediaInspectorServices::Install(const std::shared_ptr<MediaInspectorServices>& services)
{
  // A null argument becomes a fresh base object, so Get never returns null.
  std::atomic_store(&Installed(), services ? services : std::make_shared<MediaInspectorServices>());
}
