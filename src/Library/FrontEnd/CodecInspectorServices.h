#pragma once
// The inspector's services as the program runs them: decoders chosen and
// fetched by the codec manager, language codes through the language table,
// H.264 levels from the transcode knowledge.

#include "Library/Analysis/MediaInspectorServices.h"

class CodecInspectorServices : public MediaInspectorServices
{
public:
  std::string chooseAndPrepareDecoder(const std::string& codec, const std::string& profile) override;
  std::string chooseDecoder(const std::string& codec) override;
  std::string normalizeLanguage(const std::string& code) override;
  int minLevelForDpb(int width, int height, int refFrames) override;

  // Makes these the services every inspector created from now on uses.
  static void InstallForProgram();
};
