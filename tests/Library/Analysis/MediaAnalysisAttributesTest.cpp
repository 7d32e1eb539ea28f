/*
 * Pins down the schema of analysis attributes at its four levels: item, media item, part and
 * stream. Each level has a set of names and a map giving the type of those names that are kept in
 * extra data. The first test checks the sizes and that each map's names are also in its level's
 * set; the second checks the types of single names and which names stay out of the maps.
 */
#include "Library/Analysis/MediaAnalysisAttributes.h"

#include <gtest/gtest.h>

TEST(MediaAnalysisAttributesTest, LevelsHoldTheirNamesAndExtraDataTypes)
{
  const MediaAnalysisAttributes& schema = MediaAnalysisAttributes::Get();
  // Get() has to return the same object on each call, not an equal copy.
  EXPECT_EQ(&schema, &MediaAnalysisAttributes::Get());

  // The sizes are exact, so adding or removing a name at a level means changing its number here
  // too.
  EXPECT_EQ(2u, schema.getItemAttributes().size());
  EXPECT_EQ(1u, schema.getItemExtraDataAttributes().size());
  EXPECT_EQ(16u, schema.getMediaItemAttributes().size());
  EXPECT_EQ((MediaAnalysisAttributes::TypeMap{{"has64bitOffsets", ExtraData::Bool}, {"protocol", ExtraData::String}}),
            schema.getMediaItemExtraDataAttributes());
  EXPECT_EQ(15u, schema.getMediaPartAttributes().size());
  EXPECT_EQ(10u, schema.getMediaPartExtraDataAttributes().size());
  EXPECT_EQ(40u, schema.getMediaStreamAttributes().size());
  EXPECT_EQ(32u, schema.getMediaStreamExtraDataAttributes().size());

  // Every name held in extra data is also a name of its level.
  const std::pair<const MediaAnalysisAttributes::NameSet*, const MediaAnalysisAttributes::TypeMap*> levels[] = {
      {&schema.getItemAttributes(), &schema.getItemExtraDataAttributes()},
      {&schema.getMediaItemAttributes(), &schema.getMediaItemExtraDataAttributes()},
      {&schema.getMediaPartAttributes(), &schema.getMediaPartExtraDataAttributes()},
      {&schema.getMediaStreamAttributes(), &schema.getMediaStreamExtraDataAttributes()}};
  for (const auto& level : levels)
    for (const auto& entry : *level.second)
      EXPECT_EQ(1u, level.first->count(entry.first)) << entry.first;
}

TEST(MediaAnalysisAttributesTest, TypesOfSharedAndFieldNames)
{
  const MediaAnalysisAttributes& schema = MediaAnalysisAttributes::Get();
  const auto& stream = schema.getMediaStreamExtraDataAttributes();
  const auto& part = schema.getMediaPartExtraDataAttributes();

  // at() throws on a missing name, so these lines check presence as well as type.
  EXPECT_EQ(ExtraData::Int, stream.at("duration"));
  // The same name can differ by level: "duration" is extra data for a stream only.
  EXPECT_EQ(0u, part.count("duration"));
  EXPECT_EQ(0u, schema.getMediaItemExtraDataAttributes().count("duration"));
  EXPECT_EQ(0u, schema.getItemExtraDataAttributes().count("duration"));
  EXPECT_EQ(ExtraData::Int, stream.at("orientation"));
  EXPECT_EQ(ExtraData::Int, part.at("orientation"));
  EXPECT_EQ(ExtraData::String, schema.getItemExtraDataAttributes().at("chapterSource"));

  std::set<std::string> floats;
  // The item level can be left out: its single extra data entry is "chapterSource", a string.
  for (const auto& level : {stream, part, schema.getMediaItemExtraDataAttributes()})
    for (const auto& entry : level)
      if (entry.second == ExtraData::Float)
        floats.insert(entry.first);
  EXPECT_EQ((std::set<std::string>{"dialogNorm", "frameRate"}), floats);

  // These are names of the stream level that are not held in extra data, so the map must not list
  // them.
  for (const char* field : {"codec", "language", "bitrate", "index", "channels", "default", "forced"})
  {
    EXPECT_EQ(1u, schema.getMediaStreamAttributes().count(field)) << field;
    EXPECT_EQ(0u, stream.count(field)) << field;
  }
}
