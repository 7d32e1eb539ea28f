#pragma once
// One group of pictures of a video stream: the run of packets from one key
// frame to the next, written as a "Group" element of a group-of-pictures file.

#include <cstdint>
#include <memory>

#include "Serializable.h"

class GoP : public Serializable
{
public:
  explicit GoP(int64_t pts_) : pts(pts_) {}

  std::string className() const override { return "Group"; }
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // The first packet's presentation time in time-base units, as the container
  // gives it (the no-value marker included).
  const int64_t pts;
  int32_t duration = 0; // time-base units
  int32_t size = 0; // bytes
};

typedef std::shared_ptr<GoP> GoPPtr;
