#pragma once
// The field dictionary's type: a two-way map between fields and their names,
// both sides ordered sets, so that a lookup either way is a search of an
// ordered index. Included only where the dictionary is read directly; callers
// of the lookups in MetadataItem need not see it. Code that reads
// MetadataItem::g_paramDict calls MetadataItem::CreateMappings first.

#include <string>

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include "Library/MetadataItem/MetadataItem.h"

class MetadataItem::dictionary
  : public boost::bimap<boost::bimaps::set_of<MetadataItem::MetadataField>, boost::bimaps::set_of<std::string>>
{
};
