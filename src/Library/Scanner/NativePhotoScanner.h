#pragma once
// The native scanner of photo sections ("Zarn Photo Scanner"): every photo
// becomes a Photo (type 13) and every video file a Clip (type 12), named
// after the file without its extension.

#include <map>
#include <string>

#include "Library/Scanner/NativeScanner.h"

class NativePhotoScanner : public NativeScanner
{
public:
  NativePhotoScanner(const std::string& scanner, const std::string& language);

  bool isValidExtension(const std::string& ext) override;
  int computeHints(const std::string& file, std::map<std::string, std::string>& hints) override;
};
