/*
 * Answers attribute lookups by name on the seven objects that make up a playable choice. The
 * reader for each level hands its own member to the static Get, so the null check sits in one
 * place and a missing level reads as an empty string. One constructor stores all seven as given;
 * the other takes a media and a part and lets the part fill in the three streams.
 */
#include "ZarnClient/MediaInformation.h"

#include <cassert>

#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"
#include "ZarnClient/ZarnObject.h"

MediaInformation::MediaInformation(const ZarnContainerPtr& container, const ZarnItemPtr& item,
                                   const ZarnMediaPtr& media, const ZarnPartPtr& part, const ZarnStreamPtr& video,
                                   const ZarnStreamPtr& audio, const ZarnStreamPtr& subtitle)
    : m_container(container), m_item(item), m_media(media), m_part(part), m_video(video), m_audio(audio),
      m_subtitle(subtitle)
{
}

MediaInformation::MediaInformation(const ZarnMediaPtr& media, const ZarnPartPtr& part) : m_media(media), m_part(part)
{
  // The assert disappears in builds with NDEBUG, so the test below still keeps a null part from
  // being dereferenced.
  assert(part);
  if (part)
    part->getSelectedStreams(m_video, m_audio, m_subtitle);
}

std::string MediaInformation::Get(const std::shared_ptr<ZarnObject>& object, const std::string& name)
{
  return object ? object->get(name) : std::string();
}

std::string MediaInformation::container(const std::string& name) const
{
  return Get(m_container, name);
}
std::string MediaInformation::item(const std::string& name) const
{
  return Get(m_item, name);
}
std::string MediaInformation::media(const std::string& name) const
{
  return Get(m_media, name);
}
std::string MediaInformation::part(const std::string& name) const
{
  return Get(m_part, name);
}
std::string MediaInformation::video(const std::string& name) const
{
  return Get(m_video, name);
}
std::string MediaInformation::audio(const std::string& name) const
{
  return Get(m_audio, name);
}
std::string MediaInformation::subtitle(const std::string& name) const
{
  return Get(m_subtitle, name);
}
