// Eight-lane span loops, built with AVX2 where the compiler targets x86-64
// (host/CMakeLists.txt); the caller takes them only on a machine that has it.

#if defined(__AVX2__)
#include "host/gx/gx_span_body.h"

GXSpanFn gxSpanWide8(const GXSpanDraw& D) { return spanFor<8>(D); }
GXSpanPairFn gxSpanPair8(const GXSpanDraw& D) { return pairFor<8>(D); }
GXYuvFn gxYuvPairs8() { return yuvPairs<8>; }
GXFilterFn gxFilterLine8() { return filterLine<8>; }
GXBoxFn gxBoxRow8() { return boxRow<8>; }
GXLodFn gxSpanLod8() { return lodLanes<8>; }
GXBilerpFn gxSpanBilerp8() { return bilerpLanes<8>; }
GXTexTilesFn gxTexCopyTiles8(uint32_t fmt) { return texTilesFor<8>(fmt); }
#else
#include "host/gx/gx_span.h"

GXSpanFn gxSpanWide8(const GXSpanDraw&) { return nullptr; }
GXSpanPairFn gxSpanPair8(const GXSpanDraw&) { return nullptr; }
GXYuvFn gxYuvPairs8() { return nullptr; }
GXFilterFn gxFilterLine8() { return nullptr; }
GXBoxFn gxBoxRow8() { return nullptr; }
GXLodFn gxSpanLod8() { return nullptr; }
GXBilerpFn gxSpanBilerp8() { return nullptr; }
GXTexTilesFn gxTexCopyTiles8(uint32_t) { return nullptr; }
#endif
