#pragma once
// The table of render back-end operations: one function pointer per
// operation, in the render API's order (111 slots). The render API calls the
// back end only through it, testing each slot for null first; a null slot is
// an operation this back end does not support, and the call is skipped.
//
// The render API owns the table; bindAPIDLLTable (its loadDLL's step) plugs
// the back end's 90 functions in and leaves the other 21 slots null,
// unbindAPIDLLTable (its unloadDLL's step) clears all 111.

#include <cstdint>

class CVertexDesc;  // records of the render API the operations pass through
struct SAPITexture;
struct SAPITextureFormat;
struct SD3DLVertex;
struct SD3DTLVertex;
struct SVertex;
struct SVertexBasis;
struct SViewStack;

// The type of a slot no function of this back end fills.
using APIDLLUnsupported = int (*)();

inline constexpr int kAPIDLLSlotCount = 111;
inline constexpr int kAPIDLLFilledSlots = 90;

struct SAPIDLLTable {
  int (*pAPIDLLinit)(char* errorText) = nullptr;
  int (*pAPIDLLkill)() = nullptr;
  int (*pAPIDLLinitCard)(int videoCard, void* screenDescription, char* errorText) = nullptr;
  int (*pAPIDLLtoggle)() = nullptr;
  int (*pAPIDLLfinishDMA)() = nullptr;
  APIDLLUnsupported pAPIDLLsetMotionBlur = nullptr;  // null on this back end
  int (*pAPIDLLbeginScene)() = nullptr;
  int (*pAPIDLLendScene)() = nullptr;
  int (*pAPIDLLlockFrame)() = nullptr;
  int (*pAPIDLLunlockFrame)() = nullptr;
  int (*pAPIDLLallocateTexture)(const SAPITextureFormat* format, bool withoutMemory) = nullptr;
  int (*pAPIDLLregisterTexture)(int handle, void* memory) = nullptr;
  int (*pAPIDLLunregisterTexture)(int handle) = nullptr;
  int (*pAPIDLLuploadTexture)(int handle, const SAPITexture* texture) = nullptr;
  int (*pAPIDLLselectTexture)(int handle, int stage) = nullptr;
  int (*pAPIDLLfreeTexture)(int handle) = nullptr;
  int (*pAPIDLLclear)(int flags, uint32_t colourARGB) = nullptr;
  void (*pAPIDLLsetViewport)(int x, int y, int width, int height) = nullptr;
  void (*pAPIDLLsetProjection)(float scaleX, float scaleY, float nearZ, float farZ, int projectionMode) = nullptr;
  int (*pAPIDLLsetOpacity)(float opacity) = nullptr;
  int (*pAPIDLLsetColorWriteEnable)(int mask) = nullptr;
  int (*pAPIDLLsetConstantColor)(float a, float r, float g, float b) = nullptr;
  int (*pAPIDLLsetAmbientLightColor)(float r, float g, float b) = nullptr;
  int (*pAPIDLLsetLightColor)(int index, float r, float g, float b) = nullptr;
  int (*pAPIDLLsetTransform)(SViewStack* view) = nullptr;
  int (*pAPIDLLsetTextureTransform)(const float* matrix2x4, int index) = nullptr;
  int (*pAPIDLLpolyListV)(const SVertex*, int vertexCount, const uint16_t* indices, int triangleCount, int polyFlags) = nullptr;
  int (*pAPIDLLpolyListBasis)(const SVertexBasis*, int vertexCount, const uint16_t* indices, int triangleCount, int polyFlags) = nullptr;
  APIDLLUnsupported pAPIDLLpolyListBone = nullptr;  // null on this back end
  int (*pAPIDLLcreateDynamicMeshBasis)() = nullptr;
  int (*pAPIDLLrenderDynamicMeshBasis)() = nullptr;
  int (*pAPIDLLpolyListStencil)() = nullptr;
  void (*pAPIDLLsetMatrixPalette)() = nullptr;
  void (*pAPIDLLsetLastMatrixPalette)() = nullptr;
  int (*pAPIDLLpolyListD3DL)(const SD3DLVertex*, int vertexCount, const uint16_t* indices, int triangleCount, int polyFlags) = nullptr;
  int (*pAPIDLLpolyListD3DTL)(const SD3DTLVertex*, int vertexCount, const uint16_t* indices, int triangleCount, int polyFlags) = nullptr;
  int (*pAPIDLLpolyList)(const CVertexDesc*, const void* vertices, int vertexCount, const uint16_t* indices, int triangleCount, int polyFlags) = nullptr;
  int (*pAPIDLLquadList)(const CVertexDesc*, const void* vertices, int vertexCount, int polyFlags) = nullptr;
  int (*pAPIDLLtriList)(const CVertexDesc*, const void* vertices, int vertexCount, int polyFlags) = nullptr;
  int (*pAPIDLLdotListD3DL)() = nullptr;
  int (*pAPIDLLdotListD3DTL)() = nullptr;
  int (*pAPIDLLlineListD3DL)(const SD3DLVertex*, int vertexCount, int polyFlags, int strip) = nullptr;
  int (*pAPIDLLlineListD3DTL)(const SD3DTLVertex*, int vertexCount, int polyFlags, int strip) = nullptr;
  void (*pAPIDLLsetLineThickness)(float thickness) = nullptr;
  int (*pAPIDLLresetTextureCache)() = nullptr;
  void (*pAPIDLLcreateSpecialTextures)() = nullptr;
  int (*pAPIDLLfreeSpecialTextures)() = nullptr;
  int (*pAPIDLLenableCulling)(int kind) = nullptr;
  int (*pAPIDLLenableClipping)(int on) = nullptr;
  int (*pAPIDLLdisableTextureStage)(int stage) = nullptr;
  int (*pAPIDLLinvalidateTextureStage)(int stage) = nullptr;
  int (*pAPIDLLsetTextureClamp)(int flags, int stage) = nullptr;
  int (*pAPIDLLsetFog)(float r, float g, float b, float start, float end, float maximumDensity) = nullptr;
  int (*pAPIDLLsetFillMode)() = nullptr;
  int (*pAPIDLLenableLighting)(int on) = nullptr;
  int (*pAPIDLLsetOmniLight)(float radius, float r, float g, float b) = nullptr;
  int (*pAPIDLLsetGlow)(float strength) = nullptr;
  int (*pAPIDLLdrawPixels)() = nullptr;
  int (*pAPIDLLsetMultiTextureBlend)(int mode) = nullptr;
  int (*pAPIDLLsetSelfIlluminationColor)(float r, float g, float b) = nullptr;
  int (*pAPIDLLbeginCubeMapRender)() = nullptr;
  int (*pAPIDLLendCubeMapRender)() = nullptr;
  int (*pAPIDLLselectCubeTexture)() = nullptr;
  int (*pAPIDLLbeginShadowMapRender)() = nullptr;
  int (*pAPIDLLendShadowMapRender)() = nullptr;
  int (*pAPIDLLselectShadowMapTexture)() = nullptr;
  APIDLLUnsupported pAPIDLLgetShadowMapTextureHandle = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLgetRenderTextureHandle = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLgetDynamicTextureHandle = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLcopyDepthToTexture = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLselectDepthTexture = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLbeginShadowCubeRender = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLendShadowCubeRender = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLselectShadowCubeTexture = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLtransferDataToVolume = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLselectVolumeTexture = nullptr;  // null on this back end
  int (*pAPIDLLbeginRenderToTexture)(int index, int flags) = nullptr;
  int (*pAPIDLLendRenderToTexture)() = nullptr;
  int (*pAPIDLLselectRenderTexture)(int index, int stage) = nullptr;
  int (*pAPIDLLcopyBackBufferToRenderTexture)(int index, float left, float top, float right, float bottom) = nullptr;
  APIDLLUnsupported pAPIDLLselectDynamicTexture = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLbeginUpdateDynamicTexture = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLendUpdateDynamicTexture = nullptr;  // null on this back end
  int (*pAPIDLLallocVertexBuffer)() = nullptr;
  int (*pAPIDLLfreeVertexBuffer)() = nullptr;
  void* (*pAPIDLLgetVertexBuffer)() = nullptr;
  int (*pAPIDLLunregisterVertexBuffer)() = nullptr;
  int (*pAPIDLLallocIndexBuffer)() = nullptr;
  int (*pAPIDLLfreeIndexBuffer)() = nullptr;
  void* (*pAPIDLLgetIndexBuffer)() = nullptr;
  int (*pAPIDLLunregisterIndexBuffer)() = nullptr;
  int (*pAPIDLLsetAlphaRef)(int ref) = nullptr;
  int (*pAPIDLLsetAlphaCompareFunc)(int func) = nullptr;
  int (*pAPIDLLsetStencilEnable)() = nullptr;
  int (*pAPIDLLsetStencilPass)() = nullptr;
  int (*pAPIDLLsetStencilFunc)() = nullptr;
  int (*pAPIDLLsetSrcBlend)(int blend) = nullptr;
  int (*pAPIDLLsetDestBlend)(int blend) = nullptr;
  int (*pAPIDLLsetZCmpFunc)(int func) = nullptr;
  int (*pAPIDLLsetMaxSpecularPower)(float power) = nullptr;
  int (*pAPIDLLsetWaterConstants)() = nullptr;
  APIDLLUnsupported pAPIDLLsetDepthBias = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLsetShaderGPRAllocation = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLsetShaderConstant = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLsetTextureFilterMode = nullptr;  // null on this back end
  int (*pAPIDLLdrawSprite)(const int source[4], const int destination[4], int flags) = nullptr;
  int (*pAPIDLLdrawSpriteFloat)(const float source[4], const float destination[4], int flags) = nullptr;
  int (*pAPIDLLsetClut)(int entryCount, int ignored, const uint32_t* colours) = nullptr;
  int (*pAPIDLLsetMemoryTextureInPlace)(int ignored, void* image, int width, int height) = nullptr;
  APIDLLUnsupported pAPIDLLsetCustomClipPlaneEnable = nullptr;  // null on this back end
  APIDLLUnsupported pAPIDLLsetCustomClipPlane = nullptr;  // null on this back end
};

// Slot names in table order ("init", "kill", ...), for diagnostics and tests.
extern const char* const kAPIDLLSlotNames[kAPIDLLSlotCount];

void bindAPIDLLTable(SAPIDLLTable& table);
void unbindAPIDLLTable(SAPIDLLTable& table);
// Whether slot `index` (0-based, table order) holds a function.
bool isAPIDLLSlotFilled(const SAPIDLLTable& table, int index);
