// Four-lane span loops in the baseline instruction set (SSE2 on x86-64, plain
// code elsewhere).

#include "host/gx/gx_span_body.h"

GXSpanFn gxSpanWide4(const GXSpanDraw& D) { return spanFor<4>(D); }
GXYuvFn gxYuvPairs4() { return yuvPairs<4>; }
GXFilterFn gxFilterLine4() { return filterLine<4>; }
GXBoxFn gxBoxRow4() { return boxRow<4>; }
GXLodFn gxSpanLod4() { return lodLanes<4>; }
GXBilerpFn gxSpanBilerp4() { return bilerpLanes<4>; }
GXTexTilesFn gxTexCopyTiles4(uint32_t fmt) { return texTilesFor<4>(fmt); }
