/*
 * Looks a name up in the map first and asks the disk just once for it, remembering absent images
 * as well as present ones.
 */
#include "MediaFlagImages.h"

#include "CommonFiles.h"
#include "CommonStrings.h"

bool MediaFlagImages::exists(const std::string& name)
{
  auto found = m_known.find(name);
  if (found != m_known.end())
    return found->second;
  const std::string flagPath = GetZarnInternalPluginPath("Media-Flags.bundle/Contents/Resources/Audio Codec") + "/" +
                               StringFormat("%s.png", name.c_str());
  return m_known.emplace(name, FileExists(flagPath)).first->second;
}
