/*
 * Answers a view's class name from its metadata type through MetadataItem's own lookup.
 */
#include "Library/MetadataItemView.h"

#include "Library/MetadataItem.h"

MetadataItemView::MetadataItemView() = default;

MetadataItemView::~MetadataItemView() = default;

std::string MetadataItemView::className() const
{
  return MetadataItem::GetClassName(metadataType);
}
