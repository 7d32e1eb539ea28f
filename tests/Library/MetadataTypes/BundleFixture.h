#pragma once
// A library from the program's template, the stand-in server (every save
// needs its change stamp), and helpers to write an item's metadata bundle
// and to read back what a load left in the library.

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
class BundleTest : public MediaLibraryTest
{
protected:
  void SetUp() override
  {
    server = std::make_unique<StandInServer>("", 0, catalogue());
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values "
        "(1, 'Films', 'Films', 1, 'com.films', 'en'), (2, 'Shows', 'Shows', 2, 'com.tv', 'en'), "
        "(3, 'Music', 'Music', 8, 'com.music', 'en')");
  }

  // A stored item; further columns are set by the test with update statements.
  void item(int id, int type, const std::string& guid, const std::string& title, int parent = -1, int index = 1)
  {
    const int section = type == 1 ? 1 : (type >= 2 && type <= 4) ? 2 : 3;
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, hash, title, parent_id, `index`, "
        "user_fields) values (" +
        std::to_string(id) + ", " + std::to_string(section) + ", " + std::to_string(type) + ", '" + guid + "', '', '" +
        title + "', " + (parent > 0 ? std::to_string(parent) : "null") + ", " + std::to_string(index) + ", '')");
  }

  MetadataItemPtr find(int id)
  {
    MetadataItemPtr found = MetadataItem::Find(db, id);
    if (!found)
      throw std::runtime_error("no item " + std::to_string(id));
    return found;
  }

  // The combined folder of the item's bundle.
  std::string combined(int id)
  {
    std::string base;
    return find(id)->getMetadataDirectory(db, base, false);
  }

  std::string put(int id, const std::string& relative, const std::string& content)
  {
    const boost::filesystem::path path = boost::filesystem::path(combined(id)) / relative;
    boost::filesystem::create_directories(path.parent_path());
    std::ofstream out(path.string(), std::ios::binary);
    out << content;
    return path.string();
  }

  void load(int id)
  {
    MetadataItemPtr loaded = find(id);
    loaded->load(db, loaded->getMetadataBundleFolder(db));
  }

  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from metadata_items where id=" + std::to_string(id));
  }

  // The item's tags of a type in their order, "|"-separated; a tagging text
  // follows its tag as "name=text".
  std::string tags(int id, int tagType)
  {
    return value("select ifnull(group_concat(t, '|'), '') from (select tags.tag || case when "
                 "ifnull(taggings.text, '') = '' then '' else '=' || taggings.text end as t from taggings join tags "
                 "on tags.id=taggings.tag_id where taggings.metadata_item_id=" +
                 std::to_string(id) + " and tags.tag_type=" + std::to_string(tagType) +
                 " order by taggings.\"index\")");
  }

  // The stand-in agents' catalogue file; none by default.
  virtual std::string catalogue() { return std::string(); }

  std::unique_ptr<StandInServer> server;
};
} // namespace zarn_test
