#pragma once
// One playable choice out of a server reply (or out of library records made
// to look like one): the container, the item, one media of it, one part of
// that media and the part's chosen video, audio and subtitle streams. Client
// profile checks read the attributes of each level through it by name.
// Any member may be empty; an absent object reads as having no attributes.

#include <string>

#include "ZarnClient/ZarnFwd.h"

class ZarnObject;

class MediaInformation
{
public:
  MediaInformation(const ZarnContainerPtr& container, const ZarnItemPtr& item, const ZarnMediaPtr& media,
                   const ZarnPartPtr& part, const ZarnStreamPtr& video, const ZarnStreamPtr& audio,
                   const ZarnStreamPtr& subtitle);
  // The part's selected streams (ZarnPart::getSelectedStreams); no container
  // or item. The part must not be empty.
  MediaInformation(const ZarnMediaPtr& media, const ZarnPartPtr& part);

  // The object's attribute, "" for a null object or an absent attribute.
  static std::string Get(const std::shared_ptr<ZarnObject>& object, const std::string& name);

  std::string container(const std::string& name) const;
  std::string item(const std::string& name) const;
  std::string media(const std::string& name) const;
  std::string part(const std::string& name) const;
  std::string video(const std::string& name) const;
  std::string audio(const std::string& name) const;
  std::string subtitle(const std::string& name) const;

  ZarnContainerPtr getContainer() const { return m_container; }
  ZarnItemPtr getItem() const { return m_item; }
  ZarnMediaPtr getMedia() const { return m_media; }
  ZarnPartPtr getPart() const { return m_part; }
  ZarnStreamPtr getVideo() const { return m_video; }
  ZarnStreamPtr getAudio() const { return m_audio; }
  ZarnStreamPtr getSubtitle() const { return m_subtitle; }

  void setItem(const ZarnItemPtr& item) { m_item = item; }
  void setMedia(const ZarnMediaPtr& media) { m_media = media; }
  void setPart(const ZarnPartPtr& part) { m_part = part; }
  void setVideo(const ZarnStreamPtr& video) { m_video = video; }
  void setAudio(const ZarnStreamPtr& audio) { m_audio = audio; }
  void setSubtitle(const ZarnStreamPtr& subtitle) { m_subtitle = subtitle; }

private:
  ZarnContainerPtr m_container;
  ZarnItemPtr m_item;
  ZarnMediaPtr m_media;
  ZarnPartPtr m_part;
  ZarnStreamPtr m_video;
  ZarnStreamPtr m_audio;
  ZarnStreamPtr m_subtitle;
};
