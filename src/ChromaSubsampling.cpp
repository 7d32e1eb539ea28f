/*
 * Translates subsampling values to text and back by searching one table, so that both directions
 * agree; what the table lacks falls through to the return after the loop.
 */
#include "ChromaSubsampling.h"

namespace
{
const struct
{
  ChromaSubsampling value;
  const char* text;
} kTexts[] = {{ChromaSubsampling_411, "4:1:1"},
              {ChromaSubsampling_420, "4:2:0"},
              {ChromaSubsampling_422, "4:2:2"},
              {ChromaSubsampling_444, "4:4:4"}};
} // namespace

std::string ToString(ChromaSubsampling chroma)
{
  for (const auto& entry : kTexts)
    if (entry.value == chroma)
      return entry.text;
  return std::string();
}

ChromaSubsampling ToChromaSubsampling(const std::string& chroma)
{
  for (const auto& entry : kTexts)
    if (chroma == entry.text)
      return entry.value;
  return ChromaSubsampling_444;
}
