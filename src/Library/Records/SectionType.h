#pragma once
// The description of one item type of a section in its serialised element.
// A section serialises its list of them, but nothing in the scanner makes one.

#include <memory>
#include <string>

#include "MediaObject.h"

class SectionType : public MediaObject
{
public:
  std::string className() const override { return "Type"; }
};

typedef std::shared_ptr<SectionType> SectionTypePtr;
