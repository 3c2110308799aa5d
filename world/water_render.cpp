// Drawing the global water: the reflection textures, the patch grid, the
// still ring and the planes over the sky box.
//
// The surface is lit by one white light along the moon's direction over a
// black ambient, coloured in the level's water colour with an alpha of the
// Fresnel reflectance at the view angle, and textured with the blurred sky
// reflection: each vertex's texture coordinate is where the camera would see
// its reflected view ray mirrored back into the plane, which is where the
// mirrored view put that bit of sky.

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "world/skybox.h"
#include "render/visibility.h"
#include "world/water.h"

// Read by render, renderReflection and renderOverSkyBox.
bool gRenderGlobalWater = true;

namespace {

// 16 samples x 2.5 feet = 40 feet per patch side.
constexpr float kPatchFeet = CWater::kPatchSamples * CWater::kSampleSpacing;   // 40
constexpr uint32_t kGreyReflection = 0xFF7F7F7Fu;
constexpr uint32_t kBlurPassColour = 0xFF151515u;   // grey 21
// The blurred texture is one opaque copy of the reflection plus eight added copies, each weighted
// 21/255.
constexpr int kBlurPasses = 8;
constexpr float kBlurStepPixels = 7.0f;
// The single horizontal distance at which the still ring's Fresnel alpha is taken.
constexpr float kStillRingViewDistance = 640.0f;

// The render states the water changes, as they were before it.
class CSaveWaterStates {
public:
  // Captures the states in its constructor and puts them back in its destructor. render,
  // renderReflection and renderOverSkyBox each hold one for their whole call.
  CSaveWaterStates()
      : m_polyFlag(CMini3D::polyFlag), m_fogFlag(CMini3D::fogFlag), m_blendFlag(CMini3D::blendFlag),
        m_srcBlend(CMini3D::srcBlend), m_destBlend(CMini3D::destBlendFlag), m_cullMode(CMini3D::cullMode),
        m_lighting(CMini3D::useLighting), m_mtb(CMini3D::getMultiTextureBlend()),
        m_colour(CMini3D::constantColorARGB), m_origin(CMini3D::getOrigin()) {
    CMini3D::getAmbientLight(&m_ambient[0], &m_ambient[1], &m_ambient[2]);
    // All eight lights are saved because moonLighting overwrites every one of them.
    for (int i = 0; i < 8; ++i) {
      m_lightDir[i] = CMini3D::iLightDir[i];
      CMini3D::getLightColor(&m_lightColour[i][0], &m_lightColour[i][1], &m_lightColour[i][2], i);
    }
  }
  ~CSaveWaterStates() {
    CMini3D::polyFlag = m_polyFlag;
    CMini3D::fogFlag = m_fogFlag;
    CMini3D::blendFlag = m_blendFlag;
    CMini3D::setSrcBlend(ESourceBlend(m_srcBlend));
    CMini3D::setDestBlend(m_destBlend);
    CMini3D::setCullMode(m_cullMode);
    CMini3D::setLightEnable(m_lighting);
    CMini3D::setMultiTextureBlend(m_mtb);
    CMini3D::setTextureClamp(0, eTextureStage0);
    CMini3D::setARGB(m_colour);
    CMini3D::setAmbientLight(m_ambient[0], m_ambient[1], m_ambient[2]);
    for (int i = 0; i < 8; ++i) {
      CMini3D::setLightVector(m_lightDir[i], i);
      CMini3D::setLightColor(m_lightColour[i][0], m_lightColour[i][1], m_lightColour[i][2], i);
    }
    CMini3D::setOrigin(m_origin);
  }
  // Copying is disabled so the captured states are restored only once.
  CSaveWaterStates(const CSaveWaterStates&) = delete;
  CSaveWaterStates& operator=(const CSaveWaterStates&) = delete;

private:
  int32_t m_polyFlag, m_fogFlag, m_blendFlag, m_srcBlend, m_destBlend, m_cullMode, m_lighting, m_mtb;
  uint32_t m_colour;
  CVector m_origin;
  float m_ambient[3] = {};
  CVector m_lightDir[8];
  float m_lightColour[8][3] = {};
};

// The camera's position and axes (columns of the view orientation).
struct SWaterCamera {
  CVector position, right, up, forward;
  float zoomX, zoomY;
  // Captures the view current at construction; columns vm1..vm9 of the orientation give the right,
  // up and forward axes.
  SWaterCamera()
      : position(CMini3D::vx, CMini3D::vy, CMini3D::vz), right(CMini3D::vm1, CMini3D::vm4, CMini3D::vm7),
        up(CMini3D::vm2, CMini3D::vm5, CMini3D::vm8), forward(CMini3D::vm3, CMini3D::vm6, CMini3D::vm9),
        zoomX(CMini3D::zoomX), zoomY(CMini3D::zoomY) {}

  // Where the camera sees the world direction `d` mirrored in a horizontal
  // plane, as 0..1 across the window (the mirrored view's render texture
  // covers the same field).
  void reflectionUV(const CVector& d, float& u, float& v) const {
    // Mirrors the direction in a horizontal plane by negating y.
    const CVector m(d.x, -d.y, d.z);
    // Depth along forward is held at no less than 0.001, so directions beside or behind the camera
    // neither divide by zero nor flip sign.
    const float z = std::max(m * forward, 1e-3f);
    // A perspective projection. A direction straight along forward gives u = v = 0.5, and one with
    // (m * right) / z = 1 / zoomX gives u = 1. v is subtracted because screen rows grow downwards.
    u = 0.5f + 0.5f * zoomX * (m * right) / z;
    v = 0.5f - 0.5f * zoomY * (m * up) / z;
  }
};

bool renderTexturesReady() {
  // Both reflection textures, 0 and 1, must exist, so at least two are needed.
  return gSpecialTextures.renderTextureCount > kWaterReflectionBlurTexture;
}

uint32_t waterColourWithAlpha(float alpha) {
  const int32_t* c = gPortalSet->waterColor;
  auto byte = [](int32_t x) { return uint32_t(std::clamp(x, 0, 255)); };
  // Alpha is clamped and then truncated. For example, a reflectance of 0.0204 becomes 5.
  const uint32_t a = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
  return a << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// alpha is placed in the top byte unchanged; callers pass 0..255.
uint32_t fogColour(uint32_t alpha) {
  const int32_t* c = gPortalSet->fogColor;
  auto byte = [](int32_t x) { return uint32_t(std::clamp(x, 0, 255)); };
  return alpha << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// A screen rectangle in pixels of the current window, textured 0..1 (the
// caller has bound the texture and set blending).
void screenQuad(float x1, float y1, float x2, float y2, uint32_t argb) {
  SD3DTLVertex v[4] = {{x1, y1, 1, 1, argb, 0, 0, 0}, {x2, y1, 1, 1, argb, 0, 1, 0},
                       {x2, y2, 1, 1, argb, 0, 1, 1}, {x1, y2, 1, 1, argb, 0, 0, 1}};
  static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
  CMini3D::polyList(v, 4, kQuad, 2);
}

// The moon as the one white light over a black ambient.
void moonLighting() {
  // Light 0 carries the moon in white. Lights 1..7 are zeroed below so they add nothing, and the
  // saved states restore them later.
  CMini3D::setLightEnable(1);
  CMini3D::setAmbientLight(0, 0, 0);
  CMini3D::setLightVector(gPortalSet->moonDirection, 0);
  CMini3D::setLightColor(1, 1, 1, 0);
  for (int i = 1; i < 8; ++i) {
    CMini3D::setLightVector(CVector(0, 0, 0), i);
    CMini3D::setLightColor(0, 0, 0, i);
  }
}

// The reflection (or the white texture when the special render textures are
// not there) on stage 0, clamped, drawn as it is times the lit colour.
void bindReflection() {
  // The white texture leaves only the lit vertex colour when there are no reflection textures.
  if (renderTexturesReady()) CMini3D::selectRenderTexture(kWaterReflectionBlurTexture, eTextureStage0);
  else CMini3D::selectWhiteTexture(eTextureStage0);
  CMini3D::setTextureClamp(3, eTextureStage0);
  CMini3D::setMultiTextureBlend(0);
}

void surfaceStates() {
  // The defaults come first, so the settings below override them.
  CMini3D::setDefaultMaterialStates();
  moonLighting();
  CMini3D::fogFlag = 1;
  CMini3D::blendFlag = 1;
  CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
  CMini3D::setDestBlend(0);
  // The surface is seen from above and from below.
  CMini3D::setCullMode(2);
  CMini3D::polyFlag = 0xC0;
  // Patch vertices are in world feet, so the origin is zero.
  CMini3D::setOrigin(CVector(0, 0, 0));
  // The vertices carry the colour; the material colour stays white.
  CMini3D::setARGB(0xFFFFFFFFu);
  bindReflection();
}

}  // namespace

float CWater::fresnelReflectance(float cosIncidence) {
  // fabs makes rays from below behave like rays from above, and the clamp keeps rounding from
  // going past 1.
  const float c = std::clamp(std::fabs(cosIncidence), 0.0f, 1.0f);
  // The unpolarised Fresnel equations written with g = sqrt(n^2 - 1 + c^2). At 60 degrees (c =
  // 0.5), g = 1.013, a = 0.339 and b = -0.194, giving 0.5 x 0.115 x 1.038, about 0.06.
  const float g = std::sqrt(kWaterRefractiveIndexSquared - 1.0f + c * c);
  const float a = (g - c) / (g + c);
  const float b = (c * (g + c) - 1.0f) / (c * (g - c) + 1.0f);
  return 0.5f * a * a * (1.0f + b * b);
}

void setMirrorView(const CVector& cameraPosition, const CMatrix& cameraOrientation, float planeHeight) {
  CMatrix mirrored = cameraOrientation;
  // Negates the y component of each axis column.
  for (int column = 0; column < 3; ++column) mirrored.m[1][column] = -mirrored.m[1][column];
  // Mirrors the height in the plane. For example, a camera at y = 50 over a plane at 10 goes to
  // -30.
  CMini3D::setViewPosition(CVector(cameraPosition.x, 2.0f * planeHeight - cameraPosition.y, cameraPosition.z));
  CMini3D::setViewOrientation(mirrored);
}

void CWater::setupFakeReflectionRenderTexture(CDisplayListScene* scene) {
  // Skips without the special textures, and inside another render-to-texture pass.
  if (!renderTexturesReady() || CMini3D::renderToTextureFlag) return;
  const CSaveMini3DCamera savedCamera;
  float wx1, wy1, wx2, wy2;
  // The window is kept because both passes set it to their texture's size; it is restored at the
  // end.
  CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
  const CVector camera(CMini3D::vx, CMini3D::vy, CMini3D::vz);

  int skyLayer = -1;
  // The sky is only mirrored with the camera at or above the water. The first visible room that
  // sees sky chooses the layer.
  if (scene && camera.y >= height && gSkyBox && !gSkyBox->isEmpty()) {
    const CPortalVisibility& vis = scene->visibility;
    for (int i = 0; i < vis.visibleRoomCount && i < kMaxRooms && skyLayer < 0; ++i) {
      const CRoom* room = gPortalSet->getRoom(vis.visibleRooms[i]);
      if (room && room->skyVisible) skyLayer = room->skyLayerSelection;
    }
  }

  const float w0 = float(gSpecialTextures.renderTextureSize[kWaterReflectionTexture][0]);
  const float h0 = float(gSpecialTextures.renderTextureSize[kWaterReflectionTexture][1]);
  CMini3D::setDefaultMaterialStates();
  CMini3D::setLightEnable(0);
  CMini3D::fogFlag = 0;
  CMini3D::blendFlag = 0;
  CMini3D::polyFlag = 0;
  CMini3D::setMultiTextureBlend(0);
  CMini3D::beginRenderToTexture(kWaterReflectionTexture, 0);
  CMini3D::setWindow(0, 0, w0, h0);
  if (skyLayer >= 0) {
    CMatrix orientation;
    CMini3D::getViewOrientation(orientation);
    setMirrorView(camera, orientation, height);
    // Cleared to black first, so whatever the sky box leaves uncovered is black.
    CMini3D::setARGB(0xFF000000u);
    CMini3D::boxFill(0, 0, int(w0) - 1, int(h0) - 1);
    CMini3D::setARGB(0xFFFFFFFFu);
    // The mirrored view has the other handedness, so the cull mode is inverted for the draw and
    // then set back.
    g_bInvertCullMode = !g_bInvertCullMode;
    gSkyBox->draw(skyLayer);
    g_bInvertCullMode = !g_bInvertCullMode;
  } else {
    // Without a visible sky, the reflection is flat grey.
    CMini3D::setARGB(kGreyReflection);
    CMini3D::boxFill(0, 0, int(w0) - 1, int(h0) - 1);
  }
  CMini3D::endRenderToTexture();

  // Smear the reflection downwards as ripples would.
  const float w1 = float(gSpecialTextures.renderTextureSize[kWaterReflectionBlurTexture][0]);
  const float h1 = float(gSpecialTextures.renderTextureSize[kWaterReflectionBlurTexture][1]);
  CMini3D::beginRenderToTexture(kWaterReflectionBlurTexture, 0);
  CMini3D::setWindow(0, 0, w1, h1);
  CMini3D::setDefaultMaterialStates();
  CMini3D::setLightEnable(0);
  CMini3D::fogFlag = 0;
  CMini3D::polyFlag = 0;
  CMini3D::setMultiTextureBlend(0);
  CMini3D::selectRenderTexture(kWaterReflectionTexture, eTextureStage0);
  CMini3D::setTextureClamp(3, eTextureStage0);
  // The quads' own colours weigh the passes; the material colour stays white.
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::blendFlag = 0;
  // The base copy is drawn opaque, with blending off, before the added passes.
  screenQuad(0, 0, w1, h1, 0xFFFFFFFFu);
  CMini3D::blendFlag = 1;
  CMini3D::setSrcBlend(eSrcBlend_One);
  CMini3D::setDestBlend(1);
  for (int i = 0; i < kBlurPasses; ++i) {
    // Offsets are 0, 7, ..., 49 pixels, so each copy lands lower and bright sky smears downwards.
    const float dy = kBlurStepPixels * float(i);
    screenQuad(0, dy, w1, h1 + dy, kBlurPassColour);
  }
  CMini3D::endRenderToTexture();
  CMini3D::setWindow(wx1, wy1, wx2, wy2);
}

namespace {

bool waterDrawsNow(const CWater& water) {
  // The single test that renderReflection and render share.
  if (!gRenderGlobalWater || !water.isEnabled() || !gPortalSet) return false;
  return !(CMini3D::renderToTextureFlag || CMini3D::inCubeMapRender || CMini3D::inShadowMapRender ||
           CMini3D::inShadowCubeRender);
}

}  // namespace

void CWater::renderReflection(CDisplayListScene* scene) {
  // Cleared first, so an early return leaves render to draw its own reflection.
  reflectionDrawn = false;
  if (!waterDrawsNow(*this)) return;
  const CSaveWaterStates saved;
  setupFakeReflectionRenderTexture(scene);
  reflectionDrawn = true;
}

void CWater::render(CDisplayList& list, CDisplayListScene* scene) {
  renderPassFlag = false;
  // Taken and cleared, so one early reflection serves only one render.
  const bool reflectionReady = reflectionDrawn;
  reflectionDrawn = false;
  if (!waterDrawsNow(*this)) return;
  const CSaveWaterStates saved;
  if (!reflectionReady) setupFakeReflectionRenderTexture(scene);

  const CVector camera(CMini3D::vx, CMini3D::vy, CMini3D::vz);
  // Stored for renderWaterWii's normal radius and renderStillWater's ring corner.
  cameraSample[0] = int32_t(std::floor(camera.x / kSampleSpacing));
  cameraSample[1] = int32_t(std::floor(camera.z / kSampleSpacing));
  // Reused every frame; layoutPatches writes every entry before use.
  static uint8_t levels[kPatchGrid * kPatchGrid], stitching[kPatchGrid * kPatchGrid];
  layoutPatches(camera, patchOrigin, levels, stitching);
  // Set after the reflection passes, which change the same states.
  surfaceStates();
  renderWaterWii(levels, stitching);
  renderStillWater();
}

void CWater::renderWaterWii(const uint8_t levels[kPatchGrid * kPatchGrid],
                            const uint8_t stitching[kPatchGrid * kPatchGrid]) {
  const SWaterCamera cam;
  const int firstU = patchOrigin[0] * kPatchSamples, firstV = patchOrigin[1] * kPatchSamples;
  // The samples on the grid's first and last rows and columns; vertices on these lines stay flat.
  const int lastU = firstU + kPatchGrid * kPatchSamples, lastV = firstV + kPatchGrid * kPatchSamples;
  static std::vector<SVertexBasis> vertices;
  // Sized for the finest level: 17 x 17 = 289 vertices.
  vertices.resize(size_t((kPatchSamples + 1) * (kPatchSamples + 1)));

  for (int pj = 0; pj < kPatchGrid; ++pj)
    for (int pi = 0; pi < kPatchGrid; ++pi) {
      const int u0 = firstU + pi * kPatchSamples, v0 = firstV + pj * kPatchSamples;
      const float x0 = float(u0) * kSampleSpacing, z0 = float(v0) * kSampleSpacing;
      uint8_t code = 0xFF;
      // The four corners are tested at the flat water height. A bit still set after ANDing their
      // codes skips the patch.
      for (int k = 0; k < 4; ++k) {
        const float corner[3] = {x0 + (k & 1 ? kPatchFeet : 0.0f), height, z0 + (k & 2 ? kPatchFeet : 0.0f)};
        code &= CMini3D::returnCode(corner);
      }
      if (code) continue;

      const int level = levels[pj * kPatchGrid + pi];
      const SWaterPatch& patch = pat[level][stitching[pj * kPatchGrid + pi]];
      if (patch.triangleCount <= 0) continue;
      // For example, level 2 has 4 cells, 5 vertices per side and a step of 4 samples, which is 10
      // feet.
      const int cells = 1 << level, side = cells + 1, step = kPatchSamples / cells;
      for (int b = 0; b < side; ++b)
        for (int a = 0; a < side; ++a) {
          const int u = u0 + a * step, v = v0 + b * step;
          SVertexBasis& out = vertices[size_t(b * side + a)];
          out = SVertexBasis{};
          CVector normal(0, 1, 0);
          float y = height;
          // The grid's outer edge stays flat to meet the still ring.
          if (u != firstU && u != lastU && v != firstV && v != lastV) {
            y = height + pcMult * float(sample(u, v));
            const float du = float(u - cameraSample[0]), dv = float(v - cameraSample[1]);
            // Wavy normals only within 256 samples (640 feet) of the camera. At 128 samples away
            // r2 = 0.25, and the slope weight falls to 0.75 x pcMult.
            const float r2 = (du * du + dv * dv) / float(kWaterNormalSamples * kWaterNormalSamples);
            if (r2 < 1.0f) {
              const float w = (1.0f - r2) * pcMult;
              // Central differences of the neighbouring samples, with 5 as the upward part, before
              // normalizing.
              normal = CVector(w * float(sample(u - 1, v) - sample(u + 1, v)), 5.0f,
                               w * float(sample(u, v - 1) - sample(u, v + 1)));
              normal.normalize();
            }
          }
          const CVector p(float(u) * kSampleSpacing, y, float(v) * kSampleSpacing);
          CVector d = p - cam.position;
          const float length = d.length();
          // A vertex at the camera falls back to the forward axis.
          d = length > 0.0f ? d * (1.0f / length) : cam.forward;
          const float cosine = d * normal;
          // Reflects the view ray in the normal. reflectionUV mirrors it back to find the sky's
          // place in the texture.
          const CVector reflected = d - normal * (2.0f * cosine);
          out.x = p.x;
          out.y = p.y;
          out.z = p.z;
          out.nx = normal.x;
          out.ny = normal.y;
          out.nz = normal.z;
          cam.reflectionUV(reflected, out.u, out.v);
          out.color = waterColourWithAlpha(fresnelReflectance(cosine));
        }
      // The indices refer to this level's side x side grid just filled in.
      CMini3D::polyList(vertices.data(), side * side, patch.indices.data(), patch.triangleCount);
      renderPassFlag = true;
    }
}

void CWater::renderStillWater() {
  // Does nothing until setupGeometry has filled the ring.
  if (stillTriangleCount <= 0 || stillVertices.size() < size_t(stillVertexCount)) return;
  const SWaterCamera cam;
  const float d = std::clamp(height - cam.position.y, -kWaterOverSkyClamp, kWaterOverSkyClamp);
  // Moves the ring from its stored height to the water height plus d. For example, a camera 100
  // feet above the water clamps d to -20, so the ring sits 20 feet below the water height.
  const float lift = height - kStillRingHeight + d;
  auto patchOf = [](int s) { return s >= 0 ? s / kPatchSamples : -((-s + kPatchSamples - 1) / kPatchSamples); };
  // Anchored at the camera's patch corner, with the same floor division layoutPatches uses, so the
  // ring's hole meets the patch grid.
  const float cornerX = float(patchOf(cameraSample[0])) * kPatchFeet;
  const float cornerZ = float(patchOf(cameraSample[1])) * kPatchFeet;

  static std::vector<SVertex> vertices;
  vertices.resize(size_t(stillVertexCount));
  for (int i = 0; i < stillVertexCount; ++i) {
    const SWaterVertex& in = stillVertices[size_t(i)];
    SVertex& out = vertices[size_t(i)];
    out.x = in.position.x + cornerX;
    out.y = in.position.y + lift;
    out.z = in.position.z + cornerZ;
    out.nx = in.normal.x;
    out.ny = in.normal.y;
    out.nz = in.normal.z;
    CVector dir = CVector(out.x, out.y, out.z) - cam.position;
    const float length = dir.length();
    dir = length > 0.0f ? dir * (1.0f / length) : cam.forward;
    // A flat mirror: the reflected ray mirrored back is the view ray.
    cam.reflectionUV(CVector(dir.x, -dir.y, dir.z), out.u, out.v);
  }
  const float above = std::fabs(cam.position.y - height);
  // One cosine for the whole ring, taken 640 feet out. A camera 640 feet above the water gives 640
  // / 905, about 0.707.
  const float cosine = above / std::sqrt(kStillRingViewDistance * kStillRingViewDistance + above * above);
  // The ring's one colour is set as the material colour.
  CMini3D::setARGB(waterColourWithAlpha(fresnelReflectance(cosine)));
  CMini3D::setOrigin(CVector(0, 0, 0));
  CMini3D::polyList(vertices.data(), stillVertexCount, stillIndices.data(), stillTriangleCount);
}

void CWater::renderPlane(uint32_t argb, float heightOffset, float textureScale) {
  const float cx = CMini3D::vx, cz = CMini3D::vz, y = height + heightOffset;
  SD3DLVertex v[4];
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    // The square follows the camera's x and z. Texture coordinates come from world feet, so the
    // pattern stays put as the square moves.
    const float x = cx + corners[k][0] * kWaterPlaneHalfSize, z = cz + corners[k][1] * kWaterPlaneHalfSize;
    v[k] = SD3DLVertex{x, y, z, 0, argb, 0, x * textureScale, z * textureScale};
  }
  // Both windings: the plane is seen from above and from below.
  static const uint16_t kPlane[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  CMini3D::setOrigin(CVector(0, 0, 0));
  CMini3D::polyList(v, 4, kPlane, 4);
}

void CWater::renderOverSkyBox() {
  // Unlike render, this needs no loaded table.
  if (!gRenderGlobalWater || !gPortalSet) return;
  const CSaveWaterStates saved;
  const SWaterCamera cam;
  // The planes sit at half the clamped offset. For example, a camera 30 feet below the water gives
  // d = 20, putting the plane 10 feet above the water.
  const float d = std::clamp(height - cam.position.y, -kWaterOverSkyClamp, kWaterOverSkyClamp);
  CMini3D::setDefaultMaterialStates();
  CMini3D::selectWhiteTexture(eTextureStage0);
  CMini3D::setMultiTextureBlend(0);
  CMini3D::setLightEnable(0);
  CMini3D::fogFlag = 0;
  CMini3D::polyFlag = 0;
  CMini3D::setCullMode(2);
  if (cam.position.y <= height) {
    const float opacity = std::clamp(gPortalSet->waterOpacity, 0.0f, 1.0f);
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
    CMini3D::setDestBlend(0);
    // An underwater plane whose alpha is the level's water opacity; its colour bytes are zero.
    renderPlane(uint32_t(opacity * 255.0f) << 24, 0.5f * d, 1.0f);

    // A wall of fog across the view closes the underwater view.
    float depth = gPortalSet->fogEnd;
    // A fog end beyond the far clip is pulled in to the far clip, capped at 1024 feet.
    if (depth > CMini3D::farClip) depth = std::min(CMini3D::farClip, 1024.0f);
    // Half sizes that fill the view at that depth, with 1% to spare.
    const float halfX = 1.01f * depth / std::max(cam.zoomX, 1e-3f), halfY = 1.01f * depth / std::max(cam.zoomY, 1e-3f);
    const CVector centre = cam.position + cam.forward * depth;
    const uint32_t fog = fogColour(0xFF);
    SD3DLVertex v[4];
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
      const CVector p = centre + cam.right * (corners[k][0] * halfX) + cam.up * (corners[k][1] * halfY);
      v[k] = SD3DLVertex{p.x, p.y, p.z, 0, fog, 0, 0, 0};
    }
    static const uint16_t kWall[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    CMini3D::blendFlag = 0;
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::polyList(v, 4, kWall, 4);
    CMini3D::clear(0x2);
  } else {
    CMini3D::blendFlag = 0;
    // With the camera above the water, an opaque fog-coloured plane up to 10 feet below the
    // surface covers the sky below the horizon.
    renderPlane(fogColour(0xFF), 0.5f * d, 1.0f);
  }
}
