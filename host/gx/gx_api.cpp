// The CPU side of the GX calls: each keeps the CPU's copy of the state, records
// the call when the recorder is on, and sends the change down the FIFO.

#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/os/os_fatal.h"

namespace {

// Keeps a CPU-side copy of the GX state in gCpu. Each setter checks or clamps its arguments,
// updates that copy, and sends the changed bytes down the command stream as a state command. That
// command carries the member's byte offset and length inside the state struct, so the GPU's copy
// changes at the same place. Draw-done markers, draw syncs, display lists, copies and vertex data
// are written straight into the stream as opcodes through gxCpuStartCommand and the gxCpuPut
// helpers. When recording is on, most calls also append a "name(args)" text line that tests can
// count by name. GXInit must run first: it stops the GPU side, resets the state and the ring, and
// starts the GPU again.
GXHostState gCpu;
uint8_t gCpuRenderTarget = 0;  // the surface the command stream draws on from here
GXFifoObj gDefaultFifo;
GXFifoObj* gCpuFifo = nullptr;
GXFifoObj* gGpFifo = nullptr;
// GXInit seeds this from the GPU's own counter, so new markers get numbers above the last one the
// GPU reports.
std::atomic<uint32_t> gDrawDoneSeq{0};   // the last draw-done marker's number

// Off until hostGXRecord(true); gRecord keeps growing until hostGXClearRecord empties it.
bool gRecording = false;
std::vector<std::string> gRecord;

void recordCall(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the arguments into a 512-byte buffer, and vsnprintf cuts longer text. A long line, such
// as a matrix load with many %g values, may lose its tail, but it still starts with the name and
// '(', which is all hostGXCountRecorded checks.
void recordCall(const char* name, const char* format, ...) {
  char args[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(args, sizeof args, format, ap);
  va_end(ap);
  gRecord.push_back(std::string(name) + "(" + args + ")");
}

// The do/while(0) makes the macro a single statement, so it is safe after an unbraced if. The
// arguments are only evaluated while recording is on. Calls without arguments pass "%s","" and so
// record "name()".
#define REC(name, ...)                               \
  do {                                               \
    if (gRecording) recordCall(name, __VA_ARGS__);   \
  } while (0)

// Records only whether a pointer is null, so recorded lines do not depend on addresses and compare
// equal between runs.
const char* ptrText(const void* p) { return p ? "ptr" : "null"; }

// Sends the bytes of one member of the CPU copy to the same place of the GPU's copy.
template <class T>
void sendState(const T& member) {
  // The member must lie inside gCpu, because its offset is taken by subtracting gCpu's address. A
  // member elsewhere would give a meaningless offset.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&member);
  size_t off = static_cast<size_t>(p - reinterpret_cast<const uint8_t*>(&gCpu));
  static_assert(sizeof(T) < 0x10000);
  uint16_t off16 = static_cast<uint16_t>(off), len = static_cast<uint16_t>(sizeof(T));
  // The command is 1 opcode byte, a 2-byte offset, a 2-byte length, then the bytes. For example, a
  // 4-byte float member makes a 9-byte command.
  gxCpuStartCommand(5u + len);
  gxCpuPut8(kGXOpState);
  gxCpuPut(&off16, 2);  // host order: only the GPU of this process reads it
  gxCpuPut(&len, 2);
  gxCpuPut(p, len);
}

// fetch_add returns the old value, so adding 1 gives this marker's number: with the counter at 7,
// this marker is 8 and the counter becomes 8. The marker is only queued, and the caller decides
// whether to publish or wait.
uint32_t putDrawDone() {
  const uint32_t seq = gDrawDoneSeq.fetch_add(1) + 1;
  gxCpuStartCommand(5);
  gxCpuPut8(kGXOpDrawDone);
  gxCpuPut32(seq);
  return seq;
}

// A one-byte command with no payload, used for the sync and cache-invalidate calls.
void sendOp(uint8_t op) {
  gxCpuStartCommand(1);
  gxCpuPut8(op);
}

// Maps the single channel ids to chanCtrl slots 0 to 3 (color0, color1, alpha0, alpha1). Combined
// and unknown ids give 0xFF, which GXSetChanCtrl treats as a rejection.
uint8_t chanIndex(GXChannelID chan) {
  switch (chan) {
    case GX_COLOR0: return 0;
    case GX_COLOR1: return 1;
    case GX_ALPHA0: return 2;
    case GX_ALPHA1: return 3;
    default: return 0xFF;
  }
}

// Rows of matrix memory a load may write: ids beyond the memory are dropped.
bool rowsFit(uint32_t id, uint32_t rows) { return id + rows <= 64; }

}  // namespace

// Zeroes the whole struct first, so any field not named below starts at 0.
void gxDefaultState(GXHostState& st) {
  std::memset(&st, 0, sizeof st);
  // Every attribute of every vertex format starts as 1 component of F32 with frac 0; the two color
  // attributes are then overridden to RGBA8.
  for (auto& fmt : st.vtxAttrFmt)
    for (auto& a : fmt) a = {1, GX_F32, 0};
  for (auto& fmt : st.vtxAttrFmt) {
    fmt[GX_VA_CLR0] = {GX_CLR_RGBA, GX_RGBA8, 0};
    fmt[GX_VA_CLR1] = {GX_CLR_RGBA, GX_RGBA8, 0};
  }
  // Puts an identity 3x4 matrix every three rows of xfMem: rows 0-2, 3-5, up to 60-62. Row 63 is a
  // partial block, and only its first column gets the 1.
  for (uint32_t m = 0; m < 64; m += 3)
    for (uint32_t r = 0; r < 3 && m + r < 64; ++r) st.xfMem[m + r][r] = 1.0f;
  for (auto& n : st.nrmMem)
    for (int r = 0; r < 3; ++r) n[r][r] = 1.0f;
  st.projType = GX_ORTHOGRAPHIC;
  // With the six-value projection (see GXSetProjection), p0 = p2 = p4 = 1 and the rest 0 give x' =
  // x, y' = y, z' = z.
  st.proj[0] = 1; st.proj[2] = 1; st.proj[4] = 1;
  float vp[6] = {0, 0, 640, 480, 0, 1};
  std::memcpy(st.viewport, vp, sizeof vp);
  st.scissor[2] = 640; st.scissor[3] = 480;
  st.cullMode = GX_CULL_BACK;
  st.clipMode = GX_CLIP_ENABLE;
  st.lineWidth = 6; st.pointSize = 6;
  for (auto& c : st.chanCtrl) c = {0, GX_SRC_REG, GX_SRC_REG, GX_DF_NONE, GX_AF_NONE, 0};
  for (auto& c : st.chanMat) c = {255, 255, 255, 255};
  for (auto& c : st.chanAmb) c = {0, 0, 0, 255};
  for (auto& g : st.texGen) g = {GX_TG_MTX2x4, GX_TG_TEX0, 0, GX_IDENTITY, GX_PTIDENTITY};
  st.numTevStages = 1;
  for (auto& t : st.tev) {
    t.coord = GX_TEXCOORD_NULL; t.map = GX_TEXMAP_NULL; t.color = GX_COLOR0A0;
    t.colorIn[0] = GX_CC_ZERO; t.colorIn[1] = GX_CC_ZERO; t.colorIn[2] = GX_CC_ZERO; t.colorIn[3] = GX_CC_RASC;
    t.alphaIn[0] = GX_CA_ZERO; t.alphaIn[1] = GX_CA_ZERO; t.alphaIn[2] = GX_CA_ZERO; t.alphaIn[3] = GX_CA_RASA;
    t.colorClamp = 1; t.alphaClamp = 1;
  }
  for (auto& s : st.swapTable) { s[0] = GX_CH_RED; s[1] = GX_CH_GREEN; s[2] = GX_CH_BLUE; s[3] = GX_CH_ALPHA; }
  st.blendType = GX_BM_NONE; st.blendSrc = GX_BL_SRCALPHA; st.blendDst = GX_BL_INVSRCALPHA; st.logicOp = GX_LO_COPY;
  st.zEnable = 1; st.zFunc = GX_LEQUAL; st.zUpdate = 1; st.zBeforeTex = 1;
  st.alphaComp0 = GX_ALWAYS; st.alphaComp1 = GX_ALWAYS; st.alphaOp = GX_AOP_AND;
  st.fogType = GX_FOG_NONE;
  st.colorUpdate = 1; st.alphaUpdate = 1; st.dither = 1;
  st.pixelFmt = GX_PF_RGB8_Z24; st.zFmt = GX_ZC_LINEAR;
  st.dispSrc[2] = 640; st.dispSrc[3] = 480;
  st.dispDstWidth = 640; st.dispDstHeight = 480;
  st.dispYScale = 1.0f; st.dispLines = 480;
  for (auto& s : st.samplePattern) { s[0] = 6; s[1] = 6; }
  const uint8_t vf[7] = {0, 0, 21, 22, 21, 0, 0};
  std::memcpy(st.vfilter, vf, 7);
  st.copyClearColor = {0, 0, 0, 255};
  st.copyClearZ = 0xFFFFFF;
  st.texSrc[2] = 640; st.texSrc[3] = 480;
  st.texDstWidth = 640; st.texDstHeight = 480;
  st.texFmt = GX_TF_RGBA8;
}

// ---- Host controls ---------------------------------------------------------------
const GXHostState& hostGXGetState() { return gCpu; }
// Returns the target last set from the CPU side, which may be ahead of what the GPU has drawn so
// far.
uint8_t hostGXRenderTarget() { return gCpuRenderTarget; }
void hostGXRecord(bool on) { gRecording = on; }
void hostGXClearRecord() { gRecord.clear(); }
const std::vector<std::string>& hostGXRecorded() { return gRecord; }
// Counts lines that are exactly the name followed by '('. The '(' check keeps "GXSetViewport" from
// also counting "GXSetViewportJitter(...)" lines. GXDrawDone records as "GXSetDrawDone", so both
// calls count under that name.
size_t hostGXCountRecorded(const char* name) {
  size_t n = 0, len = std::strlen(name);
  for (const auto& r : gRecord)
    if (r.compare(0, len, name) == 0 && r.size() > len && r[len] == '(') ++n;
  return n;
}

void hostGXShutdown() {
  // The GPU consumer is stopped before the ring is emptied, so it is not reading a ring that is
  // being reset.
  gxFifoStopGpu();
  gxFifoReset(nullptr, 0, 0, 0, 0);
  // With both pointers null, a following GXSetCPUFifo skips the drain step.
  gCpuFifo = gGpFifo = nullptr;
}

// ---- FIFO objects ----------------------------------------------------------------
GXFifoObj* GXInit(void* base, uint32_t size) {
  REC("GXInit", "%s,%u", ptrText(base), size);
  // Shuts down first, so the GPU thread is stopped before the state and the ring are reset under
  // it.
  hostGXShutdown();
  gxDefaultState(gCpu);
  gCpuRenderTarget = 0;
  // The GPU copy starts equal to the CPU copy. sendState only sends changed members, so both
  // copies must start from the same bytes.
  gxGpuReset(gCpu);
  gDrawDoneSeq.store(gxGpuDrawDoneSeq());
  GXInitFifoBase(&gDefaultFifo, base, size);
  // The default FIFO's ring starts at offset 0 with the watermarks that GXInitFifoBase just
  // computed.
  gxFifoReset(gDefaultFifo.base, gDefaultFifo.size, 0, gDefaultFifo.hiWaterMark, gDefaultFifo.loWaterMark);
  gCpuFifo = gGpFifo = &gDefaultFifo;
  // The GPU is started only after the state, the counter and the ring are all ready.
  gxFifoStartGpu();
  return &gDefaultFifo;
}

// Only fills the object's fields and leaves the live ring alone.
void GXInitFifoBase(GXFifoObj* fifo, void* base, uint32_t size) {
  REC("GXInitFifoBase", "%s,%u", ptrText(base), size);
  fifo->base = static_cast<uint8_t*>(base);
  fifo->size = size;
  // High watermark is 16 KiB below the end for FIFOs larger than 16 KiB, otherwise half the size.
  // For example, 64 KiB gives high 48 KiB and low 32 KiB; 8 KiB gives 4 KiB for both.
  fifo->hiWaterMark = size > 0x4000 ? size - 0x4000 : size / 2;
  fifo->loWaterMark = size / 2;
  fifo->readPtr = fifo->writePtr = fifo->base;
}

void GXInitFifoPtrs(GXFifoObj* fifo, void* readPtr, void* writePtr) {
  REC("GXInitFifoPtrs", "%s,%s", ptrText(readPtr), ptrText(writePtr));
  // Stored unchecked; GXSetCPUFifo later uses writePtr only when it lies inside the FIFO.
  fifo->readPtr = static_cast<uint8_t*>(readPtr);
  fifo->writePtr = static_cast<uint8_t*>(writePtr);
}

void GXInitFifoLimits(GXFifoObj* fifo, uint32_t hiWaterMark, uint32_t loWaterMark) {
  REC("GXInitFifoLimits", "%u,%u", hiWaterMark, loWaterMark);
  // High is capped at the size, and low must be strictly below high, otherwise it becomes half of
  // high. For example, with size 0x8000, hi 0x9000 becomes 0x8000, and lo 0x8000 is not below
  // that, so it becomes 0x4000.
  fifo->hiWaterMark = hiWaterMark <= fifo->size ? hiWaterMark : fifo->size;
  fifo->loWaterMark = loWaterMark < fifo->hiWaterMark ? loWaterMark : fifo->hiWaterMark / 2;
}

// Only the linked use of one FIFO for CPU and GPU is supported: attaching a
// FIFO to the CPU drains the old one and starts the stream at its write pointer.
void GXSetCPUFifo(GXFifoObj* fifo) {
  REC("GXSetCPUFifo", "%s", ptrText(fifo));
  // Drains only when a FIFO is attached and a ring exists. It publishes the queued commands and
  // waits for a fresh marker, so the GPU has used up everything before the ring is replaced.
  if (gCpuFifo && gxRing.base) {
    gxFifoPublish();
    gxFifoWaitDrawDone(putDrawDone());
  }
  gCpuFifo = fifo;
  // Passing null detaches the CPU FIFO after draining and leaves the old ring untouched.
  if (!fifo) return;
  // The stream resumes at writePtr if it lies in [base, base+size), otherwise at offset 0.
  uint32_t start = fifo->writePtr >= fifo->base && fifo->writePtr < fifo->base + fifo->size
                       ? static_cast<uint32_t>(fifo->writePtr - fifo->base) : 0;
  gxFifoReset(fifo->base, fifo->size, start, fifo->hiWaterMark, fifo->loWaterMark);
}

void GXSetGPFifo(GXFifoObj* fifo) {
  REC("GXSetGPFifo", "%s", ptrText(fifo));
  // Only stores the pointer: the ring itself follows the CPU FIFO alone.
  gGpFifo = fifo;
}

GXFifoObj* GXGetCPUFifo() { return gCpuFifo; }

void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr) {
  // For the attached FIFO, the pointers come from the live ring's running totals modulo its size.
  // For example, with size 0x1000, startOff 0xF00 and 0x300 bytes written, writePtr is base +
  // 0x200. Other FIFOs return their stored fields.
  if (fifo == gCpuFifo && gxRing.base) {
    *readPtr = gxRing.base + (gxRing.startOff + gxRing.readTotal.load()) % gxRing.size;
    *writePtr = gxRing.base + (gxRing.startOff + gxRing.written.load(std::memory_order_relaxed)) % gxRing.size;
    return;
  }
  *readPtr = fifo->readPtr;
  *writePtr = fifo->writePtr;
}

// ---- Synchronisation -------------------------------------------------------------
void GXSetDrawDone() {
  REC("GXSetDrawDone", "%s", "");
  // Queues a marker and publishes it without waiting. GXWaitDrawDone then waits for the newest
  // number handed out, which may belong to a marker queued later by another caller.
  putDrawDone();
  gxFifoPublish();
}
void GXWaitDrawDone() { gxFifoWaitDrawDone(gDrawDoneSeq.load()); }
void GXDrawDone() {
  // Waits for its own marker, not for a later one that a thread taking the
  // render lock meanwhile put behind more of its own work.
  REC("GXSetDrawDone", "%s", "");
  const uint32_t seq = putDrawDone();
  gxFifoWaitDrawDone(seq);
}
void GXSetDrawSync(uint16_t token) {
  REC("GXSetDrawSync", "%u", token);
  // A 3-byte command: the opcode and a 16-bit token. GXReadDrawSync returns whatever gxGpuDrawSync
  // reports, so it lags until the GPU reaches the token.
  gxCpuStartCommand(3);
  gxCpuPut8(kGXOpDrawSync);
  gxCpuPut16(token);
}
uint16_t GXReadDrawSync() { return gxGpuDrawSync(); }
void hostGXSetRenderTarget(uint8_t target) {
  REC("hostGXSetRenderTarget", "%u", unsigned(target));
  // Any nonzero target becomes 1 in both the CPU copy and the command; for example, 7 becomes 1.
  gCpuRenderTarget = target ? 1 : 0;
  gxCpuStartCommand(2);
  gxCpuPut8(kGXOpRenderTarget);
  gxCpuPut8(target ? 1 : 0);
}
void GXPixModeSync() { REC("GXPixModeSync", "%s", ""); sendOp(kGXOpPixModeSync); }
void GXInvalidateVtxCache() { REC("GXInvalidateVtxCache", "%s", ""); sendOp(kGXOpInvalidateVtxCache); }
void GXInvalidateTexAll() { REC("GXInvalidateTexAll", "%s", ""); sendOp(kGXOpInvalidateTex); }
void GXCallDisplayList(const void* list, uint32_t nbytes) {
  REC("GXCallDisplayList", "%s,%u", ptrText(list), nbytes);
  // Only the pointer value (host width) and the byte count go into the stream; the list's bytes
  // are not copied here.
  gxCpuStartCommand(1 + sizeof(list) + 4);
  gxCpuPut8(kGXOpCallList);
  gxCpuPut(&list, sizeof(list));
  gxCpuPut32(nbytes);
}

// ---- Vertices ----------------------------------------------------------------------
void GXClearVtxDesc() {
  REC("GXClearVtxDesc", "%s", "");
  // Clears every attribute and sends the whole description array in one command.
  std::memset(gCpu.vtxDesc, 0, sizeof gCpu.vtxDesc);
  sendState(gCpu.vtxDesc);
}
void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
  REC("GXSetVtxDesc", "%u,%u", attr, type);
  // Out-of-range attributes or types are dropped silently, but the call was already recorded.
  if (attr >= GX_VA_MAX_ATTR || type > GX_INDEX16) return;
  gCpu.vtxDesc[attr] = static_cast<uint8_t>(type);
  // A vertex carries a normal or a normal-binormal-tangent triple, never both.
  if (type != GX_NONE && attr == GX_VA_NBT) gCpu.vtxDesc[GX_VA_NRM] = GX_NONE;
  if (type != GX_NONE && attr == GX_VA_NRM) gCpu.vtxDesc[GX_VA_NBT] = GX_NONE;
  // The whole array is sent because the NRM/NBT rule may have changed a second entry.
  sendState(gCpu.vtxDesc);
}
void GXSetVtxDescv(const GXVtxDescList* list) {
  // The list ends at GX_VA_NULL. Each entry goes through GXSetVtxDesc in order, so each is
  // recorded, and for NRM and NBT the later entry wins.
  for (; list->attr != GX_VA_NULL; ++list) GXSetVtxDesc(list->attr, list->type);
}
void GXGetVtxDescv(GXVtxDescList* list) {
  int n = 0;
  for (uint32_t a = 0; a < GX_VA_MAX_ATTR; ++a)
    if (gCpu.vtxDesc[a] != GX_NONE) list[n++] = {static_cast<GXAttr>(a), static_cast<GXAttrType>(gCpu.vtxDesc[a])};
  list[n] = {GX_VA_NULL, GX_NONE};
}
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac) {
  REC("GXSetVtxAttrFmt", "%u,%u,%u,%u,%u", fmt, attr, cnt, type, frac);
  if (fmt >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR) return;
  // frac is capped at 31, so 40 becomes 31. Only this one format entry is sent.
  gCpu.vtxAttrFmt[fmt][attr] = {static_cast<uint8_t>(cnt), static_cast<uint8_t>(type),
                                static_cast<uint8_t>(frac > 31 ? 31 : frac)};
  // NRM and NBT keep formats of their own: the description picks which one a vertex uses.
  sendState(gCpu.vtxAttrFmt[fmt][attr]);
}
void GXSetArray(GXAttr attr, const void* base, uint8_t stride) {
  REC("GXSetArray", "%u,%s,%u", attr, ptrText(base), stride);
  if (attr >= GX_VA_MAX_ATTR) return;
  // NBT shares NRM's array slot, so setting either one writes the NRM slot.
  if (attr == GX_VA_NBT) attr = GX_VA_NRM;
  gCpu.arrayBase[attr] = static_cast<const uint8_t*>(base);
  gCpu.arrayStride[attr] = stride;
  sendState(gCpu.arrayBase[attr]);
  sendState(gCpu.arrayStride[attr]);
}
void GXBegin(GXPrimitive prim, GXVtxFmt fmt, uint16_t nverts) {
  REC("GXBegin", "%u,%u,%u", prim, fmt, nverts);
  gxCpuStartCommand(3);
  // The first byte keeps the primitive's top five bits and puts the vertex format in the low
  // three. For example, prim 0x90 with format 2 gives 0x92.
  gxCpuPut8(static_cast<uint8_t>((prim & 0xF8) | (fmt & 7)));
  gxCpuPut16(nverts);
  // Announces the total vertex bytes to expect, computed from the current description and the
  // format's sizes. The 64-bit product keeps 65535 vertices times a large vertex from overflowing.
  gxCpuBeginVertices(static_cast<uint64_t>(nverts) * gxVertexSize(gCpu, fmt & 7));
}
void GXEnd() { gxCpuStartCommand(0); }

namespace {
// Each helper reports its byte count through gxCpuVertexBytes before writing, so the vertex data
// is counted against the total that GXBegin announced.
inline void v8(uint8_t a) { gxCpuVertexBytes(1); gxCpuPut8(a); }
inline void v16(uint16_t a) { gxCpuVertexBytes(2); gxCpuPut16(a); }
inline void vf(float f) {
  uint32_t u;
  // The float's bits are copied with memcpy and written as a 32-bit word.
  std::memcpy(&u, &f, 4);
  gxCpuVertexBytes(4);
  gxCpuPut32(u);
}
}  // namespace

// These writers only emit bytes in order. What they write must match the sizes that the
// description and GXSetVtxAttrFmt imply, because GXBegin counted on those sizes.
void GXPosition3f32(float x, float y, float z) { vf(x); vf(y); vf(z); }
void GXPosition2f32(float x, float y) { vf(x); vf(y); }
void GXPosition3s16(int16_t x, int16_t y, int16_t z) { v16(uint16_t(x)); v16(uint16_t(y)); v16(uint16_t(z)); }
void GXPosition2s16(int16_t x, int16_t y) { v16(uint16_t(x)); v16(uint16_t(y)); }
void GXPosition3s8(int8_t x, int8_t y, int8_t z) { v8(uint8_t(x)); v8(uint8_t(y)); v8(uint8_t(z)); }
void GXPosition1x16(uint16_t index) { v16(index); }
void GXPosition1x8(uint8_t index) { v8(index); }
void GXNormal3f32(float x, float y, float z) { vf(x); vf(y); vf(z); }
void GXNormal3s16(int16_t x, int16_t y, int16_t z) { v16(uint16_t(x)); v16(uint16_t(y)); v16(uint16_t(z)); }
void GXNormal3s8(int8_t x, int8_t y, int8_t z) { v8(uint8_t(x)); v8(uint8_t(y)); v8(uint8_t(z)); }
void GXNormal1x16(uint16_t index) { v16(index); }
void GXNormal1x8(uint8_t index) { v8(index); }
void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { v8(r); v8(g); v8(b); v8(a); }
void GXColor3u8(uint8_t r, uint8_t g, uint8_t b) { v8(r); v8(g); v8(b); }
// Sent as the high half and then the low half, so 0x11223344 is written as 0x1122 and then 0x3344.
void GXColor1u32(uint32_t rgba) { v16(uint16_t(rgba >> 16)); v16(uint16_t(rgba)); }
void GXColor1u16(uint16_t packed) { v16(packed); }
void GXColor1x16(uint16_t index) { v16(index); }
void GXColor1x8(uint8_t index) { v8(index); }
void GXTexCoord2f32(float s, float t) { vf(s); vf(t); }
void GXTexCoord2s16(int16_t s, int16_t t) { v16(uint16_t(s)); v16(uint16_t(t)); }
void GXTexCoord2s8(int8_t s, int8_t t) { v8(uint8_t(s)); v8(uint8_t(t)); }
void GXTexCoord1x16(uint16_t index) { v16(index); }
void GXTexCoord1x8(uint8_t index) { v8(index); }
void GXMatrixIndex1x8(uint8_t id) { v8(id); }

// ---- Transform and lighting --------------------------------------------------------------
void GXLoadPosMtxImm(const Mtx mtx, uint32_t id) {
  REC("GXLoadPosMtxImm", "%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%u", mtx[0][0], mtx[0][1], mtx[0][2], mtx[0][3],
      mtx[1][0], mtx[1][1], mtx[1][2], mtx[1][3], mtx[2][0], mtx[2][1], mtx[2][2], mtx[2][3], id);
  // Rows id to id+2 must end within the 64 rows: id 61 fits, id 62 is dropped.
  if (!rowsFit(id, 3)) return;
  std::memcpy(gCpu.xfMem[id], mtx, sizeof(float) * 12);
  // Views the three rows as one array, so a single 48-byte state command covers them.
  float(&rows)[3][4] = *reinterpret_cast<float(*)[3][4]>(gCpu.xfMem[id]);
  sendState(rows);
}
void GXLoadNrmMtxImm(const Mtx mtx, uint32_t id) {
  REC("GXLoadNrmMtxImm", "%g,%g,%g,%g,%g,%g,%g,%g,%g,%u", mtx[0][0], mtx[0][1], mtx[0][2], mtx[1][0], mtx[1][1],
      mtx[1][2], mtx[2][0], mtx[2][1], mtx[2][2], id);
  // Only ids that are multiples of 3 with id/3 below 10 are accepted: 27 goes to slot 9, while 30
  // and 4 are dropped. Only the upper-left 3x3 of the matrix is copied.
  if (id % 3 || id / 3 >= 10) return;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) gCpu.nrmMem[id / 3][r][c] = mtx[r][c];
  sendState(gCpu.nrmMem[id / 3]);
}
void GXLoadTexMtxImm(const float mtx[][4], uint32_t id, GXTexMtxType type) {
  // 2x4 matrices fill two rows, anything else three. The recording holds only the first two rows.
  uint32_t rows = type == GX_MTX2x4 ? 2 : 3;
  REC("GXLoadTexMtxImm", "%g,%g,%g,%g,%g,%g,%g,%g,%u,%u", mtx[0][0], mtx[0][1], mtx[0][2], mtx[0][3], mtx[1][0],
      mtx[1][1], mtx[1][2], mtx[1][3], id, type);
  if (!rowsFit(id, rows)) return;
  std::memcpy(gCpu.xfMem[id], mtx, sizeof(float) * 4 * rows);
  // Sends only the rows that were written, so a 2x4 load leaves the third row on the GPU
  // untouched.
  if (rows == 2) {
    float(&r2)[2][4] = *reinterpret_cast<float(*)[2][4]>(gCpu.xfMem[id]);
    sendState(r2);
  } else {
    float(&r3)[3][4] = *reinterpret_cast<float(*)[3][4]>(gCpu.xfMem[id]);
    sendState(r3);
  }
}
void GXSetCurrentMtx(uint32_t id) {
  REC("GXSetCurrentMtx", "%u", id);
  // Accepted ids are multiples of 3 up to GX_PNMTX9; any other id keeps the previous current
  // matrix.
  if (id % 3 || id > GX_PNMTX9) return;
  gCpu.currentMtx = id;
  sendState(gCpu.currentMtx);
}
void GXSetProjection(const Mtx44 m, GXProjectionType type) {
  REC("GXSetProjection", "%g,%g,%g,%g,%g,%g,%g,%g,%u", m[0][0], m[0][2], m[0][3], m[1][1], m[1][2], m[1][3],
      m[2][2], m[2][3], type);
  // Any type other than orthographic is stored as perspective.
  gCpu.projType = type == GX_ORTHOGRAPHIC ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE;
  // The GPU uses six values: x' = p0 x + p1 (z or 1), y' = p2 y + p3 (z or 1), z' = p4 z + p5.
  gCpu.proj[0] = m[0][0];
  // Orthographic uses the translation column, multiplied by 1. Perspective uses the z column, so
  // m[0][2] = 0.1 gives x' = p0 x + 0.1 z.
  gCpu.proj[1] = type == GX_ORTHOGRAPHIC ? m[0][3] : m[0][2];
  gCpu.proj[2] = m[1][1];
  gCpu.proj[3] = type == GX_ORTHOGRAPHIC ? m[1][3] : m[1][2];
  gCpu.proj[4] = m[2][2];
  gCpu.proj[5] = m[2][3];
  sendState(gCpu.projType);
  sendState(gCpu.proj);
}
void GXGetProjectionv(float p[7]) {
  // The layout is the type as a float in p[0], then the six stored values.
  p[0] = static_cast<float>(gCpu.projType);
  for (int i = 0; i < 6; ++i) p[i + 1] = gCpu.proj[i];
}
void GXSetNumChans(uint8_t n) {
  REC("GXSetNumChans", "%u", n);
  // Capped at 2, so 5 becomes 2.
  gCpu.numChans = n > 2 ? 2 : n;
  sendState(gCpu.numChans);
}
void GXSetChanCtrl(GXChannelID chan, bool enable, GXColorSrc ambSrc, GXColorSrc matSrc, uint32_t lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
  REC("GXSetChanCtrl", "%u,%d,%u,%u,%u,%u,%u", chan, enable, ambSrc, matSrc, lightMask, diffFn, attnFn);
  // lightMask is cut to its low 8 bits.
  GXChanCtrlState c = {uint8_t(enable), uint8_t(ambSrc), uint8_t(matSrc), uint8_t(diffFn), uint8_t(attnFn),
                       uint8_t(lightMask)};
  // A combined id writes both its color slot and its alpha slot: COLOR0A0 sets slots 0 and 2, and
  // COLOR1A1 sets slots 1 and 3.
  if (chan == GX_COLOR0A0 || chan == GX_COLOR1A1) {
    int i = chan == GX_COLOR0A0 ? 0 : 1;
    gCpu.chanCtrl[i] = c;
    gCpu.chanCtrl[i + 2] = c;
    sendState(gCpu.chanCtrl[i]);
    sendState(gCpu.chanCtrl[i + 2]);
    return;
  }
  uint8_t i = chanIndex(chan);
  // Unknown channel ids are dropped after being recorded.
  if (i == 0xFF) return;
  gCpu.chanCtrl[i] = c;
  sendState(gCpu.chanCtrl[i]);
}
void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
  REC("GXSetChanAmbColor", "%u,%u,%u,%u,%u", chan, color.r, color.g, color.b, color.a);
  // Any channel-1 id uses slot 1 and everything else slot 0. Alpha ids change only a, color ids
  // only r, g and b, and combined ids the whole color. The full GXColor is sent in every case.
  int i = (chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1) ? 1 : 0;
  GXColor& c = gCpu.chanAmb[i];
  if (chan == GX_ALPHA0 || chan == GX_ALPHA1) c.a = color.a;
  else if (chan == GX_COLOR0 || chan == GX_COLOR1) { c.r = color.r; c.g = color.g; c.b = color.b; }
  else c = color;
  sendState(c);
}
void GXSetChanMatColor(GXChannelID chan, GXColor color) {
  REC("GXSetChanMatColor", "%u,%u,%u,%u,%u", chan, color.r, color.g, color.b, color.a);
  int i = (chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1) ? 1 : 0;
  GXColor& c = gCpu.chanMat[i];
  if (chan == GX_ALPHA0 || chan == GX_ALPHA1) c.a = color.a;
  else if (chan == GX_COLOR0 || chan == GX_COLOR1) { c.r = color.r; c.g = color.g; c.b = color.b; }
  else c = color;
  sendState(c);
}
// The light init calls only fill the caller's object, without recording or sending. Nothing
// reaches the state until GXLoadLightObjImm copies it.
void GXInitLightColor(GXLightObj* l, GXColor color) { l->color = color; }
void GXInitLightPos(GXLightObj* l, float x, float y, float z) { l->pos[0] = x; l->pos[1] = y; l->pos[2] = z; }
// The direction is stored negated.
void GXInitLightDir(GXLightObj* l, float nx, float ny, float nz) { l->dir[0] = -nx; l->dir[1] = -ny; l->dir[2] = -nz; }
void GXInitSpecularDir(GXLightObj* l, float nx, float ny, float nz) {
  // A specular light sits far away against its direction; its half-angle vector
  // (direction plus the viewer's (0, 0, 1), normalised) goes in the direction slot.
  float hx = -nx, hy = -ny, hz = 1.0f - nz;
  float len = std::sqrt(hx * hx + hy * hy + hz * hz);
  // For n = (0, 0, -1), h = (0, 0, 2) normalises to (0, 0, 1). For n = (0, 0, 1), h is zero, so
  // the length check leaves the direction at zero instead of dividing by it.
  if (len > 0) { hx /= len; hy /= len; hz /= len; }
  l->pos[0] = -nx * 1048576.0f; l->pos[1] = -ny * 1048576.0f; l->pos[2] = -nz * 1048576.0f;
  l->dir[0] = hx; l->dir[1] = hy; l->dir[2] = hz;
}
void GXInitLightAttn(GXLightObj* l, float a0, float a1, float a2, float k0, float k1, float k2) {
  l->a0 = a0; l->a1 = a1; l->a2 = a2; l->k0 = k0; l->k1 = k1; l->k2 = k2;
}
void GXInitLightDistAttn(GXLightObj* l, float refDistance, float refBrightness, GXDistAttnFn fn) {
  // Out-of-range parameters fall back to OFF, which leaves k = (1, 0, 0).
  if (refDistance < 0 || refBrightness <= 0 || refBrightness >= 1) fn = GX_DA_OFF;
  float k0 = 1, k1 = 0, k2 = 0;
  switch (fn) {
    // For example, with refDistance 10 and refBrightness 0.5, k1 = 0.5 / (0.5 * 10) = 0.1.
    case GX_DA_GENTLE: k0 = 1; k1 = (1 - refBrightness) / (refBrightness * refDistance); break;
    case GX_DA_MEDIUM:
      k0 = 1; k1 = 0.5f * (1 - refBrightness) / (refBrightness * refDistance);
      k2 = 0.5f * (1 - refBrightness) / (refBrightness * refDistance * refDistance); break;
    case GX_DA_STEEP: k0 = 1; k2 = (1 - refBrightness) / (refBrightness * refDistance * refDistance); break;
    default: break;
  }
  l->k0 = k0; l->k1 = k1; l->k2 = k2;
}
void GXInitLightSpot(GXLightObj* l, float cutoff, GXSpotFn fn) {
  // A cutoff outside (0, 90] degrees falls back to OFF, which leaves a = (1, 0, 0).
  if (cutoff <= 0 || cutoff > 90) fn = GX_SP_OFF;
  float c = std::cos(cutoff * 3.14159265f / 180.0f);
  float a0 = 1, a1 = 0, a2 = 0;
  switch (fn) {
    case GX_SP_FLAT: a0 = -1000 * c; a1 = 1000; break;
    // For example, with a cutoff of 60, c = 0.5, which gives a0 = -1 and a1 = 2.
    case GX_SP_COS: a0 = -c / (1 - c); a1 = 1 / (1 - c); break;
    case GX_SP_COS2: a2 = 1 / (1 - c); a0 = -c * a2; break;
    case GX_SP_SHARP: { float d = (1 - c) * (1 - c); a0 = c * (c - 2) / d; a1 = 2 / d; a2 = -1 / d; break; }
    case GX_SP_RING1: { float d = (1 - c) * (1 - c); a0 = -4 * c / d; a1 = 4 * (1 + c) / d; a2 = -4 / d; break; }
    case GX_SP_RING2: { float d = (1 - c) * (1 - c); a0 = 1 - 2 * c * c / d; a1 = 4 * c / d; a2 = -2 / d; break; }
    default: break;
  }
  l->a0 = a0; l->a1 = a1; l->a2 = a2;
}
void GXLoadLightObjImm(const GXLightObj* light, GXLightID id) {
  int i = 0;
  while (i < 8 && !(static_cast<uint32_t>(id) & (1u << i))) ++i;
  REC("GXLoadLightObjImm", "%u,%u,%u,%u,%u,%g,%g,%g,%g,%g,%g", id, light->color.r, light->color.g, light->color.b,
      light->color.a, light->pos[0], light->pos[1], light->pos[2], light->dir[0], light->dir[1], light->dir[2]);
  // An id with none of the low eight bits set is dropped after being recorded.
  if (i == 8) return;
  gCpu.lights[i] = *light;
  sendState(gCpu.lights[i]);
}
void GXSetNumTexGens(uint8_t n) {
  REC("GXSetNumTexGens", "%u", n);
  // Capped at 8.
  gCpu.numTexGens = n > 8 ? 8 : n;
  sendState(gCpu.numTexGens);
}
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, uint32_t mtx, bool normalize,
                       uint32_t postMtx) {
  REC("GXSetTexCoordGen2", "%u,%u,%u,%u,%d,%u", dst, func, src, mtx, normalize, postMtx);
  if (dst >= GX_MAX_TEXCOORD) return;
  // mtx and postMtx are kept as full 32-bit values.
  gCpu.texGen[dst] = {uint8_t(func), uint8_t(src), uint8_t(normalize), mtx, postMtx};
  sendState(gCpu.texGen[dst]);
}

// ---- Combiner ----------------------------------------------------------------------------
#define TEV_STAGE_OR_RETURN(stage) \
  if ((stage) >= GX_MAX_TEVSTAGE) return; \
  GXTevStageState& t = gCpu.tev[stage]

void GXSetNumTevStages(uint8_t n) {
  REC("GXSetNumTevStages", "%u", n);
  // Kept between 1 and 16: 0 becomes 1, and 20 becomes 16.
  gCpu.numTevStages = n < 1 ? 1 : n > 16 ? 16 : n;
  sendState(gCpu.numTevStages);
}
void GXSetTevOrder(uint32_t stage, GXTexCoordID coord, uint32_t map, GXChannelID color) {
  REC("GXSetTevOrder", "%u,%u,%u,%u", stage, coord, map, color);
  // The macro returns for stages at or beyond GX_MAX_TEVSTAGE and otherwise binds t to that stage.
  // Every combiner setter below sends the whole stage struct.
  TEV_STAGE_OR_RETURN(stage);
  t.coord = uint8_t(coord); t.map = uint8_t(map); t.color = uint8_t(color);
  sendState(t);
}
void GXSetTevColorIn(uint32_t stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
  REC("GXSetTevColorIn", "%u,%u,%u,%u,%u", stage, a, b, c, d);
  TEV_STAGE_OR_RETURN(stage);
  t.colorIn[0] = uint8_t(a); t.colorIn[1] = uint8_t(b); t.colorIn[2] = uint8_t(c); t.colorIn[3] = uint8_t(d);
  sendState(t);
}
void GXSetTevAlphaIn(uint32_t stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
  REC("GXSetTevAlphaIn", "%u,%u,%u,%u,%u", stage, a, b, c, d);
  TEV_STAGE_OR_RETURN(stage);
  t.alphaIn[0] = uint8_t(a); t.alphaIn[1] = uint8_t(b); t.alphaIn[2] = uint8_t(c); t.alphaIn[3] = uint8_t(d);
  sendState(t);
}
void GXSetTevColorOp(uint32_t stage, GXTevOp op, GXTevBias bias, GXTevScale scale, bool clamp, GXTevRegID out) {
  REC("GXSetTevColorOp", "%u,%u,%u,%u,%d,%u", stage, op, bias, scale, clamp, out);
  TEV_STAGE_OR_RETURN(stage);
  t.colorOp = uint8_t(op); t.colorBias = uint8_t(bias); t.colorScale = uint8_t(scale);
  t.colorClamp = clamp; t.colorOut = uint8_t(out);
  sendState(t);
}
void GXSetTevAlphaOp(uint32_t stage, GXTevOp op, GXTevBias bias, GXTevScale scale, bool clamp, GXTevRegID out) {
  REC("GXSetTevAlphaOp", "%u,%u,%u,%u,%d,%u", stage, op, bias, scale, clamp, out);
  TEV_STAGE_OR_RETURN(stage);
  t.alphaOp = uint8_t(op); t.alphaBias = uint8_t(bias); t.alphaScale = uint8_t(scale);
  t.alphaClamp = clamp; t.alphaOut = uint8_t(out);
  sendState(t);
}
void GXSetTevKColor(GXTevKColorID id, GXColor color) {
  REC("GXSetTevKColor", "%u,%u,%u,%u,%u", id, color.r, color.g, color.b, color.a);
  // Ids above GX_KCOLOR3 are dropped.
  if (id > GX_KCOLOR3) return;
  gCpu.kColor[id] = color;
  sendState(gCpu.kColor[id]);
}
void GXSetTevKColorSel(uint32_t stage, uint32_t sel) {
  REC("GXSetTevKColorSel", "%u,%u", stage, sel);
  TEV_STAGE_OR_RETURN(stage);
  t.kColorSel = uint8_t(sel);
  sendState(t);
}
void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel) {
  REC("GXSetTevKAlphaSel", "%u,%u", stage, sel);
  TEV_STAGE_OR_RETURN(stage);
  t.kAlphaSel = uint8_t(sel);
  sendState(t);
}
void GXSetTevSwapMode(uint32_t stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
  REC("GXSetTevSwapMode", "%u,%u,%u", stage, rasSel, texSel);
  TEV_STAGE_OR_RETURN(stage);
  // Both selectors are masked to 0-3, so 5 becomes 1.
  t.rasSwap = uint8_t(rasSel & 3); t.texSwap = uint8_t(texSel & 3);
  sendState(t);
}
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b,
                           GXTevColorChan a) {
  REC("GXSetTevSwapModeTable", "%u,%u,%u,%u,%u", table, r, g, b, a);
  // The table id is masked rather than rejected, so table 6 writes table 2.
  uint8_t* s = gCpu.swapTable[table & 3];
  s[0] = uint8_t(r & 3); s[1] = uint8_t(g & 3); s[2] = uint8_t(b & 3); s[3] = uint8_t(a & 3);
  sendState(gCpu.swapTable[table & 3]);
}
void GXSetTevDirect(uint32_t stage) {
  REC("GXSetTevDirect", "%u", stage);
  TEV_STAGE_OR_RETURN(stage);
  // Only sets the flag; the stage's other fields stay as they were.
  t.direct = 1;
  sendState(t);
}
void GXSetNumIndStages(uint8_t n) {
  REC("GXSetNumIndStages", "%u", n);
  // Capped at 4.
  gCpu.numIndStages = n > 4 ? 4 : n;
  sendState(gCpu.numIndStages);
}

// ---- Textures ------------------------------------------------------------------------------
void GXInitTexObj(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, bool mipmap) {
  // Zeroes the object first, so fields not set here, such as the tlut and minLod, start at 0.
  // Nothing reaches the state until GXLoadTexObj.
  std::memset(obj, 0, sizeof *obj);
  obj->image = image; obj->width = width; obj->height = height; obj->format = format;
  obj->wrapS = uint8_t(wrapS); obj->wrapT = uint8_t(wrapT); obj->mipmap = mipmap;
  // Mipmapped textures get the GX_LIN_MIP_LIN min filter and maxLod 10; others get linear
  // filtering and maxLod 0.
  obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR; obj->magFilter = GX_LINEAR;
  obj->maxLod = mipmap ? 10.0f : 0.0f;
}
void GXInitTexObjCI(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, GXTexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, bool mipmap, uint32_t tlutName) {
  GXInitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
  // The tlut name is cut to 8 bits.
  obj->tlut = uint8_t(tlutName);
}
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod,
                     float lodBias, bool, bool, uint32_t) {
  // The last three arguments are ignored.
  obj->minFilter = uint8_t(minFilter); obj->magFilter = uint8_t(magFilter);
  obj->minLod = minLod; obj->maxLod = maxLod; obj->lodBias = lodBias;
}
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT) {
  obj->wrapS = uint8_t(wrapS); obj->wrapT = uint8_t(wrapT);
}
void GXInitTexObjTlut(GXTexObj* obj, uint32_t tlutName) { obj->tlut = uint8_t(tlutName); }
void GXLoadTexObj(const GXTexObj* obj, uint32_t map) {
  // obj->image is read for the recording before the map check.
  REC("GXLoadTexObj", "%s,%u,%u,%u,%u,%u", ptrText(obj->image), obj->width, obj->height, obj->format, obj->wrapS,
      obj->wrapT);
  if (map >= GX_MAX_TEXMAP) return;
  // Copies the object by value, so later edits to the caller's object take effect only after
  // another load.
  gCpu.texMap[map] = *obj;
  sendState(gCpu.texMap[map]);
}
void GXInitTlutObj(GXTlutObj* obj, const void* lut, GXTlutFmt format, uint16_t entries) {
  obj->lut = lut; obj->format = format; obj->entries = entries;
}
void GXLoadTlut(const GXTlutObj* obj, uint32_t tlutName) {
  REC("GXLoadTlut", "%s,%u,%u", ptrText(obj->lut), obj->format, tlutName);
  // Only names below 20 are accepted.
  if (tlutName >= 20) return;
  gCpu.tlut[tlutName] = *obj;
  sendState(gCpu.tlut[tlutName]);
}

// ---- Pixel engine ------------------------------------------------------------------------------
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
  REC("GXSetBlendMode", "%u,%u,%u,%u", type, src, dst, op);
  // Each field is masked to its width rather than rejected: dst 9 becomes 1. The four fields go as
  // four separate commands.
  gCpu.blendType = uint8_t(type & 3); gCpu.blendSrc = uint8_t(src & 7); gCpu.blendDst = uint8_t(dst & 7);
  gCpu.logicOp = uint8_t(op & 15);
  sendState(gCpu.blendType); sendState(gCpu.blendSrc); sendState(gCpu.blendDst); sendState(gCpu.logicOp);
}
void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor color) {
  REC("GXSetFog", "%u,%g,%g,%g,%g,%u,%u,%u,%u", type, startZ, endZ, nearZ, farZ, color.r, color.g, color.b, color.a);
  gCpu.fogType = uint8_t(type); gCpu.fogStart = startZ; gCpu.fogEnd = endZ; gCpu.fogNear = nearZ;
  gCpu.fogFar = farZ; gCpu.fogColor = color;
  sendState(gCpu.fogType); sendState(gCpu.fogStart); sendState(gCpu.fogEnd); sendState(gCpu.fogNear);
  sendState(gCpu.fogFar); sendState(gCpu.fogColor);
}
void GXSetZMode(bool compareEnable, GXCompare func, bool updateEnable) {
  REC("GXSetZMode", "%d,%u,%d", compareEnable, func, updateEnable);
  // The compare function is masked to 3 bits.
  gCpu.zEnable = compareEnable; gCpu.zFunc = uint8_t(func & 7); gCpu.zUpdate = updateEnable;
  sendState(gCpu.zEnable); sendState(gCpu.zFunc); sendState(gCpu.zUpdate);
}
void GXSetZCompLoc(bool beforeTex) {
  REC("GXSetZCompLoc", "%d", beforeTex);
  gCpu.zBeforeTex = beforeTex;
  sendState(gCpu.zBeforeTex);
}
void GXSetAlphaCompare(GXCompare comp0, uint8_t ref0, GXAlphaOp op, GXCompare comp1, uint8_t ref1) {
  REC("GXSetAlphaCompare", "%u,%u,%u,%u,%u", comp0, ref0, op, comp1, ref1);
  // Both compare functions are masked to 3 bits and the op to 2.
  gCpu.alphaComp0 = uint8_t(comp0 & 7); gCpu.alphaRef0 = ref0; gCpu.alphaOp = uint8_t(op & 3);
  gCpu.alphaComp1 = uint8_t(comp1 & 7); gCpu.alphaRef1 = ref1;
  sendState(gCpu.alphaComp0); sendState(gCpu.alphaRef0); sendState(gCpu.alphaOp);
  sendState(gCpu.alphaComp1); sendState(gCpu.alphaRef1);
}
void GXSetCullMode(GXCullMode mode) {
  REC("GXSetCullMode", "%u", mode);
  // Masked to 2 bits.
  gCpu.cullMode = uint8_t(mode & 3);
  sendState(gCpu.cullMode);
}
void GXSetClipMode(GXClipMode mode) {
  REC("GXSetClipMode", "%u", mode);
  // Any mode other than GX_CLIP_DISABLE is stored as enabled.
  gCpu.clipMode = mode == GX_CLIP_DISABLE ? GX_CLIP_DISABLE : GX_CLIP_ENABLE;
  sendState(gCpu.clipMode);
}
void GXSetLineWidth(uint8_t width, uint32_t texOffsets) {
  REC("GXSetLineWidth", "%u,%u", width, texOffsets);
  // texOffsets is cut to 8 bits.
  gCpu.lineWidth = width; gCpu.lineTexOffsets = uint8_t(texOffsets);
  sendState(gCpu.lineWidth); sendState(gCpu.lineTexOffsets);
}
void GXSetPointSize(uint8_t size, uint32_t texOffsets) {
  REC("GXSetPointSize", "%u,%u", size, texOffsets);
  gCpu.pointSize = size; gCpu.pointTexOffsets = uint8_t(texOffsets);
  sendState(gCpu.pointSize); sendState(gCpu.pointTexOffsets);
}
void GXSetColorUpdate(bool enable) {
  REC("GXSetColorUpdate", "%d", enable);
  gCpu.colorUpdate = enable;
  sendState(gCpu.colorUpdate);
}
void GXSetAlphaUpdate(bool enable) {
  REC("GXSetAlphaUpdate", "%d", enable);
  gCpu.alphaUpdate = enable;
  sendState(gCpu.alphaUpdate);
}
void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt) {
  REC("GXSetPixelFmt", "%u,%u", pixelFmt, zFmt);
  // Formats above GX_PF_Z24 fall back to RGB8_Z24, and the z format is masked to 2 bits.
  gCpu.pixelFmt = uint8_t(pixelFmt > GX_PF_Z24 ? GX_PF_RGB8_Z24 : pixelFmt);
  gCpu.zFmt = uint8_t(zFmt & 3);
  sendState(gCpu.pixelFmt); sendState(gCpu.zFmt);
}
void GXSetDither(bool enable) {
  REC("GXSetDither", "%d", enable);
  gCpu.dither = enable;
  sendState(gCpu.dither);
}
void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ) {
  REC("GXSetViewport", "%g,%g,%g,%g,%g,%g", left, top, width, height, nearZ, farZ);
  float v[6] = {left, top, width, height, nearZ, farZ};
  std::memcpy(gCpu.viewport, v, sizeof v);
  sendState(gCpu.viewport);
}
void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ,
                         uint32_t field) {
  REC("GXSetViewportJitter", "%g,%g,%g,%g,%g,%g,%u", left, top, width, height, nearZ, farZ, field);
  // Field 0 moves top up by half a line (10 becomes 9.5); other fields keep it as given.
  float v[6] = {left, field == 0 ? top - 0.5f : top, width, height, nearZ, farZ};
  std::memcpy(gCpu.viewport, v, sizeof v);
  sendState(gCpu.viewport);
}
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  REC("GXSetScissor", "%u,%u,%u,%u", left, top, width, height);
  // Stored without clamping.
  gCpu.scissor[0] = left; gCpu.scissor[1] = top; gCpu.scissor[2] = width; gCpu.scissor[3] = height;
  sendState(gCpu.scissor);
}
void GXSetScissorBoxOffset(int32_t xOffset, int32_t yOffset) {
  REC("GXSetScissorBoxOffset", "%d,%d", xOffset, yOffset);
  gCpu.scissorOffset[0] = xOffset; gCpu.scissorOffset[1] = yOffset;
  sendState(gCpu.scissorOffset);
}

// ---- Copies ----------------------------------------------------------------------------------------
void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  REC("GXSetDispCopySrc", "%u,%u,%u,%u", left, top, width, height);
  gCpu.dispSrc[0] = left; gCpu.dispSrc[1] = top; gCpu.dispSrc[2] = width; gCpu.dispSrc[3] = height;
  sendState(gCpu.dispSrc);
}
void GXSetDispCopyDst(uint16_t width, uint16_t height) {
  REC("GXSetDispCopyDst", "%u,%u", width, height);
  gCpu.dispDstWidth = width; gCpu.dispDstHeight = height;
  sendState(gCpu.dispDstWidth); sendState(gCpu.dispDstHeight);
}
uint32_t GXSetDispCopyYScale(float vscale) {
  REC("GXSetDispCopyYScale", "%g", vscale);
  // Written as !(vscale >= 1), so NaN also becomes 1.
  if (!(vscale >= 1.0f)) vscale = 1.0f;  // the copy only stretches
  if (vscale > 8.0f) vscale = 8.0f;
  gCpu.dispYScale = vscale;
  // The line count is the current source height times the scale, rounded: height 240 at 2.0 gives
  // 480. It reads dispSrc, so GXSetDispCopySrc must come first.
  gCpu.dispLines = static_cast<uint32_t>(gCpu.dispSrc[3] * vscale + 0.5f);
  sendState(gCpu.dispYScale); sendState(gCpu.dispLines);
  return gCpu.dispLines;
}
void GXSetDispCopyGamma(GXGamma gamma) {
  REC("GXSetDispCopyGamma", "%u", gamma);
  // Values above GX_GM_2_2 fall back to GX_GM_1_0.
  gCpu.gamma = uint8_t(gamma > GX_GM_2_2 ? GX_GM_1_0 : gamma);
  sendState(gCpu.gamma);
}
void GXSetCopyFilter(bool aa, const uint8_t samplePattern[12][2], bool vf, const uint8_t vfilter[7]) {
  REC("GXSetCopyFilter", "%d,%s,%d,%u,%u,%u,%u,%u,%u,%u", aa, ptrText(samplePattern), vf, vfilter ? vfilter[0] : 0,
      vfilter ? vfilter[1] : 0, vfilter ? vfilter[2] : 0, vfilter ? vfilter[3] : 0, vfilter ? vfilter[4] : 0,
      vfilter ? vfilter[5] : 0, vfilter ? vfilter[6] : 0);
  gCpu.copyAA = aa;
  // A null vfilter turns vertical filtering off even when vf is true.
  gCpu.vfEnable = vf && vfilter;
  // A null pattern or filter keeps the previous values, but all four fields are still sent.
  if (samplePattern) std::memcpy(gCpu.samplePattern, samplePattern, sizeof gCpu.samplePattern);
  if (vfilter) std::memcpy(gCpu.vfilter, vfilter, 7);
  sendState(gCpu.copyAA); sendState(gCpu.vfEnable); sendState(gCpu.samplePattern); sendState(gCpu.vfilter);
}
void GXSetCopyClear(GXColor color, uint32_t z) {
  REC("GXSetCopyClear", "%u,%u,%u,%u,%u", color.r, color.g, color.b, color.a, z);
  gCpu.copyClearColor = color;
  // z is kept to 24 bits, so 0x1FFFFFF becomes 0xFFFFFF.
  gCpu.copyClearZ = z & 0xFFFFFF;
  sendState(gCpu.copyClearColor); sendState(gCpu.copyClearZ);
}
void GXCopyDisp(void* dest, bool clear) {
  REC("GXCopyDisp", "%s,%d", ptrText(dest), clear);
  // As with display lists, only the destination pointer value and the clear flag are sent: 1 +
  // pointer size + 1 bytes.
  gxCpuStartCommand(1 + sizeof(dest) + 1);
  gxCpuPut8(kGXOpCopyDisp);
  gxCpuPut(&dest, sizeof(dest));
  gxCpuPut8(clear);
}
void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  REC("GXSetTexCopySrc", "%u,%u,%u,%u", left, top, width, height);
  gCpu.texSrc[0] = left; gCpu.texSrc[1] = top; gCpu.texSrc[2] = width; gCpu.texSrc[3] = height;
  sendState(gCpu.texSrc);
}
void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, bool mipmap) {
  REC("GXSetTexCopyDst", "%u,%u,%u,%d", width, height, format, mipmap);
  // No checks here; the values are stored and sent as given.
  gCpu.texDstWidth = width; gCpu.texDstHeight = height; gCpu.texFmt = uint8_t(format); gCpu.texMipmap = mipmap;
  sendState(gCpu.texDstWidth); sendState(gCpu.texDstHeight); sendState(gCpu.texFmt); sendState(gCpu.texMipmap);
}
void GXCopyTex(void* dest, bool clear) {
  REC("GXCopyTex", "%s,%d", ptrText(dest), clear);
  gxCpuStartCommand(1 + sizeof(dest) + 1);
  gxCpuPut8(kGXOpCopyTex);
  gxCpuPut(&dest, sizeof(dest));
  gxCpuPut8(clear);
}

// Uses the same size calculation as GXBegin, with the format masked to 3 bits, so it matches the
// byte total that GXBegin announces.
uint32_t hostGXVertexSize(uint32_t fmt) { return gxVertexSize(gCpu, fmt & 7); }
