#pragma once
// Render back end: the state operations (colours, lights, matrices, fog,
// blend, depth, alpha test, culling) and the render-state set-up that sends
// them to the GPU before each draw. Table operations return 1 unless noted.
//
// The state operations only store the render API's values in the globals
// below (in GX terms); culling, clipping and the alpha test reach the GPU at
// once. setRenderStates turns the globals into GPU state before every draw,
// sending only what changed since the last call (change tracking), unless
// forceStateChanges is set. Code that changes GPU state behind its back
// (screen quads, the Flash and video kits) must say so: set forceStateChanges
// or call invalidateRenderStateTracking.

#include <cstdint>

#include "host/gx/gx.h"
#include "platform/vertex_formats.h"

struct SViewStack;  // the render API's view record

// ---- State kept for the set-up (start-up values in brackets) --------------------------
extern GXColor ambientLightColor;       // (128, 128, 128, 255)
extern GXColor selfIlluminationColor;   // added to the ambient (128, 128, 128, 255)
extern GXColor constantColor;           // material colour; alpha from the opacity (white)
extern float lightR[8], lightG[8], lightB[8];  // directional light colours, 0..1
extern uint32_t directionalLightsChanged;      // bit i: GPU light i must be rebuilt (all set)
extern float specularShininess;                // specular power (128)
extern float omniRadius;                       // <= 0: no omni light
extern float omniLightColorR, omniLightColorG, omniLightColorB;  // 0..255
extern int omniLightScaleFactor;        // 1: the omni colour was halved (the combiner doubles it)
inline constexpr float kOmniLightMinLightLevel = 0.0625f;
extern bool enableLighting;             // (true)
extern bool enableFog;                  // (true)
extern GXColor fogColor;                // RGBA
extern float fogMin, fogMax;            // fog start and full-fog distance (0, 8192)
extern bool fogModeChanged;             // (true)
extern int srcBlend;                    // GXBlendFactor (source alpha)
extern int destBlend;                   // GXBlendFactor (inverse source alpha)
extern int blendMode;                   // GX_BM_BLEND or GX_BM_SUBTRACT
extern int zCompare;                    // GXCompare of the depth test (less-or-equal)
extern int alphaCompare;                // the alpha-test reference in force (0: off)
extern int gLastAlphaRef;
extern int gLastAlphaCompareFunc;       // GXCompare (greater)
extern bool clampModeChanged;           // some stage's wrap mode changed (true)
extern int multiTextureBlendMode;       // EMultiTextureBlend (0)
extern Mtx posMatrix[2];                // [0] object to view; [1] depth flip for pre-transformed vertices
extern Mtx nrmMatrix[2];
extern bool forceStateChanges;          // the next setRenderStates sends every state

// ---- Set-up records ---------------------------------------------------------------------
enum ETexGenKind : uint8_t { kTexGen2x4, kTexGen3x4, kTexGenBump0, kTexGenBump1 };
enum ETexGenSource : uint8_t {
  kTexGenSrcUV0, kTexGenSrcLightMapUV, kTexGenSrcPosition, kTexGenSrcNormal,
  kTexGenSrcGen0,  // + n: generator n's result (bump offsets)
};
enum ETexGenMatrix : uint8_t {
  kTexGenMtxTransform, kTexGenMtxGobo, kTexGenMtxFalloff, kTexGenMtxProjected,  // GPU slots 0-3
  kTexGenMtxIdentity,
};
struct STexCoordGenInfo {
  uint8_t kind, source, matrix;
  int width, height;  // of the stage texture that asked for it
};
inline constexpr int kMaxTexCoordGens = 8;
inline constexpr int kStageTexCoordBump0 = 40;  // stageTexCoord entries of the bump offsets
inline constexpr int kStageTexCoordBump1 = 41;
extern STexCoordGenInfo texCoordGenInfo[kMaxTexCoordGens];
extern int texCoordGenCount;
extern uint8_t stageTexCoord[42];       // generator each stage reads (255: none)
extern uint8_t lastStageTexmap[40];     // map each stage used at the last set-up (255: none)
extern float directionalLightVector[8][3];  // object space, as last sent
extern GXColor directionalLightColor[8];
extern float falloffTexMat2x4[2][4];
extern float planarTexMat3x4[3][4];

// The set-up reads the render API (render/mini3d.h) directly: lights, the
// omni position, the object-to-light matrix and the current view entry.
// Textures, the glow strength, the emboss shift, the texture transform and
// forceZBufferOff are read straight from the rest of this back end; the
// planar-reflection mapping switch is gUsePlanarReflectionUVMapping.

// ---- Table operations ---------------------------------------------------------------------
int APIDLLsetOpacity(float opacity);
int APIDLLsetConstantColor(float a, float r, float g, float b);  // clamped 0..1, bytes x255 truncated
int APIDLLsetAmbientLightColor(float r, float g, float b);
int APIDLLsetLightColor(int index, float r, float g, float b);   // 0 for an index outside 0..7
int APIDLLsetTransform(SViewStack* view);
int APIDLLenableCulling(int kind);        // 0 back, 1 front, 2 none; at once
int APIDLLenableClipping(int on);         // at once
int APIDLLsetTextureClamp(int flags, int stage);
int APIDLLsetFog(float r, float g, float b, float start, float end, float maximumDensity);
int APIDLLenableLighting(int on);
int APIDLLsetOmniLight(float radius, float r, float g, float b);
// A video frame's three planes (Y on stage 0, cR on 12, cB on 21) turned to RGB.
inline constexpr int kMultiTextureBlendVideo = 91;
int APIDLLsetMultiTextureBlend(int mode); // fatal for a mode outside {0,1,3,12,30,41,42,43,59,60,91}
int APIDLLsetSelfIlluminationColor(float r, float g, float b);
int APIDLLsetAlphaRef(int ref);           // at once
int APIDLLsetAlphaCompareFunc(int func);  // at once
int APIDLLsetSrcBlend(int blend);
int APIDLLsetDestBlend(int blend);
int APIDLLsetZCmpFunc(int func);          // -1
int APIDLLsetMaxSpecularPower(float power);

// ---- The set-up -------------------------------------------------------------------------------
// Before a draw: polygon flags (0x08 fog, 0x20 blend, 0x40 depth test, 0x80
// depth write), the vertex type and, for packets, the packet header.
// Fatal "Too many tex coord gens!" when more than 8 generators are needed.
void setRenderStates(int flags, EWiiVertexType vertexType, const SGCPacketHeader* packet);
// Forgets every value the set-up last sent (as at start-up), so the next
// setRenderStates sends blend, fog, depth, generators, combiner, channels,
// colours and the vertex description again. For code that programs the GPU
// itself between draws (renderQuad's combiner).
void invalidateRenderStateTracking();
int loadGoboMatrix();              // texture-matrix slot 1
int loadPlanarReflectionMatrix();  // texture-matrix slot 3
// out = a x b, 4x4 row after row (out may not alias a or b).
void matrixMult(float out[4][4], const float a[4][4], const float b[4][4]);
// Back to the start-up values of every global above (tests, start-up).
void resetRenderStateOps();
