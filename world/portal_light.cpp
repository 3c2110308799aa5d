/*
 * Supplies the lighting pieces of the level. It reads one texel of a probe's ambient cube in a
 * direction, packs and clamps script light values, and reads texture, light and probe records from
 * the world file. findLightingProbeForPoint picks the nearest probe by room, and select binds a
 * probe's two cubes to texture stages, falling back to a black cube and the default environment
 * map.
 */
#include "world/portal_light.h"

#include <cmath>

uint32_t sampleAmbientCube(const uint32_t* texels, CVector d) {
  if (!texels) return 0;
  d.normalize();
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  int face;
  float u, v;
  // The axis with the largest magnitude picks the face (+x 0, -x 1, +y 2, -y 3, +z 4, -z 5). The
  // other two components, each in -1..1, become u and v.
  if (ax >= ay && ax >= az) {
    face = d.x >= 0.0f ? 0 : 1;
    u = d.x >= 0.0f ? -d.z : d.z;
    v = d.y;
  } else if (ay >= az) {
    face = d.y >= 0.0f ? 2 : 3;
    u = d.x;
    v = d.y >= 0.0f ? -d.z : d.z;
  } else {
    face = d.z >= 0.0f ? 4 : 5;
    u = d.z >= 0.0f ? d.x : -d.x;
    v = d.y;
  }
  // Maps -1..1 onto 4 columns or rows, and & 3 keeps the index in 0..3. d = (1,0,0) gives face 0,
  // u 0 and v 0, column 2 and row 2: texel 10.
  int column = int(4.0f * (0.5f + 0.5f * u)) & 3;
  int row = int(4.0f * (0.5f + 0.5f * v)) & 3;
  return texels[face * 16 + row * 4 + column];
}

uint32_t packLightColor(float r, float g, float b) {
  // (1, 0.5, -2) packs as 255, 127, 0, that is 0xFF7F00.
  auto channel = [](float c) { return uint32_t((c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c)) * 255.0f); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

float clampLightIntensity(float intensity) {
  return intensity < -4.0f ? -4.0f : (intensity > 4.0f ? 4.0f : intensity);
}

// ---------------------------------------------------------------- records

#include <cstring>

#include "core/str_list.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "core/block_reader.h"

using blockio::BlockReader;

textureStruct CLightingProbe::defaultEnvMap = [] {
  textureStruct t;
  t.setName("_default_env_cube.tga");
  return t;
}();

bool SStreamingTexture::loadBinary(CInStream& stream) {
  BlockReader r{stream};
  texture = textureStruct();
  texture.reserved = r.integer();
  r.integer();          // the writer's cache link
  texture.slot = -1;
  r.text(texture.name, kTextureNameSize);
  format.type = r.integer();
  format.width = r.integer();
  format.height = r.integer();
  format.transparency = r.integer();
  format.mipCount = r.integer();
  format.parameter = r.real();
  format.parameter2 = r.integer();
  return r.ok;
}

CPortalLight::CPortalLight() {
  setDefaults();
  std::memset(name, 0, sizeof name);
}

bool CPortalLight::loadBinary(CInStream& stream, String& error) {
  // Memory from a previous record is freed and the defaults restored first, so a reused light
  // carries nothing over.
  freeMemory();
  setDefaults();
  keptValues.clear();
  enabled = true;
  BlockReader r{stream};
  r.text(name, 32);
  position = r.vector();
  orientation.pitch = r.real();
  orientation.heading = r.real();
  orientation.bank = r.real();
  focalLength = r.real();
  lightType = ELightType(r.integer());
  color = r.word();
  innerFalloff = r.real();
  fallOff = r.real();
  lightSetFlag = r.integer();
  worldFlag = r.integer();
  lightActorFlag = r.integer();
  castActorShadows = r.integer();
  castSetShadows = r.integer();
  staticLightSwitch1 = r.integer();
  staticLightSwitch2 = r.integer();
  nearClip = r.real();
  size = r.vector();
  intensity = r.real();
  int32_t count = r.integer();
  if (!r.ok) {
    error = "Portal lights: block cut short";
    return false;
  }
  // The count is checked before any value is pushed, so a corrupt count fails without growing
  // keptValues.
  if (count < 0 || count > kMaxLightKeptValues) {
    error.printf("Portal lights: light '%s' keeps %d values, at most %d", name, count, kMaxLightKeptValues);
    return false;
  }
  for (int i = 0; i < count; ++i) keptValues.push_back(r.integer());
  char falloffName[kTextureNameSize], goboName[kTextureNameSize], extraName[kTextureNameSize];
  r.text(falloffName, kTextureNameSize);
  r.text(goboName, kTextureNameSize);
  r.text(extraName, kTextureNameSize);
  if (!r.ok) {
    error = "Portal lights: block cut short";
    return false;
  }
  setFalloffTexture(falloffName);
  setGoboTexture(goboName);
  if (extraName[0]) {
    extraTexture = new textureStruct;
    extraTexture->setName(extraName);
  }
  // The derived values are computed only after every field and texture has been set.
  precomputeStuff();
  return true;
}

bool CLightingProbe::loadBinary(CInStream& stream, String& error) {
  BlockReader r{stream};
  CVector p = r.vector();
  float angles[3] = {r.real(), r.real(), r.real()};
  CVector d = r.vector();
  // The cube records are read in place, but position, orientation and direction change only once
  // both have been read.
  if (!r.ok || !ambientCube.loadBinary(stream) || !environmentCube.loadBinary(stream)) {
    error = "Lighting probes: block cut short";
    return false;
  }
  position = p;
  orientation = CEulerAngles(angles[0], angles[1], angles[2]);
  direction = d;
  ambientCubeBlock = environmentCubeBlock = nullptr;
  return true;
}

bool CLightingProbe::cache(String& error, CStrList& warnings) {
  if (!ambientCube.isPresent()) return true;
  return CMini3D::cacheTextureHeader(&ambientCube.format, &ambientCube.texture, error, warnings);
}

void CLightingProbe::select(CLightingProbe* probe) {
  const ETextureStage ambientStage = ETextureStage(14), environmentStage = ETextureStage(2);
  if (probe && CMini3D::isTextureLoaded(&probe->ambientCube.texture) &&
      CMini3D::isTextureLoaded(&probe->environmentCube.texture)) {
    CMini3D::texture(&probe->ambientCube.texture, ambientStage);
    CMini3D::texture(&probe->environmentCube.texture, environmentStage);
    CMini3D::setTextureClamp(7, ambientStage);
    CMini3D::setTextureClamp(7, environmentStage);
    return;
  }
  CMini3D::selectBlackCubeTexture(ambientStage);
  CMini3D::texture(&defaultEnvMap, environmentStage);
}

uint32_t CLightingProbe::sampleAmbient(CVector d) const {
  // Reads the ambient cube's raw texels; a null pointer from Mini3D makes sampleAmbientCube return
  // 0.
  return sampleAmbientCube(
      static_cast<const uint32_t*>(CMini3D::getRawTextureMemory(const_cast<textureStruct*>(&ambientCube.texture))), d);
}

CLightingProbe* CPortalSet::findLightingProbeForPoint(const CVector& p, int room) const {
  // A negative room is looked up from p first; a point in no room finds no probe.
  if (room < 0) room = findRoomForPoint(p);
  if (room < 0 || room >= roomCount) return nullptr;
  float best = 1e30f;
  int bestIndex = -1;
  auto search = [&](const CRoom* r) {
    for (const SLightingProbePosAndIndex& e : r->probePositions) {
      const CVector d = e.position - p;
      const float distance = d * d;
      if (distance < best) {
        best = distance;
        bestIndex = e.index;
      }
    }
  };
  const CRoom* home = rooms[room];
  // Each wider search runs only when the narrower one found nothing: the home room, then its
  // adjacent rooms, then every room whose streamed geometry is loaded. Distances are compared
  // squared.
  search(home);
  if (bestIndex < 0)
    for (int i = 0; i < home->adjacentCount; ++i)
      if (home->adjacent[i] >= 0 && home->adjacent[i] < roomCount) search(rooms[home->adjacent[i]]);
  if (bestIndex < 0)
    for (int i = 0; i < roomCount; ++i)
      if (rooms[i]->isStreamingGeometryLoaded()) search(rooms[i]);
  // The loader lists a probe that lacks either cube at (99999.9, 99999.9, 99999.9). It loses to
  // any nearer probe but can still be chosen when it is the only candidate.
  if (bestIndex < 0 || bestIndex >= int(probeList.size())) return nullptr;
  return const_cast<CLightingProbe*>(&probeList[size_t(bestIndex)]);
}
