// Vertex descriptions: the table of 29 layouts, the ten stock pointers and the
// component setters.

#include <cstring>
#include <initializer_list>

#include "core/mathutil.h"
#include "render/render_records.h"

namespace {

using D = CVertexDesc;

// A component for makeDesc: its word number, its byte offset within the vertex and its format
// code.
struct SComponent {
  int word, offset, format;
};

// Builds a layout in which every component slot starts with offset -1 and format 0, and words[0]
// is also -1; each listed component N then puts its offset at words[N-2] and its format at
// words[N-1], so a later entry for the same word overwrites an earlier one.
constexpr CVertexDesc makeDesc(int32_t stride, int32_t flags, std::initializer_list<SComponent> components) {
  CVertexDesc d{};
  d.stride = stride;
  d.flags = flags;
  d.words[0] = -1;
  for (int i = 3; i < 47; i += 2) {
    d.words[i - 2] = -1;
    d.words[i - 1] = 0;
  }
  for (const SComponent& c : components) {
    d.words[c.word - 2] = c.offset;
    d.words[c.word - 1] = c.format;
  }
  return d;
}

// The compact layouts no code selects: position, normal, uv sets, the first
// set's tangents, then a colour and light-map pair, three extra colours, or
// skinning fields. `packed` stores the normal and tangents in format 10 and
// the coordinates as half floats; otherwise vectors are three floats.
constexpr CVertexDesc makeCompact(int sets, int variant, bool packed) {
  // When packed, vectors are 4 bytes in format 10; otherwise they are 12 bytes in format 3.
  const int vec = packed ? 4 : 12, vecFormat = packed ? 10 : 3;
  int at = 0;
  // The empty list yields a layout with every slot empty; stride and flags are filled in at the
  // end, once the offsets are known.
  std::initializer_list<SComponent> none{};
  CVertexDesc d = makeDesc(0, 0, none);
  // Places components end to end in call order, so each offset is the running byte count and the
  // final count becomes the stride.
  auto put = [&](int word, int bytes, int format) {
    d.words[word - 2] = at;
    d.words[word - 1] = format;
    at += bytes;
  };
  int flags = 0;
  put(D::kWordPos, 12, 3);
  flags |= 0x1;
  put(D::kWordNormal, vec, vecFormat);
  flags |= 0x8;
  // Adds one to three uv sets, each a 4-byte half-float pair, setting flag bits 0x10, 0x20 and
  // 0x40 in turn.
  for (int s = 0; s < sets; ++s) {
    put(D::kWordUV0 + 2 * s, 4, 5);
    flags |= 0x10 << s;
  }
  put(D::kWordDU0, vec, vecFormat);
  put(D::kWordDV0, vec, vecFormat);
  flags |= 0x80;
  if (variant == 0) {
    put(D::kWordColor, 4, 9);
    put(D::kWordUVLM, 4, 5);
    flags |= 0x800 | 0x400;
  } else if (variant == 1) {
    put(D::kWordColor, 4, 9);
    for (int c = 0; c < 3; ++c) put(D::kWordExtraColor0 + 2 * c, 4, 9);
    flags |= 0x800 | 0x20000;
  } else {
    put(D::kWordSkin0, 4, 7);
    put(D::kWordSkin0 + 2, 8, 8);
    flags |= 0x4000 | 0x8000;
  }
  // Worked example: compact(11) is packed with one set and variant 0, giving pos 0, normal 12, uv0
  // 16, du 20, dv 24, colour 28 and light map 32, so the stride is 36 and the flags are 0xC99;
  // unpacked, the same choice gives a stride of 60.
  d.stride = at;
  d.flags = flags;
  return d;
}

// Indices 11 to 19 are packed and 20 to 28 are not. With k as the index minus its group start, the
// layout has k%3+1 sets and variant k/3, so compact(25) is unpacked with 3 sets and variant 1, the
// extra colours.
constexpr CVertexDesc compact(int index) {
  const bool packed = index < 20;
  const int k = (index - (packed ? 11 : 20));
  return makeCompact(k % 3 + 1, k / 3, packed);
}

}  // namespace

// Entries 0 to 10 are spelled out and 18 compact layouts follow, making 29 in all; a layout's
// position in this table equals the index passed to compact and the index used by the stock
// pointers below.
const CVertexDesc vertexDescList[kVertexDescCount] = {
    makeDesc(32, 0x19, {{D::kWordPos, 0, 3}, {D::kWordNormal, 12, 3}, {D::kWordUV0, 24, 2}}),
    makeDesc(32, 0x811, {{D::kWordPos, 0, 3}, {D::kWordUV0, 24, 2}, {D::kWordColor, 16, 9}}),
    makeDesc(60, 0x1C09A,
             {{D::kWordPos, 4, 3}, {D::kWordNormal, 32, 3}, {D::kWordUV0, 52, 2}, {D::kWordDU0, 60, 3},
              {D::kWordDV0, 72, 3}, {33, 0, 7}, {35, 44, 8}, {37, 16, 4}, {39, 84, 2}}),
    makeDesc(112, 0x1C0FA,
             {{D::kWordPos, 4, 3}, {D::kWordNormal, 16, 3}, {7, 28, 2}, {9, 36, 2}, {11, 44, 2},
              {D::kWordDU0, 52, 3}, {D::kWordDV0, 64, 3}, {33, 0, 7}, {35, 76, 8}, {37, 84, 4}, {39, 100, 2}}),
    makeDesc(32, 0x814, {{D::kWordPos, 0, 4}, {D::kWordUV0, 24, 2}, {D::kWordColor, 16, 9}}),
    makeDesc(12, 0x1, {{D::kWordPos, 0, 3}}),
    makeDesc(68, 0xC99,
             {{D::kWordPos, 0, 3}, {D::kWordNormal, 12, 3}, {D::kWordUV0, 24, 2}, {D::kWordDU0, 32, 3},
              {D::kWordDV0, 44, 3}, {D::kWordColor, 64, 9}, {D::kWordUVLM, 56, 2}}),
    makeDesc(148, 0x20FF9,
             {{D::kWordPos, 0, 3}, {D::kWordNormal, 12, 3}, {7, 24, 2}, {9, 32, 2}, {11, 40, 2}, {13, 48, 3},
              {15, 72, 3}, {17, 96, 3}, {19, 60, 3}, {21, 84, 3}, {23, 108, 3}, {D::kWordColor, 128, 9},
              {D::kWordUVLM, 120, 2}, {41, 132, 9}, {43, 136, 9}, {45, 140, 9}}),
    makeDesc(60, 0xC01A,
             {{D::kWordPos, 4, 3}, {D::kWordNormal, 32, 3}, {D::kWordUV0, 52, 2}, {33, 0, 7}, {35, 44, 8},
              {37, 16, 4}}),
    makeDesc(84, 0xCF9,
             {{D::kWordPos, 0, 3}, {D::kWordNormal, 12, 3}, {7, 24, 2}, {9, 32, 2}, {11, 40, 2},
              {D::kWordDU0, 48, 3}, {D::kWordDV0, 60, 3}, {D::kWordColor, 80, 9}, {D::kWordUVLM, 72, 2}}),
    makeDesc(4, 0x2000, {{D::kWordValue, 0, 1}}),
    compact(11), compact(12), compact(13), compact(14), compact(15), compact(16), compact(17), compact(18),
    compact(19), compact(20), compact(21), compact(22), compact(23), compact(24), compact(25), compact(26),
    compact(27), compact(28),
};

const CVertexDesc* const gVertexDescList = vertexDescList;
const CVertexDesc* const kSVertexDesc = &vertexDescList[0];
const CVertexDesc* const kSD3DLVertexDesc = &vertexDescList[1];
const CVertexDesc* const kSBoneVertexDesc = &vertexDescList[2];
const CVertexDesc* const kSBoneVertexEditorDesc = &vertexDescList[3];
const CVertexDesc* const kSD3DTLVertexDesc = &vertexDescList[4];
const CVertexDesc* const kSVertexStencilDesc = &vertexDescList[5];
const CVertexDesc* const kSVertexBasisDesc = &vertexDescList[6];
const CVertexDesc* const kSVertexEditorDesc = &vertexDescList[7];
const CVertexDesc* const kSBoneVertexGen2Desc = &vertexDescList[8];
const CVertexDesc* const kSParticleVertexDesc = &vertexDescList[9];

// Nothing needs setting up here, because the table is filled by its initializer.
void initVertexDescs() {}

namespace {

// Clamps c to [-1,1], where the negated test also sends NaN to -1, then truncates c*scale toward
// zero and keeps the low bits as a two's-complement field; for example, -1 at scale 1023 in 11
// bits gives -1023 & 0x7FF = 0x401, and 0.5 gives 511.
int32_t packField(float c, float scale, int bits) {
  if (!(c >= -1.0f)) c = -1.0f;  // NaN packs like -1
  if (c > 1.0f) c = 1.0f;
  const int32_t i = int32_t(c * scale);
  return i & ((1 << bits) - 1);
}

void putFloats(uint8_t* at, const float* f, int n) { std::memcpy(at, f, size_t(n) * 4); }

// Format 3 writes three floats and format 10 writes one packed word; any other format, including 0
// for an absent component, writes nothing.
void putVector(const CVertexDesc& d, void* v, int word, const CVector& x) {
  const int32_t offset = d.word(word), format = d.word(word + 1);
  uint8_t* at = static_cast<uint8_t*>(v) + offset;
  if (format == 3) {
    const float f[3] = {x.x, x.y, x.z};
    putFloats(at, f, 3);
  } else if (format == 10) {
    const uint32_t w = packUnitVector(x);
    std::memcpy(at, &w, 4);
  }
}

// Format 2 writes two floats and format 5 writes two half floats in 4 bytes; any other format
// writes nothing.
void putUV(const CVertexDesc& d, void* v, int word, const STexCoord& uv) {
  const int32_t offset = d.word(word), format = d.word(word + 1);
  uint8_t* at = static_cast<uint8_t*>(v) + offset;
  if (format == 2) {
    const float f[2] = {uv.u, uv.v};
    putFloats(at, f, 2);
  } else if (format == 5) {
    const uint16_t h[2] = {floatToHalf(uv.u), floatToHalf(uv.v)};
    std::memcpy(at, h, 4);
  }
}

}  // namespace

// x fills bits 0 to 10 and y bits 11 to 21, both at scale 1023, while z fills bits 22 to 31 at
// scale 511.
uint32_t packUnitVector(const CVector& v) {
  return uint32_t(packField(v.x, 1023.0f, 11)) | uint32_t(packField(v.y, 1023.0f, 11)) << 11 |
         uint32_t(packField(v.z, 511.0f, 10)) << 22;
}

// Writes three floats at the position offset without reading the format word.
void CVertexDesc::setPos(void* v, const CVector& p) const {
  const float f[3] = {p.x, p.y, p.z};
  putFloats(static_cast<uint8_t*>(v) + word(kWordPos), f, 3);
}
void CVertexDesc::setNormal(void* v, const CVector& n) const { putVector(*this, v, kWordNormal, n); }
void CVertexDesc::setUV(void* v, int set, const STexCoord& uv) const { putUV(*this, v, kWordUV0 + 2 * set, uv); }
void CVertexDesc::setUVLM(void* v, const STexCoord& uv) const { putUV(*this, v, kWordUVLM, uv); }
void CVertexDesc::setDU(void* v, int set, const CVector& d) const { putVector(*this, v, kWordDU0 + 2 * set, d); }
void CVertexDesc::setDV(void* v, int set, const CVector& d) const { putVector(*this, v, kWordDV0 + 2 * set, d); }
// Copies the 32-bit value in host byte order to the colour offset without reading the format word.
void CVertexDesc::setColor(void* v, uint32_t argb) const {
  std::memcpy(static_cast<uint8_t*>(v) + word(kWordColor), &argb, 4);
}
