/*
 * Keeps the render API's fixed-function state in globals and turns it into GX commands for each
 * draw. The APIDLL setters mostly only store clamped values; the alpha test, culling and clipping
 * go to GX at once. setRenderStates, run per draw, combines those values with the per-stage
 * textures in textureStageMapID and desiredTexture and sends blending, fog, depth, texture loads,
 * coordinate generators, the TEV combiner programme, lights, lighting channels, colours and
 * matrices in that order. gLast remembers what was sent so unchanged groups are skipped;
 * resetRenderStateOps, invalidateRenderStateTracking and forceStateChanges make the next call send
 * everything.
 */
#include "platform/render_state_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "host/gx/mtx.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_textures.h"
#include "render/mini3d.h"

// Both start grey (128); setRenderStates adds ambient and self-illumination per channel and caps
// at 255, so the defaults together give 255.
GXColor ambientLightColor = {128, 128, 128, 255};
GXColor selfIlluminationColor = {128, 128, 128, 255};
GXColor constantColor = {255, 255, 255, 255};
// Per-light colour, each 0..1 after clampUnit; setupLights scales it by the light vector's length
// when it builds the byte colour.
float lightR[8], lightG[8], lightB[8];
// Bit i set means light i's GX light object is rebuilt at the next directional set-up; all bits
// start set, so each active light is loaded on the first draw.
uint32_t directionalLightsChanged = 0xFFFFFFFFu;
// Feeds the attenuation coefficients of the directional lights; a change sets only bits 0 to 3 of
// directionalLightsChanged.
float specularShininess = 128.0f;
// A radius above 0 decides whether gobo and mode-3 draws use the omni light's channel, and gives
// the mode-3 omni light its distance attenuation.
float omniRadius = 0.0f;
// Omni colour as 0..255 floats, already halved when omniLightScaleFactor is 1.
float omniLightColorR = 0.0f, omniLightColorG = 0.0f, omniLightColorB = 0.0f;
// 1 when setOmniLight halved the colour; the combiner then scales the lit omni term by 2 to
// restore it.
int omniLightScaleFactor = 0;
bool enableLighting = true;
bool enableFog = true;
GXColor fogColor = {0, 0, 0, 255};
// Linear fog range in eye distance; setFog stretches fogMax by 1 / maximumDensity.
float fogMin = 0.0f, fogMax = 8192.0f;
// Consumed by setRenderStates only on a draw with fog flag 0x08 or under force, so it can stay
// raised across unfogged draws.
bool fogModeChanged = true;
int srcBlend = GX_BL_SRCALPHA;
int destBlend = GX_BL_INVSRCALPHA;
int blendMode = GX_BM_BLEND;
int zCompare = GX_LEQUAL;
// alphaCompare mirrors the reference; gLastAlphaRef of 1 or more turns the alpha test on and also
// makes every taken texture reload on each draw.
int alphaCompare = 0;
int gLastAlphaRef = 0;
int gLastAlphaCompareFunc = GX_GREATER;
// Raised when a stage's wrap mode changes; the next setRenderStates reloads every taken texture
// with the new wrap and lowers it.
bool clampModeChanged = true;
int multiTextureBlendMode = 0;
// Index 0 is the view transform from setTransform with its normal matrix; index 1 is loaded into
// the PNMTX1 slot on every draw.
Mtx posMatrix[2];
Mtx nrmMatrix[2];
// Makes the next setRenderStates send every group, reload every taken texture and rebuild every
// active light; lowered at that call's end.
bool forceStateChanges = false;

// One record per GX texture-coordinate generator of the current programme, in generator order;
// buildTexGens refills them whenever the programme is rebuilt.
STexCoordGenInfo texCoordGenInfo[kMaxTexCoordGens];
int texCoordGenCount = 0;
// Per texture stage, the generator it reads (0xFF for none); entries from kStageTexCoordBump0 hold
// the emboss bump generators.
uint8_t stageTexCoord[42];
// Texmap each stage used on the previous draw (0xFF for none); any difference marks the stages
// changed and rebuilds the programme.
uint8_t lastStageTexmap[40];
// Last light vectors seen per light, compared bytewise to detect a moved light, and the byte
// colours last loaded.
float directionalLightVector[8][3];
GXColor directionalLightColor[8];
// Copies of the fall-off and planar-reflection texture matrices as last loaded.
float falloffTexMat2x4[2][4];
float planarTexMat3x4[3][4];

namespace {

// ---- Small helpers ---------------------------------------------------------------------------
float clampUnit(float v) {
  if (!(v > 0.0f)) return 0.0f;  // NaN too
  return v > 1.0f ? 1.0f : v;
}
// Truncates after clamping: 0.5 gives 127, 1.5 gives 255, -0.2 gives 0.
uint8_t unitToByte(float v) { return static_cast<uint8_t>(clampUnit(v) * 255.0f); }
bool sameColor(const GXColor& a, const GXColor& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Applies the alpha test with gLastAlphaRef and gLastAlphaCompareFunc.
void applyAlphaTest() {
  // A reference of 1 or more enables the compare, masked to a byte (300 becomes 44), and moves the
  // depth test after texturing so pixels rejected by alpha leave depth untouched; otherwise every
  // pixel passes and depth is tested early.
  if (gLastAlphaRef >= 1) {
    GXSetAlphaCompare(GXCompare(gLastAlphaCompareFunc), uint8_t(gLastAlphaRef & 0xFF), GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(false);
  } else {
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(true);
  }
}

// ---- Change tracking of setRenderStates ------------------------------------------------------
struct STracking {
  // Copy of the inputs setRenderStates last sent; each group of GX calls is skipped while its
  // inputs match this copy.
  bool known = false;  // false: every value below is unknown (send everything)
  int flags = 0, srcBlend = 0, destBlend = 0, blendMode = 0, zCompare = 0;
  bool prelit = false;
  int mtb = 0;
  bool enableLighting = false;
  int type = 0;
  uint32_t vf = 0;
  bool useVertexAlpha = false;
  bool vertexMaterial = false;
  int omniScale = 0;
  uint32_t lightMask = 0;
  bool specular = false, detail = false;
  bool ambientKnown = false, materialKnown = false;
  GXColor ambient{}, material{};
};
// Reset to a default record by resetRenderStateOps and invalidateRenderStateTracking.
STracking gLast;

}  // namespace

// Returns every value in this file to its start-up value and empties the generator and stage
// tables (0xFF meaning none).
void resetRenderStateOps() {
  ambientLightColor = selfIlluminationColor = {128, 128, 128, 255};
  constantColor = {255, 255, 255, 255};
  for (int i = 0; i < 8; ++i) {
    lightR[i] = lightG[i] = lightB[i] = 0.0f;
    directionalLightVector[i][0] = directionalLightVector[i][1] = directionalLightVector[i][2] = 0.0f;
    directionalLightColor[i] = {0, 0, 0, 0};
  }
  directionalLightsChanged = 0xFFFFFFFFu;
  specularShininess = 128.0f;
  omniRadius = omniLightColorR = omniLightColorG = omniLightColorB = 0.0f;
  omniLightScaleFactor = 0;
  enableLighting = enableFog = true;
  fogColor = {0, 0, 0, 255};
  fogMin = 0.0f;
  fogMax = 8192.0f;
  fogModeChanged = true;
  srcBlend = GX_BL_SRCALPHA;
  destBlend = GX_BL_INVSRCALPHA;
  blendMode = GX_BM_BLEND;
  zCompare = GX_LEQUAL;
  alphaCompare = gLastAlphaRef = 0;
  gLastAlphaCompareFunc = GX_GREATER;
  clampModeChanged = true;
  multiTextureBlendMode = 0;
  for (int i = 0; i < 2; ++i) {
    PSMTXIdentity(posMatrix[i]);
    PSMTXIdentity(nrmMatrix[i]);
  }
  forceStateChanges = false;
  texCoordGenCount = 0;
  std::memset(texCoordGenInfo, 0, sizeof texCoordGenInfo);
  std::memset(stageTexCoord, 0xFF, sizeof stageTexCoord);
  std::memset(lastStageTexmap, 0xFF, sizeof lastStageTexmap);
  std::memset(falloffTexMat2x4, 0, sizeof falloffTexMat2x4);
  std::memset(planarTexMat3x4, 0, sizeof planarTexMat3x4);
  // A material's sliding texture leaves its transform loaded; a fresh state
  // draws its textures unmoved.
  APIDLLsetTextureTransform(nullptr, -1);
  // A default record has known false, so the next setRenderStates sends every group even though
  // forceStateChanges was just lowered.
  gLast = STracking{};
}

// ---- Colours ------------------------------------------------------------------------------
int APIDLLsetAmbientLightColor(float r, float g, float b) {
  // Each component is clamped to 0..1 and truncated to a byte while alpha keeps its value;
  // setSelfIlluminationColor works the same way.
  ambientLightColor.r = unitToByte(r);
  ambientLightColor.g = unitToByte(g);
  ambientLightColor.b = unitToByte(b);
  return 1;
}

int APIDLLsetSelfIlluminationColor(float r, float g, float b) {
  selfIlluminationColor.r = unitToByte(r);
  selfIlluminationColor.g = unitToByte(g);
  selfIlluminationColor.b = unitToByte(b);
  return 1;
}

int APIDLLsetConstantColor(float a, float r, float g, float b) {
  // Alpha comes first among the arguments but last in the colour; the result becomes the material
  // colour and K0 at the next setRenderStates.
  constantColor = {unitToByte(r), unitToByte(g), unitToByte(b), unitToByte(a)};
  return 1;
}

int APIDLLsetOpacity(float opacity) {
  // Replaces only the constant colour's alpha; with subtract blending setRenderStates also scales
  // the material's RGB by it.
  constantColor.a = unitToByte(opacity);
  return 1;
}

// ---- Lights -------------------------------------------------------------------------------
int APIDLLsetLightColor(int index, float r, float g, float b) {
  if (index < 0 || index >= 8) return 0;  // a negative index is refused like one of 8 or more
  lightR[index] = clampUnit(r);
  lightG[index] = clampUnit(g);
  lightB[index] = clampUnit(b);
  // Marks the light so its GX object is rebuilt with the new colour even if its vector is
  // unchanged.
  directionalLightsChanged |= 1u << index;
  return 1;
}

int APIDLLsetMaxSpecularPower(float power) {
  // Only a real change marks lights, and only lights 0 to 3; lights 4 to 7 pick up the new
  // shininess the next time something else marks them.
  if (power != specularShininess) {
    specularShininess = power;
    directionalLightsChanged |= 0xFu;
  }
  return 1;
}

int APIDLLsetOmniLight(float radius, float r, float g, float b) {
  // Any component above 1 halves all three and sets the factor the combiner doubles back with:
  // (1.6, 0.8, 0.4) stores 204, 102 and 51 with factor 1. A component above 2 still clips at 255.
  if (r > 1.0f || g > 1.0f || b > 1.0f) {
    r *= 0.5f;
    g *= 0.5f;
    b *= 0.5f;
    omniLightScaleFactor = 1;
  } else {
    omniLightScaleFactor = 0;
  }
  omniRadius = radius;
  omniLightColorR = clampUnit(r) * 255.0f;
  omniLightColorG = clampUnit(g) * 255.0f;
  omniLightColorB = clampUnit(b) * 255.0f;
  return 1;
}

int APIDLLenableLighting(int on) {
  enableLighting = on != 0;
  return 1;
}

// ---- Transform ------------------------------------------------------------------------------
int APIDLLsetTransform(SViewStack* view) {
  // posMatrix takes the transpose of the view matrix's first three columns with row 2 negated: row
  // c of m becomes posMatrix column c, so m's row 3 supplies the translation column.
  const float(*m)[4] = view->unzoomedMatrix;
  for (int c = 0; c < 4; ++c) {
    posMatrix[0][0][c] = m[c][0];
    posMatrix[0][1][c] = m[c][1];
    posMatrix[0][2][c] = -m[c][2];
  }
  Mtx inverse;
  // The normal matrix is the transpose of the inverse, which keeps normals perpendicular under
  // non-uniform scale; when there is no inverse, the previous rotation part stays.
  if (PSMTXInverse(posMatrix[0], inverse)) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) nrmMatrix[0][r][c] = inverse[c][r];
  }
  // Normals take no translation.
  nrmMatrix[0][0][3] = nrmMatrix[0][1][3] = nrmMatrix[0][2][3] = 0.0f;
  GXSetCurrentMtx(GX_PNMTX0);
  // Light directions are transformed by posMatrix, so lights 0 to 3 are rebuilt; the assignment
  // also drops any pending bits of lights 4 to 7.
  directionalLightsChanged = 0xFu;
  return 1;
}

// ---- Fog --------------------------------------------------------------------------------------
int APIDLLsetFog(float r, float g, float b, float start, float end, float maximumDensity) {
  // A density of 0 or less, or NaN, only turns fog off: colour and range keep their old values.
  if (maximumDensity > 0.0f) {
    fogMin = start;
    fogColor = {unitToByte(r), unitToByte(g), unitToByte(b), 255};
    enableFog = true;
    // With start 0 the fog at end reaches exactly maximumDensity: end 1000 with density 0.5 gives
    // fogMax 2000, and 1000 is half way there.
    fogMax = end * (1.0f / maximumDensity);
  } else {
    enableFog = false;
  }
  // Raised in both branches so the next fogged draw resends its fog.
  fogModeChanged = true;
  return 1;
}

// ---- Blending -------------------------------------------------------------------------------
int APIDLLsetSrcBlend(int blend) {
  // 1 gives one, 2 gives zero, and any other value gives source alpha.
  srcBlend = blend == 1 ? GX_BL_ONE : blend == 2 ? GX_BL_ZERO : GX_BL_SRCALPHA;
  return 1;
}

int APIDLLsetDestBlend(int blend) {
  // Each call resets the mode to blend, so only value 5 selects subtraction; any value outside 1
  // to 6 gives inverse source alpha.
  blendMode = GX_BM_BLEND;
  switch (blend) {
    case 1: destBlend = GX_BL_ONE; break;
    case 2: destBlend = GX_BL_SRCCLR; break;
    case 3: destBlend = GX_BL_INVSRCCLR; break;
    case 4: destBlend = GX_BL_ZERO; break;
    case 5: destBlend = GX_BL_ONE; blendMode = GX_BM_SUBTRACT; break;
    case 6: destBlend = GX_BL_SRCALPHA; break;
    default: destBlend = GX_BL_INVSRCALPHA; break;
  }
  return 1;
}

int APIDLLsetMultiTextureBlend(int mode) {
  switch (mode) {
    // The accepted modes; any other is reported through GTFO with its number.
    case 0: case 1: case 3: case 12: case 30: case 41: case 42: case 43: case 59: case 60: break;
    case kMultiTextureBlendVideo: break;
    default: GTFO("Unsupported multitexture blend mode: %d!", mode);
  }
  multiTextureBlendMode = mode;
  return 1;
}

// ---- Depth and alpha tests ------------------------------------------------------------------
int APIDLLsetZCmpFunc(int func) {
  // 0 gives less, 1 less-or-equal and 4 greater-or-equal; any other value leaves zCompare as it
  // was. The result is -1 in every case.
  switch (func) {
    case 0: zCompare = GX_LESS; break;
    case 1: zCompare = GX_LEQUAL; break;
    case 4: zCompare = GX_GEQUAL; break;
    default: break;
  }
  return -1;
}

int APIDLLsetAlphaRef(int ref) {
  // Sent to GX at once rather than through setRenderStates; while it is 1 or more, textures also
  // reload on each draw.
  alphaCompare = gLastAlphaRef = ref;
  applyAlphaTest();
  return 1;
}

int APIDLLsetAlphaCompareFunc(int func) {
  switch (func) {
    // 1 gives >=, 2 <, 3 <= and 4 ==, with > for anything else; the test is resent at once with
    // the current reference.
    case 1: gLastAlphaCompareFunc = GX_GEQUAL; break;
    case 2: gLastAlphaCompareFunc = GX_LESS; break;
    case 3: gLastAlphaCompareFunc = GX_LEQUAL; break;
    case 4: gLastAlphaCompareFunc = GX_EQUAL; break;
    default: gLastAlphaCompareFunc = GX_GREATER; break;
  }
  applyAlphaTest();
  return 1;
}

// ---- Culling, clipping, texture wrap ----------------------------------------------------------
int APIDLLenableCulling(int kind) {
  // Sent to GX at once; values other than 0, 1 and 2 keep the current cull mode.
  switch (kind) {
    case 0: GXSetCullMode(GX_CULL_BACK); break;
    case 1: GXSetCullMode(GX_CULL_FRONT); break;
    case 2: GXSetCullMode(GX_CULL_NONE); break;
    default: break;
  }
  return 1;
}

int APIDLLenableClipping(int on) {
  GXSetClipMode(on ? GX_CLIP_ENABLE : GX_CLIP_DISABLE);
  return 1;
}

int APIDLLsetTextureClamp(int flags, int stage) {
  // Out-of-range stages and stages with no texmap are ignored but still return 1.
  if (stage < 0 || stage >= kMaxTextureStages || textureStageMapID[stage] == kNoTexMap) return 1;
  // A set bit clamps: 0 stored means clamp and 1 means repeat when setRenderStates loads the
  // texture, so flags 1 clamps S and repeats T.
  uint8_t s = (flags & 1) ? 0 : 1, t = (flags & 2) ? 0 : 1;
  // Only a real change raises clampModeChanged, so repeating the same flags costs no reloads.
  if (clampModeS[stage] != s || clampModeT[stage] != t) {
    clampModeS[stage] = s;
    clampModeT[stage] = t;
    clampModeChanged = true;
  }
  return 1;
}

// ---- Projective texture matrices -------------------------------------------------------------
void matrixMult(float out[4][4], const float a[4][4], const float b[4][4]) {
  // out = a x b with row-major indexing; out is written while a and b are still being read, so it
  // must not be either of them.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      out[i][j] = s;
    }
}

// Loads the light's projection into texture matrix 1 and returns 1. The matrix multiplies row
// vectors, so column j of m gives output component j; columns 0, 1 and 3 become the rows for s, t
// and the divisor, which lets the 3x4 generator project the texture from the light.
int loadGoboMatrix() {
  const float* m16 = CMini3D::getObjectToLightMatrixWithProjection();
  float m[4][4];
  std::memcpy(m, m16, sizeof m);
  const int cols[3] = {0, 1, 3};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) texMat3x4[r][i] = m[i][cols[r]];
  GXLoadTexMtxImm(texMat3x4, GX_TEXMTX1, GX_MTX3x4);
  return 1;
}

// Builds the camera's view matrix in row-vector form, maps it to texture space and loads it into
// texture matrix 3; the result is 3.
int loadPlanarReflectionMatrix() {
  float rot[3][3], c[3];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) rot[r][k] = CMini3D::vptr->matrix[r][k];
    c[r] = CMini3D::vptr->cameraPos[r];
  }
  float v[4][4] = {};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) v[r][k] = rot[r][k];
  // Row 3 is minus the camera position through the rotation, so the camera itself maps to the
  // origin.
  for (int k = 0; k < 3; ++k) v[3][k] = -(rot[0][k] * c[0] + rot[1][k] * c[1] + rot[2][k] * c[2]);
  v[3][3] = 1.0f;
  bool uvMapping = gUsePlanarReflectionUVMapping != 0;
  for (int r = 0; r < 4; ++r) {
    // Flips the y and z axes, and x as well unless gUsePlanarReflectionUVMapping is set.
    if (!uvMapping) v[r][0] = -v[r][0];
    v[r][1] = -v[r][1];
    v[r][2] = -v[r][2];
  }
  // Under row vectors this gives s = 0.5 x + 0.5 z, t = -0.5 y + 0.5 z and the divisor z, so after
  // the divide x/z = 1 lands at s = 1 and y/z = 1 at t = 0; the input w is dropped.
  const float s[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0.5f, 0.5f, 0, 1}, {0, 0, 0, 0}};
  float w[4][4];
  matrixMult(w, v, s);
  const int cols[3] = {0, 1, 3};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) planarTexMat3x4[r][i] = w[i][cols[r]];
  GXLoadTexMtxImm(planarTexMat3x4, GX_TEXMTX3, GX_MTX3x4);
  return 3;
}

namespace {

// Loads texture matrix 2 so that s is the light-space depth (column 2 of the light projection) and
// t is fixed at 0.5: the fall-off texture is read along its middle row by depth.
void loadFalloffMatrix() {
  float m[4][4];
  std::memcpy(m, CMini3D::getObjectToLightMatrixWithProjection(), sizeof m);
  for (int i = 0; i < 4; ++i) {
    falloffTexMat2x4[0][i] = m[i][2];
    falloffTexMat2x4[1][i] = 0.0f;
  }
  falloffTexMat2x4[1][3] = 0.5f;
  GXLoadTexMtxImm(falloffTexMat2x4, GX_TEXMTX2, GX_MTX2x4);
}

// Loads texture matrix 3 with the normal matrix's first two rows scaled by 0.5 and offset by 0.5,
// mapping transformed normal x and y from -1..1 onto 0..1 with t flipped; a normal along z lands
// at (0.5, 0.5).
void loadSphereMatrix() {
  const Mtx& n = nrmMatrix[0];
  float m[2][4] = {{0.5f * n[0][0], 0.5f * n[0][1], 0.5f * n[0][2], 0.5f},
                   {-0.5f * n[1][0], -0.5f * n[1][1], -0.5f * n[1][2], 0.5f}};
  GXLoadTexMtxImm(m, GX_TEXMTX3, GX_MTX2x4);
}

// ---- The set-up's pieces ---------------------------------------------------------------------
enum : uint32_t {
  kVfNormal = kVtxFlagNormal, kVfNBT = kVtxFlagNBT, kVfLightMap = kVtxFlagLightMapUV,
  kVfColor0 = kVtxFlagColor0, kVfAlpha = kVtxFlagAlpha, kVfColor1 = kVtxFlagColor1,
};

// Everything the set-up derives for one call.
struct SSetup {
  int flags;
  int type;
  uint32_t vf;
  int mtb;
  bool prelit, gobo, detail, specular, bump, useVertexAlpha, useLighting;
  // Lit vertices take their material colour from the vertex colour.
  bool vertexMaterial;
  // takes means the stage feeds this draw's programme; want is its texture, null when the stage
  // has no texmap or no texture. A gobo draw may borrow the base texture into want[35].
  bool takes[kMaxTextureStages];
  CTexture* want[kMaxTextureStages];
};

// With shared set, reuses an existing generator of equal kind, source, matrix and texture size,
// else appends one. Size is part of the key, so UV0 stages with 256x256 and 128x128 textures get
// separate generators. Past kMaxTexCoordGens it goes to GTFO.
int requestGen(const SSetup& s, int stage, uint8_t kind, uint8_t source, uint8_t matrix, bool shared = true) {
  int w = 0, h = 0;
  if (s.want[stage]) w = s.want[stage]->width, h = s.want[stage]->height;
  if (shared)
    for (int i = 0; i < texCoordGenCount; ++i) {
      const STexCoordGenInfo& g = texCoordGenInfo[i];
      if (g.kind == kind && g.source == source && g.matrix == matrix && g.width == w && g.height == h) return i;
    }
  if (texCoordGenCount >= kMaxTexCoordGens) GTFO("Too many tex coord gens!");
  texCoordGenInfo[texCoordGenCount] = {kind, source, matrix, w, h};
  return texCoordGenCount++;
}

void buildTexGens(const SSetup& s) {
  // Starts from no generators; stages that are not taken keep 0xFF.
  texCoordGenCount = 0;
  std::memset(stageTexCoord, 0xFF, sizeof stageTexCoord);
  auto use = [&](int stage, uint8_t kind, uint8_t source, uint8_t matrix) {
    if (s.takes[stage]) stageTexCoord[stage] = uint8_t(requestGen(s, stage, kind, source, matrix));
  };
  // The call order fixes generator numbers: base, specular, detail layers, light map, glow, sphere
  // map, then gobo and fall-off, planar reflection and bump.
  use(0, kTexGen2x4, kTexGenSrcUV0, kTexGenMtxTransform);
  use(6, kTexGen2x4, kTexGenSrcUV0, kTexGenMtxTransform);
  for (int stage : {12, 20, 21, 23}) use(stage, kTexGen2x4, kTexGenSrcUV0, kTexGenMtxTransform);
  use(3, kTexGen2x4, kTexGenSrcLightMapUV, kTexGenMtxIdentity);
  use(10, kTexGen2x4, kTexGenSrcUV0, kTexGenMtxTransform);
  use(39, kTexGen2x4, kTexGenSrcNormal, kTexGenMtxProjected);
  if (s.gobo) {
    use(35, kTexGen3x4, kTexGenSrcPosition, kTexGenMtxGobo);
    use(8, kTexGen2x4, kTexGenSrcPosition, kTexGenMtxFalloff);
  }
  use(33, kTexGen3x4, kTexGenSrcPosition, kTexGenMtxProjected);
  const int bumpStages[2] = {1, 13};
  // Each bump stage gets its UV generator and then a private bump generator that reads it, stored
  // at kStageTexCoordBump0 + b; shared false keeps the two bump stages from merging.
  for (int b = 0; b < 2; ++b) {
    int stage = bumpStages[b];
    if (!s.takes[stage]) continue;
    use(stage, kTexGen2x4, kTexGenSrcUV0, kTexGenMtxTransform);
    stageTexCoord[kStageTexCoordBump0 + b] = uint8_t(requestGen(
        s, stage, uint8_t(kTexGenBump0 + b), uint8_t(kTexGenSrcGen0 + stageTexCoord[stage]), kTexGenMtxIdentity,
        false));
  }
  for (int i = 0; i < texCoordGenCount; ++i) {
    const STexCoordGenInfo& g = texCoordGenInfo[i];
    GXTexGenType func = g.kind == kTexGen3x4 ? GX_TG_MTX3x4
                        : g.kind == kTexGen2x4 ? GX_TG_MTX2x4
                        : g.kind == kTexGenBump0 ? GX_TG_BUMP0 : GX_TG_BUMP1;
    // Generator sources become GX_TG_TEXCOORDn, so a bump generator is always numbered after the
    // generator it reads.
    GXTexGenSrc src = g.source == kTexGenSrcUV0 ? GX_TG_TEX0
                      : g.source == kTexGenSrcLightMapUV ? GX_TG_TEX1
                      : g.source == kTexGenSrcPosition ? GX_TG_POS
                      : g.source == kTexGenSrcNormal ? GX_TG_NRM
                      : GXTexGenSrc(GX_TG_TEXCOORD0 + (g.source - kTexGenSrcGen0));
    // GX numbers its texture-matrix slots three apart, so matrix index i selects TEXMTX0 + 3i.
    uint32_t mtx = g.matrix == kTexGenMtxIdentity ? uint32_t(GX_IDENTITY) : GX_TEXMTX0 + 3u * g.matrix;
    GXSetTexCoordGen2(GXTexCoordID(i), func, src, mtx, false, GX_PTIDENTITY);
  }
  GXSetNumTexGens(uint8_t(texCoordGenCount));
}

// ---- The combiner programme -------------------------------------------------------------------
// A value a step can read as the lighting: the lit colour of a channel (with
// a swap table for its alpha), the material constant K0, a register, or P.
enum ERasKind { kRasLit, kRasK0, kRasR2, kRasP, kRasOne, kRasZero };
struct SRas {
  ERasKind kind;
  uint8_t chan;  // kRasLit: GX_COLOR0A0 or GX_COLOR1A1
  uint8_t swap;
};

struct SProgram {
  // Index of the next TEV stage, and in the end the count sent to GXSetNumTevStages.
  int n = 0;
  // Before any stage there is no previous alpha to pass on.
  bool firstAlpha() const { return n == 0; }
};

// One combiner step under construction.
struct SStep {
  // The defaults make a stage that reads nothing, adds zeros into P, and selects the constant 1.
  int texStage = -1;      // stage whose texture the step reads
  int coordEntry = -1;    // stageTexCoord entry (default: texStage's)
  uint8_t chan = GX_COLOR_NULL;
  uint8_t swap = GX_TEV_SWAP0;
  GXTevColorArg c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO};
  GXTevAlphaArg a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
  GXTevOp cop = GX_TEV_ADD;
  GXTevScale cscale = GX_CS_SCALE_1;
  bool cclamp = true;
  GXTevRegID cout = GX_TEVPREV, aout = GX_TEVPREV;
  uint32_t kc = GX_TEV_KCSEL_1, ka = GX_TEV_KASEL_1;

  // The argument for a lighting value; selects the channel or constant it needs.
  GXTevColorArg color(const SRas& r) {
    // Selecting a lit value writes chan and swap, and selecting K0 writes kc; a stage has one
    // raster channel and one constant selection, so the last selection wins.
    switch (r.kind) {
      case kRasLit: chan = r.chan; swap = r.swap; return GX_CC_RASC;
      case kRasK0: kc = GX_TEV_KCSEL_K0; return GX_CC_KONST;
      case kRasR2: return GX_CC_C2;
      case kRasP: return GX_CC_CPREV;
      case kRasOne: return GX_CC_ONE;
      default: return GX_CC_ZERO;
    }
  }
  GXTevColorArg alphaAsColor(const SRas& r) {
    switch (r.kind) {
      case kRasLit: chan = r.chan; swap = r.swap; return GX_CC_RASA;
      case kRasK0: kc = GX_TEV_KCSEL_K0_A; return GX_CC_KONST;
      case kRasOne: return GX_CC_ONE;
      default: return GX_CC_ZERO;
    }
  }
  GXTevAlphaArg alpha(const SRas& r) {
    switch (r.kind) {
      case kRasLit: chan = r.chan; swap = r.swap; return GX_CA_RASA;
      case kRasK0: ka = GX_TEV_KASEL_K0_A; return GX_CA_KONST;
      // Alpha inputs have no plain one, so kRasOne goes through the constant 1.
      case kRasOne: ka = GX_TEV_KASEL_1; return GX_CA_KONST;
      case kRasP: return GX_CA_APREV;
      default: return GX_CA_ZERO;
    }
  }
  // Colour = a x b (+ d).
  void product(GXTevColorArg x, GXTevColorArg y, GXTevColorArg d = GX_CC_ZERO) {
    c[0] = GX_CC_ZERO; c[1] = x; c[2] = y; c[3] = d;
  }
  void alphaProduct(GXTevAlphaArg x, GXTevAlphaArg y) { a[0] = GX_CA_ZERO; a[1] = x; a[2] = y; a[3] = GX_CA_ZERO; }
  void alphaValue(GXTevAlphaArg x) { a[0] = a[1] = a[2] = GX_CA_ZERO; a[3] = x; }
  void alphaOne() { ka = GX_TEV_KASEL_1; alphaValue(GX_CA_KONST); }
};

const SRas kNoRas = {kRasZero, GX_COLOR_NULL, 0};
SRas lit(uint8_t chan, uint8_t swap = GX_TEV_SWAP0) { return {kRasLit, chan, swap}; }
SRas only(ERasKind k) { return {k, GX_COLOR_NULL, 0}; }

// Writes the step as TEV stage p.n. A step without a texture gets null coordinates and map; one
// with a texture reads the generator buildTexGens stored for its stage, so the generators must be
// built first. Alpha is added at scale 1 and clamped into the step's alpha output.
void emit(SProgram& p, const SStep& s) {
  uint32_t n = uint32_t(p.n);
  uint8_t coord = GX_TEXCOORD_NULL, map = GX_TEXMAP_NULL;
  if (s.texStage >= 0) {
    int entry = s.coordEntry >= 0 ? s.coordEntry : s.texStage;
    coord = stageTexCoord[entry];
    map = textureStageMapID[s.texStage];
  }
  GXSetTevOrder(n, GXTexCoordID(coord), map, GXChannelID(s.chan));
  GXSetTevColorIn(n, s.c[0], s.c[1], s.c[2], s.c[3]);
  GXSetTevAlphaIn(n, s.a[0], s.a[1], s.a[2], s.a[3]);
  GXSetTevColorOp(n, s.cop, GX_TB_ZERO, s.cscale, s.cclamp, s.cout);
  GXSetTevAlphaOp(n, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, s.aout);
  GXSetTevKColorSel(n, s.kc);
  GXSetTevKAlphaSel(n, s.ka);
  GXSetTevSwapMode(n, GXTevSwapSel(s.swap), GX_TEV_SWAP0);
  GXSetTevDirect(n);
  ++p.n;
}

// Alpha of a step that passes alpha on.
void passAlpha(const SProgram& p, SStep& s) {
  // The first step has no previous alpha, so it passes 1.
  if (p.firstAlpha()) s.alphaOne();
  else s.alphaValue(GX_CA_APREV);
}

// A video frame from its planes: Y on stage 0, cR on stage 12, cB on stage
// 21, video-range BT.601 to RGB. The sum is built at a quarter of its size
// in P (wide, signed), then scaled by 4 and clamped:
//   R/4 = 0.291 Y + 0.399 cR - 0.218
//   G/4 = 0.291 Y - 0.203 cR - 0.098 cB + 0.132
//   B/4 = 0.291 Y + 0.504 cB - 0.270
// with the per-channel weights in K1 (red), K2 (green) and K3 (blue), copied
// to registers C1, C2 and C0, and grey weights in the K colours' alphas.
// Alpha is the material's.
void buildVideoProgram() {
  SProgram p;
  GXSetTevKColor(GX_KCOLOR1, GXColor{102, 0, 0, 74});     // red per cR; alpha: the Y weight
  GXSetTevKColor(GX_KCOLOR2, GXColor{0, 52, 0, 166});     // green per cR; alpha: green's offset / C2
  GXSetTevKColor(GX_KCOLOR3, GXColor{0, 0, 129, 137});    // blue per cB; alpha: red's and blue's offsets / C1, C0
  // Each step adds or subtracts b x c to or from d and writes its alpha as the material alpha from
  // K0; stage -1 reads no texture.
  auto step = [&](int stage, uint32_t kc, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d, GXTevOp op,
                  GXTevRegID out, GXTevScale scale = GX_CS_SCALE_1) {
    SStep st;
    st.texStage = stage;
    st.kc = kc;
    st.product(b, c, d);
    st.cop = op;
    st.cout = out;
    st.cscale = scale;
    // Only the final scaled step into P clamps; the intermediate sums stay unclamped so their
    // negative parts survive.
    st.cclamp = out == GX_TEVPREV && scale == GX_CS_SCALE_4;
    st.ka = GX_TEV_KASEL_K0_A;
    st.alphaValue(GX_CA_KONST);
    emit(p, st);
  };
  // Registers: the three per-channel weights.
  step(-1, GX_TEV_KCSEL_K1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST, GX_TEV_ADD, GX_TEVREG1);
  step(-1, GX_TEV_KCSEL_K2, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST, GX_TEV_ADD, GX_TEVREG2);
  step(-1, GX_TEV_KCSEL_K3, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST, GX_TEV_ADD, GX_TEVREG0);
  // A stage selects only one K value, so the colour weights are read from registers while the K
  // alphas supply the grey weights.
  step(0, GX_TEV_KCSEL_K1_A, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_TEV_ADD, GX_TEVPREV);      // 0.291 Y
  step(-1, GX_TEV_KCSEL_K3_A, GX_CC_C1, GX_CC_KONST, GX_CC_CPREV, GX_TEV_SUB, GX_TEVPREV);     // red - 0.218
  step(-1, GX_TEV_KCSEL_K2_A, GX_CC_C2, GX_CC_KONST, GX_CC_CPREV, GX_TEV_ADD, GX_TEVPREV);     // green + 0.132
  step(-1, GX_TEV_KCSEL_K3_A, GX_CC_C0, GX_CC_KONST, GX_CC_CPREV, GX_TEV_SUB, GX_TEVPREV);     // blue - 0.270
  step(12, GX_TEV_KCSEL_1, GX_CC_TEXC, GX_CC_C1, GX_CC_CPREV, GX_TEV_ADD, GX_TEVPREV);         // + 0.399 cR
  step(12, GX_TEV_KCSEL_1, GX_CC_TEXC, GX_CC_C2, GX_CC_CPREV, GX_TEV_SUB, GX_TEVPREV);         // - 0.203 cR
  step(21, GX_TEV_KCSEL_1, GX_CC_TEXC, GX_CC_C0, GX_CC_CPREV, GX_TEV_ADD, GX_TEVPREV);         // + 0.504 cB
  // C2 is overwritten with a cB product only after its last use as the green weight, so this step
  // must stay after the cR steps.
  step(21, GX_TEV_KCSEL_1, GX_CC_TEXC, GX_CC_C2, GX_CC_ZERO, GX_TEV_ADD, GX_TEVREG2, GX_CS_DIVIDE_2);  // 0.102 cB
  step(-1, GX_TEV_KCSEL_1, GX_CC_ONE, GX_CC_C2, GX_CC_CPREV, GX_TEV_SUB, GX_TEVPREV, GX_CS_SCALE_4);   // - it, x 4
  GXSetNumTevStages(uint8_t(p.n));
}

void buildProgram(const SSetup& s) {
  // Without all three planes the draw gets the ordinary programme.
  if (s.mtb == kMultiTextureBlendVideo && s.takes[0] && s.takes[12] && s.takes[21]) {
    buildVideoProgram();
    return;
  }
  SProgram p;
  const uint8_t ch0 = GX_COLOR0A0, ch1 = GX_COLOR1A1;
  // Modes 59 and 60 double the base step and leave specular undoubled.
  const bool doubled = s.mtb == 59 || s.mtb == 60;
  // ras is what the base step multiplies by as lighting, rasA its alpha weight, and chan the
  // channel the detail base step reads; each starts as channel 0's lit value.
  SRas ras = lit(ch0), rasA = lit(ch0);
  SRas chan = lit(ch0);  // the base step's lighting channel
  // When channel 0 carries diffuse lighting, the specular or omni term comes through channel 1.
  const uint8_t specularChan = s.useLighting ? ch1 : ch0;
  bool specular = false;  // R1 holds a colour to add

  // Gobo: the projected texture (and fall-off) lights the base texture.
  auto goboSteps = [&](SRas w, GXTevScale scale) {
    // With a fall-off texture, its product with w goes into P first, and the gobo then multiplies
    // P at scale 1.
    if (s.takes[8]) {
      SStep st;
      st.texStage = 8;
      st.product(GX_CC_TEXC, st.color(w));
      st.cscale = scale;
      st.alphaOne();
      emit(p, st);
      w = only(kRasP);
      scale = GX_CS_SCALE_1;
    }
    SStep st;
    st.texStage = 35;
    st.product(GX_CC_TEXC, st.color(w));
    st.cscale = scale;
    // With a base texture the gobo light is kept in R2 for the base step to multiply; otherwise it
    // is the result in P. Either way alpha comes from the material.
    st.cout = s.takes[0] ? GX_TEVREG2 : GX_TEVPREV;
    st.alphaOne();
    emit(p, st);
    ras = only(s.takes[0] ? kRasR2 : kRasP);
    chan = kNoRas;
    rasA = only(kRasK0);
  };
  // Mode 30 is checked before the gobo branch: its gobo is lit by the specular channel and doubled
  // when the omni colour was halved.
  if (s.mtb == 30 && s.takes[35]) {
    goboSteps(lit(specularChan), omniLightScaleFactor == 1 ? GX_CS_SCALE_2 : GX_CS_SCALE_1);
  } else if (!s.gobo) {
    // No light map and some lighting: colour from channel 0, alpha from the vertex or the
    // material; otherwise the material constant stands in for all lighting.
    if (!s.takes[3] && (enableLighting || s.prelit)) {
      rasA = s.useVertexAlpha ? lit(ch0) : only(kRasK0);
    } else {
      ras = only(kRasK0);
      chan = kNoRas;
      rasA = only(kRasK0);
    }
  } else if (s.takes[35]) {
    // A gobo mode without a gobo texture keeps the plain channel-0 lighting; with one, the omni
    // light lights it while its radius is positive, else full white.
    if (omniRadius > 0.0f) goboSteps(lit(specularChan), omniLightScaleFactor == 1 ? GX_CS_SCALE_2 : GX_CS_SCALE_1);
    else goboSteps(only(kRasOne), GX_CS_SCALE_1);
  }

  // Light-map vertices carry the detail weights in their colour, read through swap tables 1 and 2
  // for the first and second detail layers; secondWeight follows the same choice.
  const uint8_t swap1 = (s.vf & kVfLightMap) ? GX_TEV_SWAP1 : GX_TEV_SWAP0;
  const uint8_t swap2 = (s.vf & kVfLightMap) ? GX_TEV_SWAP2 : GX_TEV_SWAP0;
  // The weight of the second detail layers: channel 0 (swap 2) with light-map
  // vertices, channel 1 otherwise.
  const SRas secondWeight = (s.vf & kVfLightMap) ? lit(ch0, swap2) : lit(ch1);
  if (s.takes[12]) {  // d: first detail layer into P
    SStep st;
    st.texStage = 12;
    st.c[3] = GX_CC_TEXC;
    // With vertex alpha, the layer's alpha is its texture alpha times the vertex weight; the next
    // step uses it as the blend factor.
    if (s.vf & kVfAlpha) st.alphaProduct(GX_CA_TEXA, st.alpha(lit(ch0, swap1)));
    else st.alphaValue(GX_CA_TEXA);
    if (s.vf & kVfLightMap) st.swap = swap1, st.chan = ch0;
    emit(p, st);
  }
  if (s.takes[0] && (s.takes[3] || s.detail)) {  // e: base blend into R0
    SStep st;
    st.texStage = 0;
    if (s.takes[12]) {
      // R0 = (1 - a) x base + a x detail, with a the alpha in P; an alpha of 0.25 keeps three
      // quarters of the base.
      st.c[0] = GX_CC_TEXC; st.c[1] = GX_CC_CPREV; st.c[2] = GX_CC_APREV; st.c[3] = GX_CC_ZERO;
    } else {
      st.c[3] = GX_CC_TEXC;
    }
    st.alphaProduct(GX_CA_TEXA, st.alpha(rasA));
    st.cout = st.aout = GX_TEVREG0;
    emit(p, st);
  }
  if (s.takes[21]) {  // f: second detail layer blended into R0
    SStep st;
    st.texStage = 21;
    st.c[3] = GX_CC_TEXC;
    // The second layer's weight comes from secondWeight only when the vertex has a second colour;
    // otherwise it is the texture's own alpha.
    if (s.vf & kVfColor1) st.alphaProduct(GX_CA_TEXA, st.alpha(secondWeight));
    else st.alphaValue(GX_CA_TEXA);
    if (s.vf & kVfLightMap) st.chan = ch0, st.swap = swap2;
    else st.chan = ch1;
    emit(p, st);
    SStep mix;
    // R0 = (1 - P alpha) x R0 + P alpha x second layer.
    mix.c[0] = GX_CC_C0; mix.c[1] = GX_CC_CPREV; mix.c[2] = GX_CC_APREV; mix.c[3] = GX_CC_ZERO;
    mix.cout = GX_TEVREG0;
    passAlpha(p, mix);
    emit(p, mix);
  }
  if (s.takes[20]) {  // g: specular detail layer into R1
    SStep st;
    // R1 starts as the specular texture, or as 1 without one.
    st.texStage = s.takes[6] ? 6 : -1;
    st.c[3] = s.takes[6] ? GX_CC_TEXC : GX_CC_ONE;
    st.cout = GX_TEVREG1;
    passAlpha(p, st);
    emit(p, st);
    SStep mix;
    mix.texStage = 20;
    // R1 = (1 - w) x stage 20 texture + w x R1, with w the vertex weight or 1: weight 1 keeps the
    // specular texture, 0 the detail texture.
    mix.c[0] = GX_CC_TEXC; mix.c[1] = GX_CC_C1;
    mix.c[2] = (s.vf & kVfAlpha) ? mix.alphaAsColor(lit(ch0, swap1)) : GX_CC_ONE;
    mix.cout = GX_TEVREG1;
    passAlpha(p, mix);
    emit(p, mix);
  }
  if (s.takes[23]) {  // h: second specular detail layer
    SStep st;
    st.texStage = 23;
    // R1 = (1 - w) x R1 + w x stage 23 texture, with w from the second weight or 1.
    st.c[0] = GX_CC_C1; st.c[1] = GX_CC_TEXC;
    st.c[2] = (s.vf & kVfColor1) ? st.alphaAsColor(secondWeight) : GX_CC_ONE;
    st.cout = GX_TEVREG1;
    passAlpha(p, st);
    emit(p, st);
  }
  if (s.specular) {  // i: specular
    SStep st;
    // The specular channel times R1 when a specular detail was built, else times the stage 6
    // texture; doubled except in modes 59 and 60, and added by the base step through C1.
    GXTevColorArg l = st.color(lit(specularChan));
    if (s.takes[20]) {
      st.product(GX_CC_C1, l);
    } else {
      st.texStage = 6;
      st.product(GX_CC_TEXC, l);
    }
    if (!doubled) st.cscale = GX_CS_SCALE_2;
    st.cout = GX_TEVREG1;
    passAlpha(p, st);
    emit(p, st);
    specular = true;
  }
  if (s.mtb == 3) {  // j: the omni light minus its minimum level
    // K1 is the omni colour times kOmniLightMinLightLevel, truncated per channel.
    GXColor k1 = {uint8_t(int(omniLightColorR * kOmniLightMinLightLevel)),
                  uint8_t(int(omniLightColorG * kOmniLightMinLightLevel)),
                  uint8_t(int(omniLightColorB * kOmniLightMinLightLevel)), 255};
    GXSetTevKColor(GX_KCOLOR1, k1);
    SStep st;
    // With subtraction this gives lit channel 1 minus K1, doubled when the omni colour was halved;
    // P then replaces all later lighting.
    st.c[0] = GX_CC_KONST; st.c[1] = GX_CC_ZERO; st.c[2] = GX_CC_ZERO; st.c[3] = st.color(lit(ch1));
    st.kc = GX_TEV_KCSEL_K1;
    st.cop = GX_TEV_SUB;
    if (omniLightScaleFactor == 1) st.cscale = GX_CS_SCALE_2;
    st.alphaOne();
    emit(p, st);
    ras = only(kRasP);
    chan = kNoRas;
    rasA = only(kRasK0);
  }
  bool has = true;  // k: the base step
  const GXTevColorArg specularArg = specular ? GX_CC_C1 : GX_CC_ZERO;
  if (s.takes[3]) {
    SStep st;
    st.texStage = 3;
    // Light-map path: P = light map x R0 + specular, with alpha taken from R0.
    st.product(GX_CC_TEXC, GX_CC_C0, specularArg);
    if (doubled) st.cscale = GX_CS_SCALE_2;
    st.alphaValue(GX_CA_A0);
    emit(p, st);
  } else if (s.detail) {
    SStep st;
    // Detail without a light map: P = R0 x lighting + specular, where a lit value reads chan's
    // channel with ras's swap.
    st.product(GX_CC_C0, st.color(ras.kind == kRasLit ? SRas{kRasLit, chan.chan, ras.swap} : ras), specularArg);
    if (doubled) st.cscale = GX_CS_SCALE_2;
    st.alphaValue(GX_CA_A0);
    emit(p, st);
  } else if (s.takes[0]) {
    SStep st;
    st.texStage = 0;
    if (s.mtb == 12) {
      if (!s.prelit) {
        // Mode 12 without prelighting blends lighting toward the texture by the material alpha in
        // K3: alpha 255 shows the texture alone and 0 the lighting alone.
        GXSetTevKColor(GX_KCOLOR3, GXColor{constantColor.a, constantColor.a, constantColor.a, constantColor.a});
        st.c[0] = st.color(ras); st.c[1] = GX_CC_TEXC; st.c[2] = GX_CC_KONST; st.c[3] = specularArg;
        st.kc = GX_TEV_KCSEL_K3;
      } else {
        // Prelit mode 12 uses rasA's alpha as that blend weight.
        st.c[0] = st.color(ras); st.c[1] = GX_CC_TEXC; st.c[2] = st.alphaAsColor(rasA); st.c[3] = specularArg;
      }
      st.alphaOne();
    } else {
      // Ordinary base: texture x lighting + specular, with alpha as texture alpha x rasA.
      st.product(GX_CC_TEXC, st.color(ras), specularArg);
      st.alphaProduct(GX_CA_TEXA, st.alpha(rasA));
    }
    if (doubled) st.cscale = GX_CS_SCALE_2;
    emit(p, st);
  } else {
    has = false;
  }
  // From here on the lighting is already in P, so later steps add to or scale P.
  if (has) ras = only(kRasP);
  if (s.takes[1]) {  // l: emboss bump
    SStep st;
    st.texStage = 1;
    GXTevColorArg r = st.color(ras);
    // R2 = tex x L + L = L(1 + tex), unclamped; the next step subtracts the texel at the
    // bump-shifted coordinates times L. Texels 0.6 and 0.4 with L = 0.5 give R2 0.8 and P 0.6,
    // which is L(1 + 0.6 - 0.4).
    st.product(GX_CC_TEXC, r, r);
    st.cclamp = false;
    st.cout = GX_TEVREG2;
    passAlpha(p, st);
    emit(p, st);
    SStep sub;
    sub.texStage = 1;
    sub.coordEntry = kStageTexCoordBump0;
    GXTevColorArg r2 = sub.color(ras);
    sub.c[0] = GX_CC_ZERO; sub.c[1] = GX_CC_TEXC; sub.c[2] = r2; sub.c[3] = GX_CC_C2;
    sub.cop = GX_TEV_SUB;
    passAlpha(p, sub);
    emit(p, sub);
    ras = only(kRasP);
  }
  if (s.takes[10]) {  // m: glow
    uint8_t g = uint8_t(glowStrength);
    GXSetTevKColor(GX_KCOLOR3, GXColor{g, g, g, 255});
    SStep st;
    st.texStage = 10;
    // Glow adds texture x glowStrength grey to P, or to 1 when there was no base step; a strength
    // of 127 adds about half the texture.
    st.product(GX_CC_TEXC, GX_CC_KONST, has ? st.color(ras) : GX_CC_ONE);
    st.kc = GX_TEV_KCSEL_K3;
    passAlpha(p, st);
    emit(p, st);
    ras = only(kRasP);
  }
  if (s.takes[39]) {  // n: sphere map
    SStep st;
    st.texStage = 39;
    // The sphere map is added to P, or to 0 without a base step.
    st.c[0] = GX_CC_TEXC; st.c[3] = has ? st.color(ras) : GX_CC_ZERO;
    passAlpha(p, st);
    emit(p, st);
    ras = only(kRasP);
  }
  if (s.takes[33]) {  // o: planar reflection
    SStep st;
    st.texStage = 33;
    // Planar reflection times the material colour in K0, added to P; without a base step it sets
    // alpha to 1.
    st.product(GX_CC_TEXC, GX_CC_KONST, has ? st.color(ras) : GX_CC_ZERO);
    st.kc = GX_TEV_KCSEL_K0;
    if (has) passAlpha(p, st);
    else st.alphaOne();
    emit(p, st);
  }
  if (p.n == 0) {  // p: nothing yet: the lighting alone
    SStep st;
    st.c[3] = st.color(ras.kind == kRasLit ? SRas{kRasLit, chan.chan, ras.swap} : ras);
    st.alphaValue(st.alpha(rasA));
    emit(p, st);
  }
  GXSetNumTevStages(uint8_t(p.n));
}

// ---- Lights --------------------------------------------------------------------------------
uint32_t setupLights(const SSetup& s) {
  uint32_t mask = 0;
  // The directional path serves non-gobo draws outside mode 3; with lighting off no light is
  // touched and pending bits stay.
  if (!s.gobo && s.mtb != 3) {
    if (!enableLighting) return 0;
    for (int i = 0; i < 8; ++i) {
      if (!CMini3D::isLightActive(i)) continue;
      mask |= 1u << i;
      const CVector lv = CMini3D::getLightVector(i);
      const float v[3] = {lv.x, lv.y, lv.z};
      // Bytewise compare against the cached vector; under force every active light is rebuilt.
      if (forceStateChanges || std::memcmp(v, directionalLightVector[i], sizeof v) != 0) {
        std::memcpy(directionalLightVector[i], v, sizeof v);
        directionalLightsChanged |= 1u << i;
      }
      if (!(directionalLightsChanged & (1u << i))) continue;
      // The vector's length scales the colour: colour 0.8 with length 0.5 gives byte 102. A zero
      // vector is given length 1 so the division stays finite.
      float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len == 0.0f) len = 1.0f;
      float n[3] = {v[0] / len, v[1] / len, v[2] / len};
      float d[3];
      // The direction goes into view space through posMatrix's rotation part, without translation.
      for (int r = 0; r < 3; ++r) d[r] = posMatrix[0][r][0] * n[0] + posMatrix[0][r][1] * n[1] + posMatrix[0][r][2] * n[2];
      if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 1.0f) {
        // Straight at the viewer the specular half-angle vanishes.
        float l = std::sqrt(0.01f * 0.01f + 0.99f * 0.99f);
        d[0] = 0.0f;
        d[1] = 0.01f / l;
        d[2] = 0.99f / l;
      }
      auto byte = [&](float c) {
        float x = c * len * 255.0f;
        return uint8_t(!(x > 0.0f) ? 0 : x >= 255.0f ? 255 : int(x));
      };
      directionalLightColor[i] = {byte(lightR[i]), byte(lightG[i]), byte(lightB[i]), 255};
      GXLightObj light{};
      GXInitLightColor(&light, directionalLightColor[i]);
      GXInitSpecularDir(&light, d[0], d[1], d[2]);
      // Angle coefficients (0, 0, 1) with distance coefficients (s/2, 0, 1 - s/2) for shininess s;
      // the default 128 gives 64 and -63.
      GXInitLightAttn(&light, 0.0f, 0.0f, 1.0f, specularShininess / 2.0f, 0.0f, 1.0f - specularShininess / 2.0f);
      // GX light IDs are single bits, so light i is 1 << i.
      GXLoadLightObjImm(&light, GXLightID(1u << i));
    }
    // All pending bits clear here, including those of inactive lights.
    directionalLightsChanged = 0;
    return mask;
  }
  // Omni path: one positional light in LIGHT0, its position transformed with translation; the mask
  // returned names light 0 only.
  const CVector ov = CMini3D::getOmniPosObjectSpace();
  const float o[3] = {ov.x, ov.y, ov.z};
  float pos[3];
  for (int r = 0; r < 3; ++r)
    pos[r] = posMatrix[0][r][0] * o[0] + posMatrix[0][r][1] * o[1] + posMatrix[0][r][2] * o[2] + posMatrix[0][r][3];
  GXLightObj light{};
  GXInitLightColor(&light, GXColor{uint8_t(int(omniLightColorR)), uint8_t(int(omniLightColorG)),
                                   uint8_t(int(omniLightColorB)), 255});
  GXInitLightPos(&light, pos[0], pos[1], pos[2]);
  GXInitLightDir(&light, 0.0f, -1.0f, 0.0f);
  GXInitLightSpot(&light, 0.0f, GX_SP_OFF);
  if (s.mtb == 3 && omniRadius > 0.0f) {
    float half = 0.5f * omniRadius;
    // Radius 200 gives half 100, k1 = -0.01 and k2 = 0.0002, so the divisor is 1 -
    // kOmniLightMinLightLevel at distance 0 and 2 - kOmniLightMinLightLevel at 100.
    GXInitLightAttn(&light, 1.0f, 0.0f, 0.0f, 1.0f - kOmniLightMinLightLevel, -1.0f / half, 2.0f / (half * half));
  } else {
    GXInitLightDistAttn(&light, 0.0f, 0.0f, GX_DA_OFF);
  }
  GXLoadLightObjImm(&light, GX_LIGHT0);
  // The omni light overwrote GX light 0, so light 0 is rebuilt at the next directional set-up.
  directionalLightsChanged |= 1u;
  return 1;
}

void setupChannels(const SSetup& s, uint32_t mask) {
  int k = 0;
  // k counts the colour channels in use; when lighting is used, channel 0 is the diffuse or
  // material channel.
  if (s.useLighting) {
    if (!enableLighting || (s.prelit && s.type != 2)) {
      // With lighting off, or prelit vertices of a type other than 2, channel 0 gives the material
      // register or, for light-map vertices, the vertex colour; prelit vertices without a light
      // map get no lights with the vertex colour as ambient, which is vertex colour x material.
      if (!s.prelit || (s.vf & kVfLightMap))
        GXSetChanCtrl(GX_COLOR0, false, GX_SRC_REG, (s.vf & kVfLightMap) ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE,
                      GX_AF_NONE);
      else
        GXSetChanCtrl(GX_COLOR0, true, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    } else {
      // Lit by the masked lights with clamped diffuse; the material comes from the vertex when
      // vertexMaterial is set.
      GXSetChanCtrl(GX_COLOR0, true, GX_SRC_REG, s.vertexMaterial ? GX_SRC_VTX : GX_SRC_REG, mask, GX_DF_CLAMP,
                    GX_AF_NONE);
    }
    // Vertex alpha times material alpha; otherwise the alpha is unlit, taken from the vertex when
    // detail layers use it as a weight.
    if (s.useVertexAlpha)
      GXSetChanCtrl(GX_ALPHA0, true, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    else
      GXSetChanCtrl(GX_ALPHA0, false, GX_SRC_REG, s.detail ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    k = 1;
  }
  // The next free channel becomes a specular-attenuated channel for specular or bump, or, for lit
  // omni and gobo draws, a diffuse channel clamped only when the vertices have normals.
  if ((!s.gobo && s.mtb != 3) || omniRadius <= 0.0f) {
    if (s.specular || s.bump) {
      GXSetChanCtrl(k == 0 ? GX_COLOR0 : GX_COLOR1, true, GX_SRC_REG, GX_SRC_REG, mask, GX_DF_NONE, GX_AF_SPEC);
      ++k;
    }
  } else {
    GXSetChanCtrl(k == 0 ? GX_COLOR0 : GX_COLOR1, true, GX_SRC_REG, GX_SRC_REG, mask,
                  (s.vf & kVfNormal) ? GX_DF_CLAMP : GX_DF_NONE, GX_AF_NONE);
    ++k;
  }
  // Channel 1's alpha carries the second-detail weight from the vertex; colour 1 is switched off
  // when nothing else uses it.
  if (s.detail && (s.vf & kVfColor1) && !(s.vf & kVfLightMap)) {
    GXSetChanCtrl(GX_ALPHA1, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    if (k < 2) GXSetChanCtrl(GX_COLOR1, false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    k = 2;
  }
  if (k == 0) GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  if (k < 2) GXSetChanCtrl(GX_COLOR1A1, false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  // A draw with no texture coordinates still keeps one channel.
  if (texCoordGenCount == 0 && k == 0) k = 1;
  GXSetNumChans(uint8_t(k));
}

}  // namespace

// ---- setRenderStates ---------------------------------------------------------------------------
void invalidateRenderStateTracking() {
  // The next setRenderStates then sends every group and describes the vertex format again.
  gLast = STracking{};
  resetVertexTypeCache();
}

void setRenderStates(int flags, EWiiVertexType vertexType, const SGCPacketHeader* packet) {
  // known false, as after a reset, acts like force.
  const bool force = forceStateChanges || !gLast.known;
  SSetup s{};
  // vf comes from the packet header's flags for packet vertices (0 without a header), otherwise
  // from the table, where types outside 0..2 use entry 1.
  s.type = vertexType;
  // 1. Derived values.
  s.vf = vertexType == eWiiVertexPacket ? (packet ? packet->vertexDataFlags : 0)
                                        : vtxFlagList[vertexType >= 0 && vertexType < 3 ? vertexType : 1];
  s.mtb = multiTextureBlendMode;
  // Prelit means a doubled mode or vertices with colour or light-map coordinates; mode 41 vertices
  // with normals are lit instead.
  s.prelit = s.mtb == 59 || s.mtb == 60 || (s.vf & (kVfColor0 | kVfLightMap)) != 0;
  if (s.mtb == 41 && (s.vf & kVfNormal)) s.prelit = false;
  // Besides the lit-and-coloured vertex records, vertices lit by the lights
  // (a packet drawn in the objects' blend mode, a skinned packet) show their
  // colours when the selected material asks for them and they carry one;
  // without the material's say-so their colour only serves the prelit path.
  s.vertexMaterial = s.type == eWiiVertexLitColored || (materialUseVertexColor && (s.vf & (kVfColor0 | kVfAlpha)));

  // 2. Blending.
  if ((flags & 0x20) != (gLast.flags & 0x20) || force ||
      ((flags & 0x20) && (srcBlend != gLast.srcBlend || destBlend != gLast.destBlend || blendMode != gLast.blendMode))) {
    // Resent when flag 0x20 changes, under force, or while blending is on and a factor or mode
    // changed; changes made while blending is off wait until it is turned on.
    if (flags & 0x20)
      GXSetBlendMode(GXBlendMode(blendMode), GXBlendFactor(srcBlend), GXBlendFactor(destBlend), GX_LO_COPY);
    else
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  }
  // 3. Fog.
  if ((flags & 0x08) != (gLast.flags & 0x08) || ((flags & 0x08) && fogModeChanged) || force) {
    // Fog is sent for flag 0x08 only while setFog left it on; otherwise fog is off.
    if ((flags & 0x08) && enableFog) GXSetFog(GX_FOG_PERSP_LIN, fogMin, fogMax, zMin, zMax, fogColor);
    else GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, fogColor);
    fogModeChanged = false;
  }
  // 4. Depth.
  if (forceZBufferOff) flags &= ~0xC0;
  // Depth bit 0x40 tests with zCompare and 0x80 writes; 0x80 alone writes every pixel's depth, and
  // forceZBufferOff clears both bits.
  if ((flags & 0xC0) != (gLast.flags & 0xC0) || zCompare != gLast.zCompare || force) {
    switch (flags & 0xC0) {
      case 0xC0: GXSetZMode(true, GXCompare(zCompare), true); break;
      case 0x40: GXSetZMode(true, GXCompare(zCompare), false); break;
      case 0x80: GXSetZMode(true, GX_ALWAYS, true); break;
      default: GXSetZMode(false, GXCompare(zCompare), false); break;
    }
  }
  // 5. Which stages take part.
  for (int i = 0; i < kMaxTextureStages; ++i)
    s.want[i] = textureStageMapID[i] != kNoTexMap ? desiredTexture[i] : nullptr;
  auto wanted = [&](int stage) { return s.want[stage] != nullptr; };
  // The base and both detail layers take part whenever they have a texture.
  for (int stage : {0, 12, 21}) s.takes[stage] = wanted(stage);
  // The gobo modes are 1, 30, and 12 without prelighting.
  s.gobo = s.mtb == 1 || s.mtb == 30 || (s.mtb == 12 && !s.prelit);
  if (!s.gobo && s.mtb != 3) {
    // Specular, its detail layers and emboss bump need lighting on and light 0 active; bump also
    // needs kVfNBT vertices.
    if (enableLighting && CMini3D::isLightActive(0)) {
      for (int stage : {6, 20, 23}) s.takes[stage] = wanted(stage);
      for (int stage : {1, 13}) s.takes[stage] = wanted(stage) && (s.vf & kVfNBT);
    }
    // Glow needs a strength above 0; the light map needs mode 59 and light-map vertices.
    s.takes[10] = wanted(10) && glowStrength > 0;
    s.takes[3] = wanted(3) && s.mtb == 59 && (s.vf & kVfLightMap);
    // A planar reflection loads its matrix and shuts out stages 13 and 23.
    if (wanted(33)) {
      loadPlanarReflectionMatrix();
      s.takes[33] = true;
      s.takes[13] = s.takes[23] = false;
    }
  }
  if (s.gobo) {
    // The base texture stands in for a missing gobo texture for this draw only.
    if (!wanted(35)) {
      // takes[35] then follows the base texture's presence, and the base stage drops out.
      s.want[35] = s.want[0];
      s.takes[0] = false;
    }
    s.takes[35] = wanted(35);
    if (s.takes[35]) loadGoboMatrix();
    if (wanted(8)) {
      loadFalloffMatrix();
      s.takes[8] = true;
    }
  }
  // The sphere map takes part in every mode.
  if (wanted(39)) {
    loadSphereMatrix();
    s.takes[39] = true;
  }
  if (s.mtb == kMultiTextureBlendVideo) {
    // A video frame: its three planes alone.
    for (int i = 0; i < kMaxTextureStages; ++i) s.takes[i] = (i == 0 || i == 12 || i == 21) && wanted(i);
  }
  // Emboss bump shuts out the second detail layer, and the second bump stage shuts out the second
  // specular layer.
  if (s.takes[1]) s.takes[21] = false;
  if (s.takes[13]) s.takes[23] = false;
  s.detail = s.takes[12] || s.takes[20];
  s.specular = s.takes[6];
  s.bump = s.takes[1];
  // Vertex alpha is used only when the vertex has alpha and no detail layer needs it as a weight.
  s.useVertexAlpha = !(s.detail || !(s.vf & kVfAlpha));
  // Channel 0 lighting is dropped only without detail layers, and then in mode 59 or when lighting
  // is off and the vertices are not prelit.
  s.useLighting = !((s.mtb == 59 || (!enableLighting && !s.prelit)) && !s.detail);

  // 6. Texture loads.
  bool stagesChanged = false;
  // A mapped stage that is not taken counts as kNoTexMap, so turning it off also marks a change.
  for (int i = 0; i < kMaxTextureStages; ++i) {
    if (textureStageMapID[i] == kNoTexMap) continue;
    uint8_t m = s.takes[i] ? textureStageMapID[i] : kNoTexMap;
    if (s.takes[i] && s.want[i]) {
      CTexture* t = s.want[i];
      // Reloads when the map held another texture, the texture has no GX object, wrap modes
      // changed, the alpha test is on, or under force.
      if (t != lastTexture[m] || !t->gxTex || clampModeChanged || gLastAlphaRef > 0 || forceStateChanges) {
        t->load(m, m, clampModeS[i] ? GX_REPEAT : GX_CLAMP, clampModeT[i] ? GX_REPEAT : GX_CLAMP);
        stagesChanged = true;
      }
      lastTexture[m] = t;
    }
    if (lastStageTexmap[i] != m) stagesChanged = true;
    lastStageTexmap[i] = m;
  }
  // 7-9. Generators and combiner programme.
  if (force || stagesChanged || s.prelit != gLast.prelit || s.mtb != gLast.mtb ||
      enableLighting != gLast.enableLighting || s.type != gLast.type || s.vf != gLast.vf ||
      s.useVertexAlpha != gLast.useVertexAlpha || omniLightScaleFactor != gLast.omniScale) {
    // Generators come first because the programme reads stageTexCoord, which buildTexGens fills.
    buildTexGens(s);
    buildProgram(s);
  }
  // 10-11. Lights and lighting channels.
  uint32_t mask = setupLights(s);
  // Lights are set up on every draw since setupLights skips unchanged lights itself; channels only
  // when their inputs differ.
  if (force || s.prelit != gLast.prelit || enableLighting != gLast.enableLighting || mask != gLast.lightMask ||
      s.specular != gLast.specular || s.detail != gLast.detail || s.mtb != gLast.mtb || s.type != gLast.type ||
      s.vf != gLast.vf || s.vertexMaterial != gLast.vertexMaterial)
    setupChannels(s, mask);
  // 12. Colours.
  GXColor ambient = {255, 255, 255, 255};
  // Ambient is ambient plus self-illumination per channel, capped at 255.
  ambient.r = uint8_t(std::min(255, ambientLightColor.r + selfIlluminationColor.r));
  ambient.g = uint8_t(std::min(255, ambientLightColor.g + selfIlluminationColor.g));
  ambient.b = uint8_t(std::min(255, ambientLightColor.b + selfIlluminationColor.b));
  ambient.a = uint8_t(ambientLightColor.a + selfIlluminationColor.a);
  // Without channel 0 lighting the ambient is black.
  if (!s.useLighting) ambient = {0, 0, 0, 255};
  GXColor material = constantColor;
  // Subtract blending premultiplies the material by its alpha: (200, 100, 50) at alpha 128 becomes
  // (100, 50, 25).
  if (blendMode == GX_BM_SUBTRACT && (flags & 0x20)) {
    material.r = uint8_t(material.r * material.a / 255);
    material.g = uint8_t(material.g * material.a / 255);
    material.b = uint8_t(material.b * material.a / 255);
  }
  if (force || !gLast.ambientKnown || !sameColor(ambient, gLast.ambient)) {
    GXSetChanAmbColor(GX_COLOR0A0, ambient);
    // Channel 1 has black ambient and white material, so it carries the light sum alone.
    GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 255});
  }
  if (force || !gLast.materialKnown || !sameColor(material, gLast.material)) {
    GXSetChanMatColor(GX_COLOR0A0, material);
    GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
    // K0 mirrors the material colour for the programme's kRasK0 values and the planar reflection.
    GXSetTevKColor(GX_KCOLOR0, material);
  }
  // 13. Remember the channel inputs; the vertex description.
  gLast.lightMask = mask;
  gLast.specular = s.specular;
  gLast.detail = s.detail;
  // Under force the vertex-type cache is emptied so setVertexType describes the format anew.
  if (force) resetVertexTypeCache();
  setVertexType(vertexType, packet);
  // 14. Matrices.
  if (s.bump) {
    // Emboss bump scales the normal matrix by materialEmbossTexelOffset, which sets the length of
    // the bump generator's shift.
    Mtx scaled;
    float e = materialEmbossTexelOffset;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) scaled[r][c] = nrmMatrix[0][r][c] * e;
    GXLoadNrmMtxImm(scaled, GX_PNMTX0);
  } else {
    GXLoadNrmMtxImm(nrmMatrix[0], GX_PNMTX0);
  }
  GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
  GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
  GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
  // texMat2x4[0] goes to texture matrix 0 on every draw, whatever changed.
  GXLoadTexMtxImm(texMat2x4[0], GX_TEXMTX0, GX_MTX2x4);
  // 15. Remember the rest.
  gLast.known = true;
  // gLast is filled only here at the end, so every comparison above saw the previous draw's
  // values.
  gLast.flags = flags;
  gLast.srcBlend = srcBlend;
  gLast.destBlend = destBlend;
  gLast.blendMode = blendMode;
  gLast.zCompare = zCompare;
  gLast.prelit = s.prelit;
  gLast.mtb = s.mtb;
  gLast.enableLighting = enableLighting;
  gLast.type = s.type;
  gLast.vf = s.vf;
  gLast.useVertexAlpha = s.useVertexAlpha;
  gLast.vertexMaterial = s.vertexMaterial;
  gLast.omniScale = omniLightScaleFactor;
  gLast.ambient = ambient;
  gLast.material = material;
  gLast.ambientKnown = gLast.materialKnown = true;
  // Both one-shot flags are consumed by this call.
  clampModeChanged = false;
  forceStateChanges = false;
}
