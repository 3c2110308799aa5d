// Doorway frames of the world's scene text: each room draws its half of the
// jambs and lintel, cut to its own box, and nothing of them collides.
#include <gtest/gtest.h>

#include <string>

#include "tools/world_writer_scene.h"

namespace {

// A hall with a doorway to a low room behind it (as tall as the opening, so
// the lintel has no room there) and one to a room beside it, across x.
const char* const kScene = R"(material wall
material trim trim.tga
room hall 0 0 0 20 12 16 wall=wall
room low 0 0 16 10 8 30 wall=wall
room side 20 0 0 30 12 16 wall=wall
doorway hall low 4 0 16 6 0 16 6 8 16 4 8 16
frame trim
doorway hall side 20 0 6 20 0 10 20 9 10 20 9 6
frame trim width=1 depth=0.5
)";

SWorldDesc build(const std::string& text) {
  SSceneDesc scene;
  std::string error;
  EXPECT_TRUE(parseSceneText(text, scene, error)) << error;
  return buildSceneWorld(scene);
}

const SRenderPartDesc* partNamed(const SRoomDesc& room, const std::string& name) {
  for (const SRenderPartDesc& p : room.renderParts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

TEST(SceneFrame, EachRoomDrawsItsHalfCutToItsBox) {
  const SWorldDesc world = build(kScene);
  ASSERT_EQ(world.rooms.size(), 3u);
  struct Row {
    int room;
    const char* part;
    CVector min, max;
    int faces;   // two triangles a face: none against the wall or on the floor
  } rows[] = {
      {0, "frame_0", {3.5f, 0, 15.75f}, {6.5f, 8.5f, 16}, 2 * (4 + 4 + 5)},
      {1, "frame_0", {3.5f, 0, 16}, {6.5f, 8, 16.25f}, 2 * (4 + 4)},   // no lintel under an 8-foot ceiling
      {0, "frame_1", {19.5f, 0, 5}, {20, 10, 11}, 2 * (4 + 4 + 5)},
      {2, "frame_1", {20, 0, 5}, {20.5f, 10, 11}, 2 * (4 + 4 + 5)},
  };
  for (const Row& row : rows) {
    const SRenderPartDesc* p = partNamed(world.rooms[size_t(row.room)], row.part);
    ASSERT_NE(p, nullptr) << row.room << " " << row.part;
    EXPECT_EQ(p->box.min, row.min) << row.room << " " << row.part;
    EXPECT_EQ(p->box.max, row.max) << row.room << " " << row.part;
    EXPECT_EQ(p->packet.faceCount, row.faces) << row.room << " " << row.part;
    EXPECT_EQ(p->materialIndex, 1) << row.room << " " << row.part;
  }
  EXPECT_EQ(partNamed(world.rooms[1], "frame_1"), nullptr);

  // The rooms collide exactly as they do unframed.
  std::string unframed = kScene;
  for (size_t at; (at = unframed.find("frame")) != std::string::npos;) unframed.erase(at, unframed.find('\n', at) - at);
  const SWorldDesc bare = build(unframed);
  for (size_t r = 0; r < world.rooms.size(); ++r) {
    EXPECT_EQ(world.rooms[r].renderParts.size(), bare.rooms[r].renderParts.size() + (r == 0 ? 2 : 1));
    EXPECT_EQ(world.rooms[r].collisionParts.size(), bare.rooms[r].collisionParts.size());
    ASSERT_EQ(world.rooms[r].triangles.size(), bare.rooms[r].triangles.size());
    for (size_t t = 0; t < world.rooms[r].triangles.size(); ++t) {
      const STreeTriangle &framed = world.rooms[r].triangles[t], &plain = bare.rooms[r].triangles[t];
      EXPECT_TRUE(framed.a == plain.a && framed.b == plain.b && framed.c == plain.c && framed.part == plain.part)
          << r << " " << t;
    }
  }
}

TEST(SceneFrame, BadFramesAreRefusedWithTheirLine) {
  const std::string rooms = "material trim\nroom a 0 0 0 10 10 10\nroom b 10 0 0 20 10 10\n";
  const std::string doorway = "doorway a b 10 0 2 10 0 4 10 6 4 10 6 2\n";
  struct Row {
    std::string text;
    const char* error;
  } rows[] = {
      {rooms + "frame trim\n", "4: frame before any doorway"},
      {rooms + doorway + "frame\n", "5: frame needs a material given before it"},
      {rooms + doorway + "frame oak\n", "5: frame needs a material given before it"},
      {rooms + doorway + "frame trim\nframe trim\n", "6: the doorway has a frame already"},
      {rooms + doorway + "frame trim width=0\n", "5: unknown or bad frame option width=0"},
      {rooms + doorway + "frame trim depth=x\n", "5: unknown or bad frame option depth=x"},
      {rooms + doorway + "frame trim height=2\n", "5: unknown or bad frame option height=2"},
      {rooms + "doorway a b 2 0 2 4 0 2 4 0 4\nframe trim\n", "5: a frame needs its doorway in a wall across x or z"},
  };
  for (const Row& row : rows) {
    SSceneDesc scene;
    std::string error;
    EXPECT_FALSE(parseSceneText(row.text, scene, error)) << row.text;
    EXPECT_EQ(error, row.error) << row.text;
  }
}
