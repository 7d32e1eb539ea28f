/*
 * Answers an inspector's questions about decoders, languages and levels by passing each to the
 * transcoder or library class that knows, and keeps no state of its own. InstallForProgram
 * registers one shared instance.
 */
#include "Library/FrontEnd/CodecInspectorServices.h"

#include "Library/Records/LanguageCodes.h"
#include "TranscodeKnowledge.h"
#include "Transcoder/CodecManager.h"
#include "Transcoder/CodecRequirements.h"

std::string CodecInspectorServices::chooseAndPrepareDecoder(const std::string& codec, const std::string& profile)
{
  return CodecManager::chooseAndPrepareDecoder(codec, profile);
}

std::string CodecInspectorServices::chooseDecoder(const std::string& codec)
{
  return CodecManager::chooseCodec(CodecRequirements(false, codec, CodecManager::Decoder, ""));
}

std::string CodecInspectorServices::normalizeLanguage(const std::string& code)
{
  return LanguageCodes::Get().getNormalizedThree(code);
}

// Only the picture size is checked here: 1920 by 0 gives 0 without a lookup, while refFrames goes
// to the table as it came.
int CodecInspectorServices::minLevelForDpb(int width, int height, int refFrames)
{
  // The table needs a real picture size; an unknown one has no level.
  if (width < 1 || height < 1)
    return 0;
  return TranscodeKnowledge::GetMinLevelForDPB(width, height, refFrames);
}

void CodecInspectorServices::InstallForProgram()
{
  Install(std::make_shared<CodecInspectorServices>());
}
