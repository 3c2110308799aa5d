/*
 * Builds the shared vehicle-test setup. writeVehicleModel turns box and tag lists into model-file
 * bytes for the disc tree. SetUp prepares the GX fifo, sweep objects, physics and the stock
 * materials. A test adds its own files to the tree and then calls mount, which starts the material
 * and model caches, so every tree.add must come before mount. TearDown clears water, the axes,
 * each remaining body and both caches.
 */
#pragma once
// Shared by the vehicle tests: a physics world, a disc with the stock
// materials and models written by the model writer (visible box parts,
// collision boxes, tags), flat level water at a chosen height, and the
// game's control instance of player 0 with controls fed from axes of
// controller 0.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/scratch_memory.h"
#include "game/game.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "platform/remote_input.h"
#include "platform/controls.h"
#include "render/material.h"
#include "render/model.h"
#include "render/render_records.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/water_writer.h"
#include "tools/world_writer.h"
#include "world/portal.h"
#include "world/water.h"

struct SBoxPart {
  std::string name;
  CVector min, max;
};
struct STag {
  std::string name;
  CVector position;
};

// Visible parts draw one triangle inside their box; collision parts are
// closed boxes; tags sit at their positions in frame 0.
inline std::vector<uint8_t> writeVehicleModel(const std::vector<SBoxPart>& parts,
                                              const std::vector<SBoxPart>& collision, const std::vector<STag>& tags) {
  SModelDesc desc;
  desc.materials.resize(1);
  for (const SBoxPart& b : parts) {
    SModelPartDesc p;
    p.name = b.name;
    std::vector<SPacketVertex> v(3);
    for (int i = 0; i < 3; ++i) {
      p.boxMin[i] = b.min[i];
      p.boxMax[i] = b.max[i];
      // Vertex i takes the box maximum on axis i and the minimum elsewhere: a box (0,0,0)-(1,2,3)
      // gives (1,0,0), (0,2,0), (0,0,3).
      for (int a = 0; a < 3; ++a) v[size_t(i)].position[a] = i == a ? b.max[a] : b.min[a];
    }
    p.packet.vertexType = CRenderPacket::kGCPacket;
    p.packet.vertexCount = 3;
    p.packet.faceCount = 1;
    p.packet.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2});
    desc.parts.push_back(p);
  }
  for (const SBoxPart& b : collision) {
    SCollisionMeshDesc c;
    c.name = b.name;
    CVector corner[8];
    for (int i = 0; i < 8; ++i) {
      // Bits 0, 1 and 2 of i choose max over min for x, y and z, so corner 5 is (max.x, min.y,
      // max.z).
      corner[i] = CVector(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
      c.vertices.insert(c.vertices.end(), {corner[i].x, corner[i].y, corner[i].z});
    }
    // Each row is one box face as four corner indices, split into triangles (q0,q1,q2) and
    // (q0,q2,q3) for the index list and the tree alike.
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<STreeTriangle> tris;
    for (const auto& q : quads) {
      c.indices.insert(c.indices.end(), {uint16_t(q[0]), uint16_t(q[1]), uint16_t(q[2]), uint16_t(q[0]),
                                         uint16_t(q[2]), uint16_t(q[3])});
      tris.push_back(STreeTriangle{corner[q[0]], corner[q[1]], corner[q[2]], 0});
      tris.push_back(STreeTriangle{corner[q[0]], corner[q[2]], corner[q[3]], 0});
      // One flag per triangle, two per quad, keeping flags in step with the triangle count of the
      // indices.
      c.flags.insert(c.flags.end(), {0, 0});
    }
    c.treeRecord = writeTreeBlock(tris);
    desc.collision.push_back(c);
  }
  for (const STag& t : tags) desc.tags.push_back(t.name);
  // Nodes run parts, then collision, then tags, so tag i is node parts+collision+i. Every node
  // gets 0xFFFF in partTree and a default frame-0 node, and only tag nodes get a position.
  if (!tags.empty()) {
    const size_t nodes = parts.size() + collision.size() + tags.size();
    desc.partTree.assign(nodes, 0xFFFF);
    desc.frames.assign(1, std::vector<SModelFrameNode>(nodes));
    for (size_t i = 0; i < tags.size(); ++i)
      for (int a = 0; a < 3; ++a)
        desc.frames[0][parts.size() + collision.size() + i].pos[a] = tags[i].position[a];
  }
  return writeModelFile(desc);
}

class VehicleFixture : public testing::Test {
protected:
  void SetUp() override {
    // The scratch memory is global, so it is set up by the first test only and reused afterwards.
    if (!gScratchMemory) initScratchMemory();
    hostGXSetGpuMode(kGXGpuManual);   // loading a part invalidates the GPU's vertex cache
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
  }
  void mount() {
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CModelCache::init();
  }
  void TearDown() override {
    gPortalSet->waterEnabled = 0;
    gWater->kill();
    gController[0].axes[0] = gController[0].axes[1] = 0.0f;
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    CModelCache::kill();
    CMaterialCache::kill();
  }
  // Flat level water at height h.
  void flood(float h) {
    SWaterFileDesc w;
    // All-zero frames of size by size cells leave the surface flat; setHeight then places it at h.
    w.frames.assign(size_t(w.size * w.size), 0);
    const std::vector<uint8_t> bytes = writeWaterFile(w);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    String error;
    ASSERT_TRUE(gWater->loadBinary(in, error)) << static_cast<const char*>(error);
    gWater->setHeight(h, 0.0f);
    gPortalSet->waterEnabled = 1;
  }
  // Player 0's control `control` reads axis `axis` of controller 0.
  void mapControl(int control, int axis) {
    SControlInstance& c = game.controlInstances[0];
    // Grows the mapping list so index control exists, then overwrites that mapping entirely, so
    // earlier settings do not survive.
    if (c.mappings.n() <= control) c.mappings.n(control + 1);
    SControlMapping& m = c.mappings[control];
    m = SControlMapping();
    m.source = axis;
    m.kind = kControlAxis;
    m.invertSlot = 2;
    c.port = 0;
  }
  std::vector<uint8_t> fifo;
  DiscTestTree tree;
  CGame game;
};
