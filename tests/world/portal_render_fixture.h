#pragma once
// A level built by the world writer and drawn by the world's passes through
// the real render back end and the software GPU. The camera stands in the
// hall looking along +z.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/dynamic_light_queue.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world/portal_light.h"
#include "world/portal_render.h"
#include "render/visibility.h"

class PortalRenderTest : public RenderDeviceTest {
protected:
  // Called by the test with the scene text and an optional edit of the world.
  template <typename Edit>
  void load(const char* sceneText, Edit&& edit) {
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(sceneText, scene, error)) << error;
    SWorldDesc world = buildSceneWorld(scene);
    for (SRoomDesc& r : world.rooms) r.streamed = false;
    edit(world);
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    tree.add("sets/pr.bst", writeWorldFile(world));
    STexFileHeader grey;
    grey.width = grey.height = 4;
    for (const char* art : {"art/blackcube.tex", "art/_default_env_cube.tex", "art/lights/default_spot.tex",
                            "art/lights/default_spot_falloff.tex", "art/lights/default_omni_falloff.tex",
                            "art/lights/default_fake_spot.tex", "art/lights/default_fake_spot_falloff.tex"})
      tree.add(art, writeTexFile(grey, texPayloadGC32Bit(std::vector<uint8_t>(64, 0x40), 4, 4, 0)));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    String apiError;
    ASSERT_TRUE(CMini3D::setAcceleration(apiError)) << (const char*)apiError;
    CMini3D::createSpecialTextures();
    CMini3D::cache2DTextures();
    // A fatal report thrown through a loader in another test may have left
    // references behind: start from an empty cache.
    for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
    CMaterialCache::removeUnused();
    for (CMaterialCacheEntry*& e : CMaterialCache::stockMaterialList) e = nullptr;
    CMaterialCache::materialCacheInitted = false;
    CMaterialCache::init();
    started = true;
    {
      CStrList lightErrors, lightWarnings;
      ASSERT_TRUE(CBasicLightInfo::cacheDefaultLightTextures(lightErrors, lightWarnings));
    }
    String loadError;
    CStrList warnings, errors;
    ASSERT_TRUE(thePortalSet.load("pr", loadError, warnings)) << (const char*)loadError;
    ASSERT_TRUE(thePortalSet.initScene(loadError)) << (const char*)loadError;
    ASSERT_TRUE(thePortalSet.cache(errors, warnings));
    thePortalSet.fogEnabled = 0;
    attachPacketData(world);
    list = std::make_unique<CDisplayList>();
    list->sceneCount = 1;
    list->scenes[0].kind = 1;
    aim(CVector(10, 5, 2));
  }
  void load(const char* sceneText) {
    load(sceneText, [](SWorldDesc&) {});
  }
  void TearDown() override {
    gRenderLightMappedSetGeometry = gRenderVertexLitSetGeometry = true;
    gRenderDynamicLightsOnSetGeometry = gRenderSetTransparentShadowPieces = true;
    gDynamicLightQueue->count = 0;
    CMini3D::allowMaterialRenderStateChanges = 0;
    if (started) CMini3D::finishDMA();   // the GPU done with the packets before they go
    list.reset();
    for (int r = 0; r < thePortalSet.roomCount; ++r)
      for (int p = 0; p < room(r).renderPartCount; ++p) room(r).renderParts[p].freeStreamingData();
    blocks.clear();
    if (started) {
      thePortalSet.unload();
      CMaterialCache::kill();
      killTexture();
      CMini3D::restoreVideoMode();
    }
    RenderDeviceTest::TearDown();
  }
  // The first scene's camera at p looking along +z, its visibility computed
  // and the render API's camera set from it.
  void aim(const CVector& p) {
    CPortalVisibility& v = list->scenes[0].visibility;
    CMatrix m;
    m.identity();
    v.setWindow(0, 0, 640, 480);
    v.setProjection(0, 1.0f, 4.0f / 3.0f, 0.25f, 1000.0f);
    v.setView(p, m);
    v.setVisPos(p);
    v.setDefaultClipRegion2D();
    v.computeVisibility();
    v.setCameraToMini3D();
    CMini3D::setWindow(0, 0, 640, 480);
  }
  // The pass information the render view hands the set node.
  SDisplayListCallbackInfo pass(int mode) {
    SDisplayListCallbackInfo info;
    info.reset();
    info.setRenderOptions(list->renderOptions);
    info.mode = mode;
    info.displayList = list.get();
    info.scene = &list->scenes[0];
    return info;
  }
  // Runs the set node in `mode` with the GX recorder on; returns the calls.
  const std::vector<std::string>& record(SDisplayListCallbackInfo info) {
    hostGXClearRecord();
    hostGXRecord(true);
    CMini3D::beginScene();
    CPortalSet::opaqueDisplayListCallback(&info);
    CMini3D::endScene();
    CMini3D::finishDMA();
    hostGXRecord(false);
    return hostGXRecorded();
  }
  CRoom& room(int i) { return *thePortalSet.getRoom(i); }

  // The rooms are written without streamed blocks: each part's packet data
  // is attached from the test's own copy, as a resident room has it.
  struct SAlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  void attachPacketData(const SWorldDesc& world) {
    for (int r = 0; r < thePortalSet.roomCount && r < int(world.rooms.size()); ++r)
      for (int p = 0; p < room(r).renderPartCount && p < int(world.rooms[size_t(r)].renderParts.size()); ++p) {
        const std::vector<uint8_t>& gpu = world.rooms[size_t(r)].renderParts[size_t(p)].packet.gpuData;
        if (gpu.empty()) continue;   // a brush instance: the brush's mesh holds the data
        const size_t size = (gpu.size() + 63) / 64 * 64;
        blocks.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(64, size)));
        std::memcpy(blocks.back().get(), gpu.data(), gpu.size());
        room(r).renderParts[p].loadStreamingData(blocks.back().get());
      }
  }
  std::vector<std::unique_ptr<uint8_t, SAlignedFree>> blocks;

  DiscTestTree tree;
  std::unique_ptr<CDisplayList> list;
  bool started = false;
};
