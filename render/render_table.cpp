/*
 * Builds the render API's function table for this back end. bindAPIDLLTable clears the table and
 * then points each supported slot at its back-end function. The slots it does not name stay null,
 * among them setMotionBlur, polyListBone, the shadow-cube, volume, depth- and dynamic-texture,
 * shader, depth-bias, filter-mode and clip-plane slots. kAPIDLLSlotNames gives a name for each
 * slot index. isAPIDLLSlotFilled reads a slot by index through the table's uniform pointer layout.
 */
#include "render/render_table.h"

#include <cstring>

#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"

// Every slot is one function pointer, so the table can be read slot by slot.
static_assert(sizeof(SAPIDLLTable) == kAPIDLLSlotCount * sizeof(APIDLLUnsupported));

// One name per slot index, in the table's slot order, so a slot index can be reported by name
// alongside isAPIDLLSlotFilled.
const char* const kAPIDLLSlotNames[kAPIDLLSlotCount] = {
    "init",
    "kill",
    "initCard",
    "toggle",
    "finishDMA",
    "setMotionBlur",
    "beginScene",
    "endScene",
    "lockFrame",
    "unlockFrame",
    "allocateTexture",
    "registerTexture",
    "unregisterTexture",
    "uploadTexture",
    "selectTexture",
    "freeTexture",
    "clear",
    "setViewport",
    "setProjection",
    "setOpacity",
    "setColorWriteEnable",
    "setConstantColor",
    "setAmbientLightColor",
    "setLightColor",
    "setTransform",
    "setTextureTransform",
    "polyListV",
    "polyListBasis",
    "polyListBone",
    "createDynamicMeshBasis",
    "renderDynamicMeshBasis",
    "polyListStencil",
    "setMatrixPalette",
    "setLastMatrixPalette",
    "polyListD3DL",
    "polyListD3DTL",
    "polyList",
    "quadList",
    "triList",
    "dotListD3DL",
    "dotListD3DTL",
    "lineListD3DL",
    "lineListD3DTL",
    "setLineThickness",
    "resetTextureCache",
    "createSpecialTextures",
    "freeSpecialTextures",
    "enableCulling",
    "enableClipping",
    "disableTextureStage",
    "invalidateTextureStage",
    "setTextureClamp",
    "setFog",
    "setFillMode",
    "enableLighting",
    "setOmniLight",
    "setGlow",
    "drawPixels",
    "setMultiTextureBlend",
    "setSelfIlluminationColor",
    "beginCubeMapRender",
    "endCubeMapRender",
    "selectCubeTexture",
    "beginShadowMapRender",
    "endShadowMapRender",
    "selectShadowMapTexture",
    "getShadowMapTextureHandle",
    "getRenderTextureHandle",
    "getDynamicTextureHandle",
    "copyDepthToTexture",
    "selectDepthTexture",
    "beginShadowCubeRender",
    "endShadowCubeRender",
    "selectShadowCubeTexture",
    "transferDataToVolume",
    "selectVolumeTexture",
    "beginRenderToTexture",
    "endRenderToTexture",
    "selectRenderTexture",
    "copyBackBufferToRenderTexture",
    "selectDynamicTexture",
    "beginUpdateDynamicTexture",
    "endUpdateDynamicTexture",
    "allocVertexBuffer",
    "freeVertexBuffer",
    "getVertexBuffer",
    "unregisterVertexBuffer",
    "allocIndexBuffer",
    "freeIndexBuffer",
    "getIndexBuffer",
    "unregisterIndexBuffer",
    "setAlphaRef",
    "setAlphaCompareFunc",
    "setStencilEnable",
    "setStencilPass",
    "setStencilFunc",
    "setSrcBlend",
    "setDestBlend",
    "setZCmpFunc",
    "setMaxSpecularPower",
    "setWaterConstants",
    "setDepthBias",
    "setShaderGPRAllocation",
    "setShaderConstant",
    "setTextureFilterMode",
    "drawSprite",
    "drawSpriteFloat",
    "setClut",
    "setMemoryTextureInPlace",
    "setCustomClipPlaneEnable",
    "setCustomClipPlane",
};

void bindAPIDLLTable(SAPIDLLTable& table) {
  // Zeroing first is what leaves every unnamed slot null, and it clears anything a previous bind
  // left behind.
  table = {};
  table.pAPIDLLinit = APIDLLinit;
  table.pAPIDLLkill = APIDLLkill;
  // APIDLLinitCard is overloaded; the slot's pointer type selects the form, and the header marks
  // the three-argument one as the table's.
  table.pAPIDLLinitCard = APIDLLinitCard;
  table.pAPIDLLtoggle = APIDLLtoggle;
  table.pAPIDLLfinishDMA = APIDLLfinishDMA;
  table.pAPIDLLbeginScene = APIDLLbeginScene;
  table.pAPIDLLendScene = APIDLLendScene;
  table.pAPIDLLlockFrame = APIDLLlockFrame;
  table.pAPIDLLunlockFrame = APIDLLunlockFrame;
  table.pAPIDLLallocateTexture = APIDLLallocateTexture;
  table.pAPIDLLregisterTexture = APIDLLregisterTexture;
  table.pAPIDLLunregisterTexture = APIDLLunregisterTexture;
  table.pAPIDLLuploadTexture = APIDLLuploadTexture;
  table.pAPIDLLselectTexture = APIDLLselectTexture;
  table.pAPIDLLfreeTexture = APIDLLfreeTexture;
  table.pAPIDLLclear = APIDLLclear;
  table.pAPIDLLsetViewport = APIDLLsetViewport;
  table.pAPIDLLsetProjection = APIDLLsetProjection;
  table.pAPIDLLsetOpacity = APIDLLsetOpacity;
  table.pAPIDLLsetColorWriteEnable = APIDLLsetColorWriteEnable;
  table.pAPIDLLsetConstantColor = APIDLLsetConstantColor;
  table.pAPIDLLsetAmbientLightColor = APIDLLsetAmbientLightColor;
  table.pAPIDLLsetLightColor = APIDLLsetLightColor;
  table.pAPIDLLsetTransform = APIDLLsetTransform;
  table.pAPIDLLsetTextureTransform = APIDLLsetTextureTransform;
  // Only the typed polygon lists are bound here; the bone-vertex list slot stays null.
  table.pAPIDLLpolyListV = APIDLLpolyListV;
  table.pAPIDLLpolyListBasis = APIDLLpolyListBasis;
  table.pAPIDLLcreateDynamicMeshBasis = APIDLLcreateDynamicMeshBasis;
  table.pAPIDLLrenderDynamicMeshBasis = APIDLLrenderDynamicMeshBasis;
  table.pAPIDLLpolyListStencil = APIDLLpolyListStencil;
  table.pAPIDLLsetMatrixPalette = APIDLLsetMatrixPalette;
  table.pAPIDLLsetLastMatrixPalette = APIDLLsetLastMatrixPalette;
  table.pAPIDLLpolyListD3DL = APIDLLpolyListD3DL;
  table.pAPIDLLpolyListD3DTL = APIDLLpolyListD3DTL;
  table.pAPIDLLpolyList = APIDLLpolyList;
  table.pAPIDLLquadList = APIDLLquadList;
  table.pAPIDLLtriList = APIDLLtriList;
  table.pAPIDLLdotListD3DL = APIDLLdotListD3DL;
  table.pAPIDLLdotListD3DTL = APIDLLdotListD3DTL;
  table.pAPIDLLlineListD3DL = APIDLLlineListD3DL;
  table.pAPIDLLlineListD3DTL = APIDLLlineListD3DTL;
  table.pAPIDLLsetLineThickness = APIDLLsetLineThickness;
  table.pAPIDLLresetTextureCache = APIDLLresetTextureCache;
  table.pAPIDLLcreateSpecialTextures = APIDLLcreateSpecialTextures;
  table.pAPIDLLfreeSpecialTextures = APIDLLfreeSpecialTextures;
  table.pAPIDLLenableCulling = APIDLLenableCulling;
  table.pAPIDLLenableClipping = APIDLLenableClipping;
  table.pAPIDLLdisableTextureStage = APIDLLdisableTextureStage;
  table.pAPIDLLinvalidateTextureStage = APIDLLinvalidateTextureStage;
  table.pAPIDLLsetTextureClamp = APIDLLsetTextureClamp;
  table.pAPIDLLsetFog = APIDLLsetFog;
  table.pAPIDLLsetFillMode = APIDLLsetFillMode;
  table.pAPIDLLenableLighting = APIDLLenableLighting;
  table.pAPIDLLsetOmniLight = APIDLLsetOmniLight;
  table.pAPIDLLsetGlow = APIDLLsetGlow;
  table.pAPIDLLdrawPixels = APIDLLdrawPixels;
  table.pAPIDLLsetMultiTextureBlend = APIDLLsetMultiTextureBlend;
  table.pAPIDLLsetSelfIlluminationColor = APIDLLsetSelfIlluminationColor;
  table.pAPIDLLbeginCubeMapRender = APIDLLbeginCubeMapRender;
  table.pAPIDLLendCubeMapRender = APIDLLendCubeMapRender;
  table.pAPIDLLselectCubeTexture = APIDLLselectCubeTexture;
  table.pAPIDLLbeginShadowMapRender = APIDLLbeginShadowMapRender;
  table.pAPIDLLendShadowMapRender = APIDLLendShadowMapRender;
  table.pAPIDLLselectShadowMapTexture = APIDLLselectShadowMapTexture;
  // The render-to-texture slots are bound, but the shadow-cube, volume and dynamic-texture slots
  // next to them are not.
  table.pAPIDLLbeginRenderToTexture = APIDLLbeginRenderToTexture;
  table.pAPIDLLendRenderToTexture = APIDLLendRenderToTexture;
  table.pAPIDLLselectRenderTexture = APIDLLselectRenderTexture;
  table.pAPIDLLcopyBackBufferToRenderTexture = APIDLLcopyBackBufferToRenderTexture;
  table.pAPIDLLallocVertexBuffer = APIDLLallocVertexBuffer;
  table.pAPIDLLfreeVertexBuffer = APIDLLfreeVertexBuffer;
  table.pAPIDLLgetVertexBuffer = APIDLLgetVertexBuffer;
  table.pAPIDLLunregisterVertexBuffer = APIDLLunregisterVertexBuffer;
  table.pAPIDLLallocIndexBuffer = APIDLLallocIndexBuffer;
  table.pAPIDLLfreeIndexBuffer = APIDLLfreeIndexBuffer;
  table.pAPIDLLgetIndexBuffer = APIDLLgetIndexBuffer;
  table.pAPIDLLunregisterIndexBuffer = APIDLLunregisterIndexBuffer;
  table.pAPIDLLsetAlphaRef = APIDLLsetAlphaRef;
  table.pAPIDLLsetAlphaCompareFunc = APIDLLsetAlphaCompareFunc;
  table.pAPIDLLsetStencilEnable = APIDLLsetStencilEnable;
  table.pAPIDLLsetStencilPass = APIDLLsetStencilPass;
  table.pAPIDLLsetStencilFunc = APIDLLsetStencilFunc;
  table.pAPIDLLsetSrcBlend = APIDLLsetSrcBlend;
  table.pAPIDLLsetDestBlend = APIDLLsetDestBlend;
  table.pAPIDLLsetZCmpFunc = APIDLLsetZCmpFunc;
  table.pAPIDLLsetMaxSpecularPower = APIDLLsetMaxSpecularPower;
  table.pAPIDLLsetWaterConstants = APIDLLsetWaterConstants;
  table.pAPIDLLdrawSprite = APIDLLdrawSprite;
  table.pAPIDLLdrawSpriteFloat = APIDLLdrawSpriteFloat;
  table.pAPIDLLsetClut = APIDLLsetClut;
  table.pAPIDLLsetMemoryTextureInPlace = APIDLLsetMemoryTextureInPlace;
}

// Clears every slot to null, so isAPIDLLSlotFilled then reports false for all of them.
void unbindAPIDLLTable(SAPIDLLTable& table) { table = {}; }

bool isAPIDLLSlotFilled(const SAPIDLLTable& table, int index) {
  // Indices outside the table read as empty rather than touching memory past it.
  if (index < 0 || index >= kAPIDLLSlotCount) return false;
  APIDLLUnsupported slot;
  // Copies the pointer's bytes at index x pointer size. The static_assert above makes that offset
  // land exactly on slot `index`, with no padding or other members between slots.
  std::memcpy(&slot, reinterpret_cast<const unsigned char*>(&table) + size_t(index) * sizeof(slot), sizeof(slot));
  // Null means bindAPIDLLTable named no function for this slot, or the table has been unbound.
  return slot != nullptr;
}
