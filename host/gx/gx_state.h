#pragma once
// The GPU's state as the GX calls set it. The CPU side keeps one copy (what
// tests read through hostGXGetState) and sends every change through the FIFO
// to the GPU's own copy, so both agree at each point of the command stream.
// Plain data: copied byte-wise into and out of the FIFO.

#include <cstdint>

#include "host/gx/gx.h"

struct GXAttrFmtState {
  uint8_t cnt, type, frac;
};
struct GXChanCtrlState {
  uint8_t enable, ambSrc, matSrc, diffFn, attnFn;
  uint8_t lightMask;
};
struct GXTexGenState {
  uint8_t func, src, normalize;
  uint32_t mtx, postMtx;
};
struct GXTevStageState {
  uint8_t coord, map, color;               // GXSetTevOrder
  uint8_t colorIn[4], alphaIn[4];
  uint8_t colorOp, colorBias, colorScale, colorClamp, colorOut;
  uint8_t alphaOp, alphaBias, alphaScale, alphaClamp, alphaOut;
  uint8_t kColorSel, kAlphaSel, rasSwap, texSwap, direct;
};

struct GXHostState {
  // Vertices.
  uint8_t vtxDesc[GX_VA_MAX_ATTR];                    // GXAttrType
  GXAttrFmtState vtxAttrFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
  const uint8_t* arrayBase[GX_VA_MAX_ATTR];
  uint32_t arrayStride[GX_VA_MAX_ATTR];
  // Transform.
  float xfMem[64][4];                                 // rows; matrix ids address them
  float nrmMem[10][3][3];                             // normal matrix per GX_PNMTXn
  uint32_t currentMtx;                                // GX_PNMTXn
  uint32_t projType;
  float proj[6];                                      // see GXGetProjectionv
  float viewport[6];                                  // left, top, width, height, near, far
  uint32_t scissor[4];                                // left, top, width, height
  int32_t scissorOffset[2];
  uint8_t cullMode, clipMode;
  uint8_t lineWidth, lineTexOffsets, pointSize, pointTexOffsets;
  // Lighting channels and texture coordinates.
  uint8_t numChans;
  GXChanCtrlState chanCtrl[4];                        // COLOR0, COLOR1, ALPHA0, ALPHA1
  GXColor chanAmb[2], chanMat[2];
  GXLightObj lights[8];
  uint8_t numTexGens;
  GXTexGenState texGen[8];
  // Combiner and textures.
  uint8_t numTevStages, numIndStages;
  GXTevStageState tev[GX_MAX_TEVSTAGE];
  GXColor kColor[4];
  uint8_t swapTable[4][4];
  GXTexObj texMap[GX_MAX_TEXMAP];
  GXTlutObj tlut[20];
  // Pixel engine.
  uint8_t blendType, blendSrc, blendDst, logicOp;
  uint8_t zEnable, zFunc, zUpdate, zBeforeTex;
  uint8_t alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
  uint8_t fogType;
  float fogStart, fogEnd, fogNear, fogFar;
  GXColor fogColor;
  uint8_t colorUpdate, alphaUpdate, dither, pixelFmt, zFmt;
  // Copies.
  uint16_t dispSrc[4];
  uint16_t dispDstWidth, dispDstHeight;
  float dispYScale;
  uint32_t dispLines;
  uint8_t gamma;
  uint8_t copyAA, vfEnable;
  uint8_t samplePattern[12][2];
  uint8_t vfilter[7];
  GXColor copyClearColor;
  uint32_t copyClearZ;
  uint16_t texSrc[4];
  uint16_t texDstWidth, texDstHeight;
  uint8_t texFmt, texMipmap;
};
