#pragma once
// The groups of pictures of one stream, written as one group-of-pictures file
// ("GoP-<index>.xml"):
//
//   <VideoStream timebaseNumerator="1" timebaseDenomenator="12800">
//   <Group pts="0" duration="512" size="1234" />
//   </VideoStream>
//
// The attribute is spelt "timebaseDenomenator": readers of the file use that name.

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/Analysis/GoP.h"
#include "Serializable.h"

struct AVStream;

class GoPSet : public Serializable
{
public:
  explicit GoPSet(const AVStream* stream);

  std::string className() const override { return "VideoStream"; }
  void serialize(const SerializationFormatterPtr& formatter) override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  const int32_t timebaseNum;
  const int32_t timebaseDen;
  std::vector<GoPPtr> gops;
};

typedef std::shared_ptr<GoPSet> GoPSetPtr;
