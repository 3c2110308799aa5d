#include "platform/vertex_formats.h"

#include "host/gx/gx.h"
#include "platform/render_state_ops.h"

const uint32_t vtxFlagList[3] = {0x19, 0x60011, 0x60019};
bool directSkeletalPosNormMode = false;

namespace {

// The fixed descriptions of types 0-2: every attribute sent directly.
const GXVtxDescList vtxDescList[3][5] = {
    {{GX_VA_POS, GX_DIRECT}, {GX_VA_NRM, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}},
    {{GX_VA_POS, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}},
    {{GX_VA_POS, GX_DIRECT}, {GX_VA_NRM, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT},
     {GX_VA_NULL, GX_NONE}},
};

// What the last setVertexType set; -1: nothing yet.
int lastVertexType = -1;
GXAttrType lastIndexType = GX_NONE;
uint32_t lastVertexFlags = 0;
bool lastDirectPosNorm = false;

struct SFormatRow {
  GXCompType pos;
  uint8_t posFrac;
  GXCompType nrm;
  GXCompType clr0, clr1;
  GXCompType tex;
  uint8_t texFrac;
};
const SFormatRow kFormats[7] = {
    {GX_F32, 0, GX_F32, GX_RGBA8, GX_RGBA8, GX_F32, 0},
    {GX_S16, 7, GX_S8, GX_RGB565, GX_RGBA4, GX_S16, 10},
    {GX_S16, 7, GX_S8, GX_RGBA8, GX_RGBA4, GX_S16, 10},
    {GX_S16, 5, GX_S8, GX_RGB565, GX_RGBA4, GX_S16, 10},
    {GX_S16, 3, GX_S8, GX_RGB565, GX_RGBA4, GX_S16, 10},
    {GX_S16, 3, GX_S8, GX_RGBA8, GX_RGBA4, GX_S16, 10},
    {GX_F32, 0, GX_F32, GX_RGBA4, GX_RGBA4, GX_S16, 10},
};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// -1 selects float; any other value is the fraction bits of signed 16-bit values.
void setFracFormat(GXAttr attr, GXCompCnt cnt, int8_t fracBits) {
  if (fracBits == -1)
    GXSetVtxAttrFmt(GX_VTXFMT7, attr, cnt, GX_F32, 0);
  else
    GXSetVtxAttrFmt(GX_VTXFMT7, attr, cnt, GX_S16, static_cast<uint8_t>(fracBits));
}

void setPacketFormat(const SGCPacketHeader& h) {
  const uint32_t f = h.vertexDataFlags;
  setFracFormat(GX_VA_POS, GX_POS_XYZ, h.posFracBits);
  if (f & kVtxFlagNBT)
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NBT, GX_NRM_NBT, GX_S8, 6);
  else
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NRM, GX_NRM_XYZ, GX_S8, 6);
  const bool c0 = f & kVtxFlagColor0, alpha = f & kVtxFlagAlpha, lightMap = f & kVtxFlagLightMapUV;
  GXCompType clr0 = GX_RGBA4;
  if (c0 && alpha)
    clr0 = GX_RGBA8;
  else if ((c0 && !alpha) || (lightMap && alpha && !c0))
    clr0 = GX_RGB565;
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, clr0 == GX_RGB565 ? GX_CLR_RGB : GX_CLR_RGBA, clr0, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA4, 0);
  setFracFormat(GX_VA_TEX0, GX_TEX_ST, h.uv0FracBits);
  // The extra sets follow texture coordinate 0 in the order light map, A, B,
  // each on the next slot that is present.
  uint32_t slot = GX_VA_TEX1;
  if (f & kVtxFlagLightMapUV) setFracFormat(GXAttr(slot++), GX_TEX_ST, h.uv1FracBits);
  if (f & kVtxFlagUVSetA) setFracFormat(GXAttr(slot++), GX_TEX_ST, h.uv2FracBits);
  if (f & kVtxFlagUVSetB) setFracFormat(GXAttr(slot++), GX_TEX_ST, h.uv3FracBits);
}

void describePacket(const SGCPacketHeader& h, GXAttrType indexType, bool directPosNorm) {
  const uint32_t f = h.vertexDataFlags;
  const GXAttrType posNorm = directPosNorm ? GX_DIRECT : indexType;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, posNorm);
  GXSetVtxDesc((f & kVtxFlagNBT) ? GX_VA_NBT : GX_VA_NRM, posNorm);
  const bool c0 = f & kVtxFlagColor0, alpha = f & kVtxFlagAlpha;
  if (c0 || alpha) {
    GXSetVtxDesc(GX_VA_CLR0, indexType);
    const bool onlyColour0 = alpha && (f & kVtxFlagLightMapUV) && !c0;
    if ((f & kVtxFlagColor1) && !onlyColour0) GXSetVtxDesc(GX_VA_CLR1, indexType);
  }
  GXSetVtxDesc(GX_VA_TEX0, indexType);
  uint32_t slot = GX_VA_TEX1;
  if (f & kVtxFlagLightMapUV) GXSetVtxDesc(GXAttr(slot++), indexType);
  if (f & kVtxFlagUVSetA) GXSetVtxDesc(GXAttr(slot++), indexType);
  if (f & kVtxFlagUVSetB) GXSetVtxDesc(GXAttr(slot++), indexType);
}

}  // namespace

namespace {

int componentBytes(GXCompType t) { return t == GX_F32 ? 4 : t == GX_S16 || t == GX_U16 ? 2 : 1; }
int colourBytes(GXCompType t) { return t == GX_RGBA8 || t == GX_RGBX8 ? 4 : t == GX_RGB8 || t == GX_RGBA6 ? 3 : 2; }

}  // namespace

const char* gcPacketDataFault(const uint8_t* data, int64_t size) {
  if (!data || size < kSGCPacketHeaderSize) return "shorter than its header";
  const SGCPacketHeader h = SGCPacketHeader::read(data);
  if (h.displayListSize > size - kSGCPacketHeaderSize) return "display list runs past the data";
  if (h.indexType != 1 && h.indexType != 2) return nullptr;  // direct: the list carries the vertices
  if (int64_t(h.displayListSize) + h.vertexDataSize > size - kSGCPacketHeaderSize)
    return "vertex data runs past the data";
  // The attributes describePacket names, each at the offset render() points
  // its array to; how many bytes the GPU reads there depends on the format
  // table a draw selects.
  enum { kPos, kNrm, kClr0, kClr1, kTex };
  struct SAttr {
    int kind, offset;
    int bytes;    // in the header's own format
  } attrs[8];
  int count = 0, offset = 0;
  const uint32_t f = h.vertexDataFlags;
  const bool nbt = f & kVtxFlagNBT, c0 = f & kVtxFlagColor0, alpha = f & kVtxFlagAlpha;
  const auto add = [&](int kind, int bytes) {
    attrs[count++] = {kind, offset, bytes};
    offset += bytes;
  };
  const auto uv = [](int8_t frac) { return frac == -1 ? 8 : 4; };
  add(kPos, h.posFracBits == -1 ? 12 : 6);
  add(kNrm, nbt ? 9 : 3);
  if (c0) {
    add(kClr0, alpha ? 4 : 2);
    if (f & kVtxFlagColor1) add(kClr1, 2);
  } else if (alpha) {
    add(kClr0, 2);
    if (!(f & kVtxFlagLightMapUV) && (f & kVtxFlagColor1)) add(kClr1, 2);
  }
  add(kTex, uv(h.uv0FracBits));
  if (f & kVtxFlagLightMapUV) add(kTex, uv(h.uv1FracBits));
  if (f & kVtxFlagUVSetA) add(kTex, uv(h.uv2FracBits));
  if (f & kVtxFlagUVSetB) add(kTex, uv(h.uv3FracBits));
  // The bytes past a record's start a draw in format `fmt` reads. Format 7
  // is the header's own when it names 7, else whatever an earlier packet
  // left: its largest forms.
  const auto extent = [&](int fmt) {
    int64_t most = 0;
    for (int i = 0; i < count; ++i) {
      const SAttr& a = attrs[i];
      int bytes = 0;
      if (fmt < 7) {
        const SFormatRow& r = kFormats[fmt];
        bytes = a.kind == kPos    ? 3 * componentBytes(r.pos)
                : a.kind == kNrm  ? (nbt ? 9 : 3) * componentBytes(r.nrm)
                : a.kind == kClr0 ? colourBytes(r.clr0)
                : a.kind == kClr1 ? colourBytes(r.clr1)
                                  : 2 * componentBytes(r.tex);
      } else {
        bytes = h.vertexFormat == 7 ? a.bytes
                : a.kind == kPos        ? 12
                : a.kind == kNrm        ? (nbt ? 9 : 3)
                : a.kind == kClr0       ? 4
                : a.kind == kClr1       ? 2
                                        : 8;
      }
      if (a.offset + bytes > most) most = a.offset + bytes;
    }
    return most;
  };
  // The list as the GPU walks it: padding and cache invalidations skipped,
  // draws of `vertices` vertices, anything else (or a draw cut short) ends it.
  const int indexBytes = h.indexType == 1 ? 1 : 2;
  const int64_t vertexBytes = int64_t(count) * indexBytes;
  const uint8_t* list = data + kSGCPacketHeaderSize;
  const int64_t n = h.displayListSize;
  for (int64_t at = 0; at < n;) {
    const uint8_t op = list[at];
    if (op == 0x00 || op == 0x08) {
      ++at;
      continue;
    }
    if (op < 0x80 || op > 0xB7 || n - at < 3) break;
    const int64_t vertices = int64_t(list[at + 1]) << 8 | list[at + 2];
    at += 3;
    if (vertices * vertexBytes > n - at) break;
    int64_t highest = -1;
    for (int64_t k = 0; k < vertices * count; ++k, at += indexBytes) {
      const int64_t index = indexBytes == 1 ? list[at] : int64_t(list[at]) << 8 | list[at + 1];
      if (index > highest) highest = index;
    }
    if (highest >= 0 && highest * h.vertexStride + extent(op & 7) > int64_t(h.vertexDataSize))
      return "display list names a vertex past the vertex data";
  }
  return nullptr;
}

SGCPacketHeader SGCPacketHeader::read(const uint8_t* b) {
  SGCPacketHeader h;
  h.displayListSize = be32(b);
  h.vertexDataFlags = be32(b + 4);
  h.vertexDataSize = be32(b + 8);
  h.vertexStride = b[12];
  h.posFracBits = static_cast<int8_t>(b[13]);
  h.uv0FracBits = static_cast<int8_t>(b[14]);
  h.indexType = b[15];
  h.vertexFormat = b[16];
  h.version = b[17];
  h.uv1FracBits = static_cast<int8_t>(b[18]);
  h.uv2FracBits = static_cast<int8_t>(b[19]);
  h.uv3FracBits = static_cast<int8_t>(b[20]);
  h.indicesPerVertex = b[21];
  h.skinOffsetUnits = b[22];
  return h;
}

void SGCPacketHeader::write(uint8_t* b) const {
  for (int i = 0; i < kSGCPacketHeaderSize; ++i) b[i] = 0;
  putBe32(b, displayListSize);
  putBe32(b + 4, vertexDataFlags);
  putBe32(b + 8, vertexDataSize);
  b[12] = vertexStride;
  b[13] = static_cast<uint8_t>(posFracBits);
  b[14] = static_cast<uint8_t>(uv0FracBits);
  b[15] = indexType;
  b[16] = vertexFormat;
  b[17] = version;
  b[18] = static_cast<uint8_t>(uv1FracBits);
  b[19] = static_cast<uint8_t>(uv2FracBits);
  b[20] = static_cast<uint8_t>(uv3FracBits);
  b[21] = indicesPerVertex;
  b[22] = skinOffsetUnits;
}

void setupVertexDescs() {
  for (uint32_t i = 0; i < 7; ++i) {
    const SFormatRow& r = kFormats[i];
    const GXVtxFmt fmt = GXVtxFmt(i);
    GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, r.pos, r.posFrac);
    // One format serves the normal and the NBT triple: the plain normal's count
    // goes last, so lit vertices send three components (an NBT description still
    // sends nine).
    GXSetVtxAttrFmt(fmt, GX_VA_NBT, GX_NRM_NBT, r.nrm, r.nrm == GX_S8 ? 6 : 0);
    GXSetVtxAttrFmt(fmt, GX_VA_NRM, GX_NRM_XYZ, r.nrm, r.nrm == GX_S8 ? 6 : 0);
    GXSetVtxAttrFmt(fmt, GX_VA_CLR0, r.clr0 == GX_RGB565 ? GX_CLR_RGB : GX_CLR_RGBA, r.clr0, 0);
    GXSetVtxAttrFmt(fmt, GX_VA_CLR1, GX_CLR_RGBA, r.clr1, 0);
    for (uint32_t t = GX_VA_TEX0; t <= GX_VA_TEX7; ++t)
      GXSetVtxAttrFmt(fmt, GXAttr(t), GX_TEX_ST, r.tex, r.texFrac);
  }
  // The Flash and video kits leave their own description behind: send ours again.
  lastVertexType = -1;
}

void setVertexType(EWiiVertexType vertexType, const SGCPacketHeader* header) {
  if (vertexType >= eWiiVertexLit && vertexType <= eWiiVertexLitColored) {
    if (vertexType == lastVertexType && !forceStateChanges) return;
    GXClearVtxDesc();
    GXSetVtxDescv(vtxDescList[vertexType]);
    lastVertexType = vertexType;
    return;
  }
  if (vertexType != eWiiVertexPacket || !header) return;
  const GXAttrType indexType =
      header->indexType == 1 ? GX_INDEX8 : header->indexType == 2 ? GX_INDEX16 : GX_DIRECT;
  const bool direct = directSkeletalPosNormMode;
  // The switch is one draw's: cleared at every packet set-up, so it never
  // carries over to the next packet even when the description is kept.
  directSkeletalPosNormMode = false;
  const bool same = lastVertexType == eWiiVertexPacket && lastIndexType == indexType &&
                    lastVertexFlags == header->vertexDataFlags && lastDirectPosNorm == direct;
  if (!same || header->vertexFormat == 6 || header->vertexFormat == 7) {
    describePacket(*header, indexType, direct);
    lastVertexType = eWiiVertexPacket;
    lastIndexType = indexType;
    lastVertexFlags = header->vertexDataFlags;
    lastDirectPosNorm = direct;
  }
  if (header->vertexFormat == 7) setPacketFormat(*header);
}

void resetVertexTypeCache() { lastVertexType = -1; }
