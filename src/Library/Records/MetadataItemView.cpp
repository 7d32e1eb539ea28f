#include "Library/Records/MetadataItemView.h"

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"

MetadataItemView::MetadataItemView() = default;

MetadataItemView::~MetadataItemView() = default;

std::string MetadataItemView::className() const
{
  return MetadataItem::GetClassName(metadataType);
}

void MetadataItemView::save(const Database& db)
{
  if (id <= 0)
    viewedAt = Database::Now();
  const auto timeInd = [](const tm& t) { return Database::TmIsNull(t) ? soci::i_null : soci::i_ok; };
  soci::indicator originallyInd = timeInd(originallyAvailableAt);
  soci::indicator viewedInd = timeInd(viewedAt);
  soci::indicator parentIndexInd = parentIndex == -1 ? soci::i_null : soci::i_ok;
  soci::indicator indexInd = index == -1 ? soci::i_null : soci::i_ok;
  soci::indicator sectionInd = librarySectionId == -1 ? soci::i_null : soci::i_ok;
  if (id <= 0)
  {
    *db.get() << "insert into metadata_item_views (account_id,guid,metadata_type,library_section_id,"
                 "grandparent_title,parent_index,parent_title,'index',title,thumb_url,viewed_at,grandparent_guid,"
                 "originally_available_at) values (?,?,?,?,?,?,?,?,?,?,?,?,?)",
      soci::use(accountId), soci::use(guid), soci::use(metadataType), soci::use(librarySectionId, sectionInd),
      soci::use(grandparentTitle), soci::use(parentIndex, parentIndexInd), soci::use(parentTitle),
      soci::use(index, indexInd), soci::use(title), soci::use(thumbUrl), soci::use(viewedAt, viewedInd),
      soci::use(grandparentGUID), soci::use(originallyAvailableAt, originallyInd);
    id = static_cast<int>(db.getLastRowID());
    return;
  }
  *db.get() << "update metadata_item_views set account_id=?,guid=?,metadata_type=?,library_section_id=?,"
               "grandparent_title=?,parent_index=?,parent_title=?,'index'=?,title=?,thumb_url=?,viewed_at=?,"
               "grandparent_guid=?,originally_available_at=? where id=?",
    soci::use(accountId), soci::use(guid), soci::use(metadataType), soci::use(librarySectionId, sectionInd),
    soci::use(grandparentTitle), soci::use(parentIndex, parentIndexInd), soci::use(parentTitle),
    soci::use(index, indexInd), soci::use(title), soci::use(thumbUrl), soci::use(viewedAt, viewedInd),
    soci::use(grandparentGUID), soci::use(originallyAvailableAt, originallyInd), soci::use(id);
}

void MetadataItemView::DestroyAllByGUID(const Database& db, int accountID, const std::string& guid)
{
  *db.get() << "delete from metadata_item_views where account_id=? and guid=?", soci::use(accountID), soci::use(guid);
}
