/*
 * Builds and splits display lists as plain bytes: the writer appends opcodes, counts and vertex
 * values most significant byte first, and the parser steps through them, skipping no-op and
 * cache-invalidate bytes, and records each draw's format, count and first-vertex offset.
 */
#include "host/gx/display_list.h"

#include <cstring>

#include "host/gx/gx_internal.h"

void GXDisplayListWriter::invalidateVtxCache() { m_bytes.push_back(kGXOpInvalidateVtxCache); }

void GXDisplayListWriter::begin(GXPrimitive prim, uint32_t fmt, uint16_t count) {
  // The primitive keeps its top five bits and the format its low three: GX_TRIANGLES (0x88) with
  // format 2 gives opcode 0x8A.
  m_bytes.push_back(static_cast<uint8_t>((prim & 0xF8) | (fmt & 7)));
  u16(count);
}

void GXDisplayListWriter::u8(uint8_t v) { m_bytes.push_back(v); }

void GXDisplayListWriter::u16(uint16_t v) {
  m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  m_bytes.push_back(static_cast<uint8_t>(v));
}

// The float's raw bit pattern is written, high half first.
void GXDisplayListWriter::f32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u16(static_cast<uint16_t>(u >> 16));
  u16(static_cast<uint16_t>(u));
}

void GXDisplayListWriter::pad32() {
  while (m_bytes.size() % 32) m_bytes.push_back(kGXOpNop);
}

GXDisplayListError GXParseDisplayList(const uint8_t* list, uint32_t n, const uint32_t vertexSize[8],
                                      std::vector<GXDisplayListDraw>& draws) {
  uint32_t at = 0;
  while (at < n) {
    uint8_t op = list[at];
    if (op == kGXOpNop || op == kGXOpInvalidateVtxCache) {
      ++at;
      continue;
    }
    if (op < kGXOpDrawFirst || op > kGXOpDrawLast) return kGXDisplayListBadOpcode;
    // at < n here, so n - at cannot wrap.
    if (n - at < 3) return kGXDisplayListTruncated;
    uint16_t count = static_cast<uint16_t>(list[at + 1] << 8 | list[at + 2]);
    at += 3;
    // Computed in 64 bits so that count times vertex size cannot overflow; for example, 4 vertices
    // of 12 bytes need 48 bytes after the three-byte header.
    uint64_t bytes = static_cast<uint64_t>(count) * vertexSize[op & 7];
    if (bytes > n - at) return kGXDisplayListTruncated;
    draws.push_back({static_cast<GXPrimitive>(op & 0xF8), static_cast<uint32_t>(op & 7), count, at});
    at += static_cast<uint32_t>(bytes);
  }
  return kGXDisplayListOk;
}
