#pragma once
// Shared by the prop and animated-model tests: a disc with the stock
// materials and rigid models written by the model writer (visible box parts,
// closed-box collision parts, optional frames that slide the collision parts
// along x), the model and material caches, and the physics world.

#include <algorithm>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/material.h"
#include "render/model.h"
#include "render/render_records.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/world_writer.h"

struct SBoxPart {
  std::string name;
  CVector min, max;
};

struct STestModel {
  std::vector<SBoxPart> parts{{"body", {-1, 0, -1}, {1, 2, 1}}};
  std::vector<SBoxPart> collision;
  std::vector<bool> transparent{false};   // one per material; part i uses material min(i, count - 1)
  int frameCount = 1;
  float frameRate = 30.0f;
  float slidePerFrame = 0.0f; // ft along x per frame, collision parts only
  std::vector<std::pair<std::string, CVector>> tags;   // tag nodes after the collision parts, at a position
};

inline std::vector<uint8_t> writeTestModel(const STestModel& model) {
  SModelDesc desc;
  desc.materials.resize(model.transparent.size());
  for (size_t m = 0; m < model.transparent.size(); ++m)
    if (model.transparent[m]) desc.materials[m].record.alphaMode = 8;
  for (const SBoxPart& b : model.parts) {
    SModelPartDesc p;
    p.name = b.name;
    p.materialIndex = int32_t(std::min(desc.parts.size(), model.transparent.size() - 1));
    std::vector<SPacketVertex> v(3);
    for (int i = 0; i < 3; ++i) {
      p.boxMin[i] = b.min[i];
      p.boxMax[i] = b.max[i];
      for (int a = 0; a < 3; ++a) v[size_t(i)].position[a] = i == a ? b.max[a] : b.min[a];
    }
    p.packet.vertexType = CRenderPacket::kGCPacket;
    p.packet.vertexCount = 3;
    p.packet.faceCount = 1;
    p.packet.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2});
    desc.parts.push_back(p);
    for (int a = 0; a < 3; ++a) {
      desc.boxMin[a] = std::min(desc.boxMin[a], b.min[a]);
      desc.boxMax[a] = std::max(desc.boxMax[a], b.max[a]);
    }
  }
  for (const SBoxPart& b : model.collision) {
    SCollisionMeshDesc c;
    c.name = b.name;
    CVector corner[8];
    for (int i = 0; i < 8; ++i) {
      corner[i] = CVector(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
      c.vertices.insert(c.vertices.end(), {corner[i].x, corner[i].y, corner[i].z});
    }
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    std::vector<STreeTriangle> tris;
    for (const auto& q : quads) {
      c.indices.insert(c.indices.end(), {uint16_t(q[0]), uint16_t(q[1]), uint16_t(q[2]), uint16_t(q[0]),
                                         uint16_t(q[2]), uint16_t(q[3])});
      tris.push_back(STreeTriangle{corner[q[0]], corner[q[1]], corner[q[2]], 0});
      tris.push_back(STreeTriangle{corner[q[0]], corner[q[2]], corner[q[3]], 0});
      c.flags.insert(c.flags.end(), {0, 0});
    }
    c.treeRecord = writeTreeBlock(tris);
    desc.collision.push_back(c);
  }
  for (const auto& tag : model.tags) desc.tags.push_back(tag.first);
  desc.frameCount = model.frameCount;
  desc.frameRate = model.frameRate;
  if (model.frameCount >= 2 || !model.tags.empty()) {   // tags make a model animated
    const size_t tagged = model.parts.size() + model.collision.size();
    const size_t nodes = tagged + model.tags.size();
    desc.partTree.assign(nodes, 0xFFFF);
    desc.frames.assign(size_t(model.frameCount), std::vector<SModelFrameNode>(nodes));
    for (int f = 0; f < model.frameCount; ++f) {
      for (size_t n = model.parts.size(); n < tagged; ++n) desc.frames[size_t(f)][n].pos[0] = model.slidePerFrame * float(f);
      for (size_t t = 0; t < model.tags.size(); ++t)
        for (int a = 0; a < 3; ++a) desc.frames[size_t(f)][tagged + t].pos[a] = model.tags[t].second[a];
    }
  }
  return writeModelFile(desc);
}

class ModelFixture : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    hostGXSetGpuMode(kGXGpuManual);   // loading a part invalidates the GPU's vertex cache
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
  }
  // Writes the models (name -> description) and brings the caches up.
  void mount(const std::vector<std::pair<std::string, STestModel>>& models) {
    for (const auto& m : models) tree.add("models/" + m.first + ".smb", writeTestModel(m.second));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CModelCache::init();
  }
  void TearDown() override {
    CModelCache::kill();
    CMaterialCache::kill();
    ActorFixture::TearDown();
  }
  std::vector<uint8_t> fifo;
  DiscTestTree tree;
};
