// Hostile bone-vertex packets through every loader that can carry one (a
// packet file, a rigid model, a skinned model, a streamed room) and then the
// back end's draw. The skinning reads a packet's display list, vertex data
// and skin records where its header says they are, so a header that points
// past the data must stop the load. Each hostile case runs in a child
// process, where a read outside the packet is a crash and fails the case.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/skeleton_model.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "game/game_view.h"
#include "host/disc_test_tree.h"
#include "host/os/os_fatal.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/vertex_formats.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/model.h"
#include "render/render_records.h"
#include "tools/bfm_writer.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"

namespace {

std::string gChildDisc;  // the disc tree of a death test's child

// A skinned quad: four vertices of one bone each, two triangles.
std::vector<uint8_t> skinnedQuad() {
  std::vector<SPacketVertex> v(4);
  const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    v[size_t(i)].position[0] = xy[i][0];
    v[size_t(i)].position[1] = xy[i][1];
    v[size_t(i)].position[2] = 5;
  }
  return writeSkinnedPacket(kVtxFlagAlpha, 8, v, {}, {0, 1, 2, 0, 2, 3});
}

void putBe32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) data[at + size_t(k)] = uint8_t(value >> (24 - 8 * k));
}

struct SHostile {
  const char* what;
  SRenderPacketDesc packet;
  const char* fault;  // the end of "Render packet data is broken: ..."
};

SRenderPacketDesc bonePacket(std::vector<uint8_t> data, int vertexCount = 4) {
  SRenderPacketDesc p;
  p.vertexType = CRenderPacket::kBonePacket;
  p.vertexCount = vertexCount;
  p.faceCount = 2;
  p.gpuData = std::move(data);
  return p;
}

std::vector<SHostile> hostilePackets() {
  std::vector<SHostile> cases;
  std::vector<uint8_t> d = skinnedQuad();
  putBe32(d, 8, 0x7FFFFFFF);
  cases.push_back({"vertex data of 2 GB", bonePacket(d), "vertex data runs past the data"});
  d = skinnedQuad();
  putBe32(d, 0, 0x80000000u);
  cases.push_back({"display list of 2 GB", bonePacket(d), "display list runs past the data"});
  d = skinnedQuad();
  d[22] = 8;  // the skin records 64 bytes on
  cases.push_back({"skin records 64 bytes on", bonePacket(d), "skin records run past the data"});
  cases.push_back({"one vertex more than records", bonePacket(skinnedQuad(), 5), "skin records run past the data"});
  d = skinnedQuad();
  d[d.size() - 16 + 12] = 0;  // the last record says four bones and holds one
  cases.push_back({"last record of four bones", bonePacket(d), "skin records run past the data"});
  d.assign(24, 0);
  d[17] = CRenderPacket::kGCPacketVersion;
  cases.push_back({"header cut short", bonePacket(d), "shorter than its header"});
  return cases;
}

// Draws the packets as a frame does, skinned on both of the back end's paths
// (no bone-cache identifier, then one).
void draw(CRenderPacket* const* packets, int count) {
  for (int identifier : {0, 5}) {
    CMini3D::boneCacheID = identifier;
    CRenderPacket::renderPacketList(packets, count);
  }
  APIDLLfinishDMA();
  CMini3D::boneCacheID = 0;
}

class HostileBonePacket : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the GPU thread runs
    setupScreen();
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
  }
  void TearDown() override {
    APIDLLfinishDMA();
    CMaterialCache::kill();
    RenderDeviceTest::TearDown();
  }
  // Runs `loadAndDraw` in a child: it must end in the fatal report naming the
  // fault, not in a crash nor in a finished draw.
  // The child's fatal report ends it without unwinding: its exit removes the
  // child's disc tree first.
  template <typename F>
  void expectBroken(const SHostile& c, const char* route, F loadAndDraw) {
    const std::string report = std::string("Render packet data is broken: ") + c.fault;
    EXPECT_EXIT(
        {
          gChildDisc = tree.root();
          hostSetExitHook([](int code, const char* text) {
            if (text) std::fputs(text, stderr);
            std::error_code ignored;
            std::filesystem::remove_all(gChildDisc, ignored);
            std::_Exit(code);
          });
          loadAndDraw();
          std::error_code ignored;
          std::filesystem::remove_all(gChildDisc, ignored);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(kHostExitFatal), report)
        << c.what << " (" << route << ")";
  }
  DiscTestTree tree;
};

std::vector<uint8_t> packetFile(const SRenderPacketDesc& p) {
  std::vector<uint8_t> out;
  appendRenderPacketHeader(out, p);
  appendRenderPacketData(out, p);
  return out;
}

void loadPacketFile(const std::vector<uint8_t>& file, CRenderPacket& packet) {
  CInStreamMemory in(file.data(), int(file.size()));
  packet.loadHeader(in);
  packet.loadData(in);
}

TEST_F(HostileBonePacket, APacketFileStopsAtLoadForEveryListPastItsData) {
  CRenderPacket sound;
  loadPacketFile(packetFile(bonePacket(skinnedQuad())), sound);
  CRenderPacket* list[1] = {&sound};
  draw(list, 1);
  EXPECT_EQ(CMini3D::stats.primitives, 4u);  // drawn twice
  for (const SHostile& c : hostilePackets()) {
    expectBroken(c, "packet file", [&] {
      CRenderPacket packet;
      loadPacketFile(packetFile(c.packet), packet);
      CRenderPacket* one[1] = {&packet};
      draw(one, 1);
    });
  }
}

SModelDesc rigidModel(const SRenderPacketDesc& packet) {
  SModelDesc model;
  model.materials.resize(1);
  SModelPartDesc part;
  part.name = "skin";
  part.boxMax[0] = part.boxMax[1] = 1;
  part.packet = packet;
  model.parts = {part};
  model.boxMax[0] = model.boxMax[1] = 1;
  return model;
}

SBfmFile skinnedModel(const SRenderPacketDesc& packet) {
  SBfmFile f;
  f.skeletonName = "hero.skl";
  SBfmPartDesc part;
  part.name = "body";
  f.parts = {part};
  f.bones.resize(1);
  f.materials.resize(1);
  f.palettes = {{0}};
  SBfmPacketDesc p;
  p.packet = packet;
  SBfmLodDesc lod;
  lod.packets = {p};
  f.lods = {lod};
  return f;
}

// The loaders' own two passes (header, then each packet's data) over a file
// in memory.
CModel* loadRigid(const std::vector<uint8_t>& file, CModel& model) {
  CInStreamMemory in(file.data(), int(file.size()));
  String error;
  if (!model.loadHeader(in, error)) return nullptr;
  for (SPart& p : model.parts) p.mesh->loadData(in);
  return &model;
}
CDeformableModel* loadSkinned(const std::vector<uint8_t>& file, CDeformableModel& model) {
  CInStreamMemory in(file.data(), int(file.size()));
  model.loadHeader(in, "hostile");
  model.loadData(in);
  return &model;
}

TEST_F(HostileBonePacket, RigidAndSkinnedModelsStopAtLoad) {
  {
    CModel rigid;
    ASSERT_NE(loadRigid(writeModelFile(rigidModel(bonePacket(skinnedQuad()))), rigid), nullptr);
    CDeformableModel skinned;
    loadSkinned(writeBfmFile(skinnedModel(bonePacket(skinnedQuad()))), skinned);
    CRenderPacket* list[2] = {rigid.parts[0].mesh.get(), &skinned.lods[0].packets[0]};
    draw(list, 2);
    EXPECT_EQ(CMini3D::stats.primitives, 8u);
  }
  const std::vector<SHostile> cases = hostilePackets();
  for (size_t i : {0, 2}) {  // 2 GB of vertex data; skin records 64 bytes on
    expectBroken(cases[i], "rigid model", [&] {
      CModel rigid;
      if (!loadRigid(writeModelFile(rigidModel(cases[i].packet)), rigid)) std::_Exit(2);
      CRenderPacket* one[1] = {rigid.parts[0].mesh.get()};
      draw(one, 1);
    });
    expectBroken(cases[i], "skinned model", [&] {
      CDeformableModel skinned;
      loadSkinned(writeBfmFile(skinnedModel(cases[i].packet)), skinned);
      CRenderPacket* one[1] = {&skinned.lods[0].packets[0]};
      draw(one, 1);
    });
  }
}

// A room whose one render part is the given bone-vertex packet, streamed in
// by a forced pass of a view standing in it, then drawn. Returns the triangles
// drawn, or -1 when the level does not load or the room does not stream in.
int streamRoomAndDraw(DiscTestTree& tree, const SRenderPacketDesc& packet) {
  SSceneDesc scene;
  std::string error;
  if (!parseSceneText("room hall 0 0 0 20 12 20\n", scene, error)) return -1;
  SWorldDesc world = buildSceneWorld(scene);
  world.rooms[0].renderParts.resize(1);
  world.rooms[0].renderParts[0].packet = packet;
  tree.add("sets/hall.bst", writeWorldFile(world));
  if (!tree.mount()) return -1;
  String loadError;
  CStrList warnings;
  if (!thePortalSet.load("hall", loadError, warnings)) return -1;
  CGameView view;
  view.position = view.visibilityPosition = CVector(10, 5, 10);
  gGameViewList[0] = &view;
  gGameViewCount = 1;
  thePortalSet.streamingRefreshRequest = true;
  thePortalSet.processStreamingGeometry(false);
  CRoom* hall = thePortalSet.getRoom(0);
  int drawn = -1;
  if (hall->streamedIn) {
    CRenderPacket* one[1] = {&hall->renderParts[0]};
    CMini3D::stats.reset();
    draw(one, 1);
    drawn = int(CMini3D::stats.primitives);
  }
  gGameViewCount = 0;
  gGameViewList[0] = nullptr;
  thePortalSet.unload();
  return drawn;
}

TEST_F(HostileBonePacket, AStreamedRoomStopsWhenItsBlockIsAttached) {
  EXPECT_EQ(streamRoomAndDraw(tree, bonePacket(skinnedQuad())), 4);
  const std::vector<SHostile> cases = hostilePackets();
  for (size_t i : {0, 2})
    expectBroken(cases[i], "streamed room", [&] {
      if (streamRoomAndDraw(tree, cases[i].packet) < 0) std::_Exit(2);
    });
}

}  // namespace
