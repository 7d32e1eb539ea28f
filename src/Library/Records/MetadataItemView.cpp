#include "Library/Records/MetadataItemView.h"

#include "Library/MetadataItem/MetadataItem.h"

MetadataItemView::MetadataItemView() = default;

MetadataItemView::~MetadataItemView() = default;

std::string MetadataItemView::className() const
{
  return MetadataItem::GetClassName(metadataType);
}
