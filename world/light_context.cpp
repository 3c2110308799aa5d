// Light selection for a drawn object or a piece of the world: the moon when
// its room is outdoors and (for objects) the sky is open above, the room's
// static lights, then this frame's dynamic lights, with the room's ambient
// averaged with its lighting probes.

#include <algorithm>
#include <new>

#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/scratch_memory.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "world/portal.h"

namespace {

int priorityAt(const CBasicLightInfo& light, const CVector& position) {
  const float s = light.getStrengthBasedOnLinearFalloff(position);
  return int(255.0f * std::clamp(s, 0.0f, 1.0f));
}

// Whether a ray from `position` away from the moon reaches open sky.
bool moonReaches(const CVector& position) {
  const CPortalSet& world = *gPortalSet;
  if (!world.moonEnabled) return false;
  void* block = pushScratchMemory(int(sizeof(CCollisionInfo)));
  auto* query = new (block) CCollisionInfo();
  query->setDefaults();
  query->setupRay(position, position - world.moonDirection * 1000.0f);
  query->stopAtFirst = true;
  const bool hit = gPortalSet->collisionDetection(*query);
  query->~CCollisionInfo();
  popScratchMemory(int(sizeof(CCollisionInfo)));
  return !hit;
}

}  // namespace

void SGen2SimpleLightContext::setup(const CVector& position, float, int room, const CDisplayList& displayList,
                                    bool worldGeometry, bool shadow) {
  const SRenderOptions& options = displayList.renderOptions;
  if (options.unlit) {
    lightCount = -2;
    return;
  }
  if (options.lightingMode == eLightingBasicUnlit) {
    lightCount = -1;
    return;
  }
  lightCount = 0;
  const CPortalSet& world = *gPortalSet;
  const CRoom* r = world.getRoom(room);
  if (displayList.moonLightOn && r && r->outdoor) {
    if (worldGeometry)
      insert(&displayList.moonLight, 255, true);
    else if (moonReaches(position))
      insert(&displayList.moonLight, 255, true);
  }
  if (!shadow) {
    world.getAmbientForRoom(room, &ambient[0], &ambient[1], &ambient[2]);
    if (!worldGeometry && room >= 0 && options.useLightingProbes) {
      // The room's ambient is part of the sum the probes are averaged with.
      int sampled = 0;
      for (int i = 0; r && i < r->probeCount; ++i) {
        const int index = r->probes[i];
        if (index < 0 || index >= int(world.probeList.size())) continue;
        const CLightingProbe& probe = world.probeList[size_t(index)];
        const uint32_t c = probe.sampleAmbient(probe.position - position);
        ambient[0] += float(c >> 16 & 0xFF) / 255.0f;
        ambient[1] += float(c >> 8 & 0xFF) / 255.0f;
        ambient[2] += float(c & 0xFF) / 255.0f;
        ++sampled;
      }
      if (sampled > 0)
        for (float& a : ambient) a /= float(sampled);
    }
  }
  const auto consider = [&](const CBasicLightInfo* light) {
    if (!light) return;
    if (!(worldGeometry ? light->lightSetFlag : light->lightActorFlag)) return;
    if (shadow && !light->castActorShadows) return;
    insert(light, priorityAt(*light, position), false);
  };
  for (int i = 0; r && i < r->lightListCount; ++i)
    if (r->lightList[i] >= 0 && r->lightList[i] < int(world.lights.size()))
      consider(&world.lights[size_t(r->lightList[i])]);
  if (!worldGeometry)
    for (int i = 0; i < gDynamicLightQueue->count && i < CDynamicLightQueue::kMaxLights; ++i)
      consider(&gDynamicLightQueue->lights[i]);
}

void SGen2SimpleLightContext::setupForPoint(const CVector& position, float radius, int room,
                                            const CDisplayList& displayList, bool shadow) {
  // -1 is a point in no room; anything else must name one of the level's rooms.
  if (room < -1 || room >= gPortalSet->getRoomCount())
    GTFO("SGen2SimpleLightContext::setupForPoint - invalid room index %d\n", room);
  setup(position, radius, room, displayList, false, shadow);
}

void SGen2SimpleLightContext::setupForNode(const SDisplayListCallbackInfo* info) {
  const CDisplayListNode& node = *info->node;
  setupForPoint(node.centre, node.radius, gPortalSet->findRoomForPoint(node.centre), *info->displayList, false);
}

void SGen2SimpleLightContext::setupForShadowNode(const SDisplayListCallbackInfo* info) {
  const CDisplayListNode& node = *info->node;
  setupForPoint(node.centre, node.radius, gPortalSet->findRoomForPoint(node.centre), *info->displayList, true);
}
