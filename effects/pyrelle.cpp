/*
 * Implements the effects manager: a name-keyed list of loaded effects, a fixed pool of effect
 * instances reached through slot-and-serial handles, and the heap and lookup table they use. init
 * carves the heap, sizes the pool and builds the alpha table, and kill undoes these steps in
 * reverse. Callers cache effects, from files or packages, before starting them. They then steer
 * instances through handles while process and addToDisplayList walk the pool once per group. A
 * pending display list or a nonzero m_nEffectCodeDepth turns kills into marks, and the walks free
 * the marked instances later.
 */
#include "effects/pyrelle.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/dynamic_heap.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/qlarray.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_variables.h"
#include "framework/game_base.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/font.h"
#include "render/mini3d.h"

// The heap is defined before the manager so that it outlives it at exit.
CVector gPYLCurrentViewPos(0, 0, 0);
CEulerAngles gPYLCurrentViewOrient(0, 0, 0);
CGarbageHeap gPyrelleHeap;
bool gProcessVFX = true;
bool gRenderVFX = true;
// Filled once by buildLodAlpha during init; both indices are byte values 0..255.
uint8_t CPyrelle::lodAlpha[256][256];

// Indexed by instance state plus one, so any state outside 0..4 shows as the first entry.
const char* const CPyrelle::kStateNames[6] = {"Invalid", "Inactive", "Queued", "Released", "Active", "Hibernating"};
const uint32_t CPyrelle::kStateColors[6] = {0xFFFF80FF, 0x80808080, 0xFFFFFF80, 0xFFF02020, 0xFF20F040, 0xFF2040F0};

namespace {

const char* const kEffectDirectory = "fx";
// The unaligned block from ourMalloc2, kept so kill can free it after the heap carved from it is
// gone.
void* heapPtr = nullptr;
// Owns every CEffect in it, each made with new; only resetEffectCache and kill delete them.
Array<CEffect*> cachedEffects;
// An instance's index in this pool is the slot part of its handle.
DynamicHeap<CEffectInstance> effectInstances;

// False when there is no game object, so then nothing is deferred for a display list.
bool displayListPending() { return gGameBase && gGameBase->m_bDisplayListPending; }

// Holds a flag or a depth for a scope; a fatal report that unwinds (the
// tools' trap) leaves neither behind.
class CScopedFlag {
public:
  // Restores the saved value rather than false, so a reset nested in another leaves the flag set
  // until the outer one ends.
  explicit CScopedFlag(bool& flag) : m_flag(flag), m_saved(flag) { flag = true; }
  ~CScopedFlag() { m_flag = m_saved; }
  CScopedFlag(const CScopedFlag&) = delete;
  CScopedFlag& operator=(const CScopedFlag&) = delete;

private:
  bool& m_flag;
  bool m_saved;
};

class CScopedDepth {
public:
  // Counts rather than sets, so nested runs of effect code (a start with pre-warm made during a
  // pass) keep the depth above zero until the outermost ends.
  explicit CScopedDepth(int& depth) : m_depth(depth) { ++depth; }
  ~CScopedDepth() { --m_depth; }
  CScopedDepth(const CScopedDepth&) = delete;
  CScopedDepth& operator=(const CScopedDepth&) = delete;

private:
  int& m_depth;
};

// The name without its extension, cut to a path component.
void stripName(const char* name, char (&out)[kPathComponentSize]) {
  // A null name becomes empty; longer names are cut to kPathComponentSize - 1 characters before
  // the extension goes.
  std::snprintf(out, sizeof out, "%s", name ? name : "");
  removeExtension(out, int(sizeof out));
}

CEffect* findEffect(const char* name) {
  // Case-insensitive match of the stripped name against each cached name, so "Spark.pyb" and
  // "SPARK" find the same effect; the first match wins.
  char bare[kPathComponentSize];
  stripName(name, bare);
  for (int i = 0; i < cachedEffects.n(); ++i)
    if (__qel_stricmp(cachedEffects[i]->getName(), bare) == 0) return cachedEffects[i];
  return nullptr;
}

// Bounds are inclusive; infinities fail as well.
bool inRange(float v) { return v >= -32767.0f && v <= 32767.0f; }   // NaN fails

void smooth(float& value, float sample) {
  // -1 means unset: the first sample is taken whole, and later ones move the value a tenth of the
  // way, e.g. 2.0 with sample 0 gives 1.8.
  value = value == -1.0f ? sample : value + 0.1f * (sample - value);
}

// The rotation an instance gets from Euler angles: the transposed rotation
// rows of the local-to-parent transform.
CMatrix instanceMatrixFromAngles(const CEulerAngles& angles) {
  CXForm x;
  x.setupLocalToParent(CVector(0, 0, 0), angles);
  CMatrix m;
  // Copying x.m[c][r] into m.m[r][c] transposes the 3x3 rotation part; the zero translation is not
  // carried over.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = x.m[c][r];
  return m;
}

void buildLodAlpha() {
  // Row 0 is a step: 0 only at column 0, 255 everywhere else.
  CPyrelle::lodAlpha[0][0] = 0;
  for (int x = 1; x < 256; ++x) CPyrelle::lodAlpha[0][x] = 255;
  for (int c = 1; c < 256; ++c)
    for (int x = 0; x < 256; ++x) {
      // Row c maps x to 255 * (1 - (1 - x/255)^(255/c)), rounded by the + 0.5. Row 255 has
      // exponent 1 and gives x itself (x = 100 gives 100.5, stored 100). Row 1 has exponent 255,
      // so x = 10 already gives about 255.49, stored 255.
      const float base = 1.0f - float(x) / 255.0f;
      const float power = float(std::pow(double(base), double(255.0f / float(c))));
      const float v = 255.0f * (1.0f - power) + 0.5f;
      // v lies in 0.5..255.5 because base and power stay in 0..1, so the result is 0..255 and the
      // clamps never change it.
      int value = v >= 0.0f ? int(v) : 0;
      CPyrelle::lodAlpha[c][x] = uint8_t(value > 255 ? 255 : value);
    }
}

}  // namespace

CPyrelle thePyrelle;

// ---- start-up and shut-down -------------------------------------------------

void CPyrelle::init() {
  // A second call returns at once, keeping the heap and pool already set up.
  if (m_bInitialised) return;
  heapPtr = ourMalloc2(kPyrelleHeapRawSize);
  if (!heapPtr) GTFO("PYRELLE: Unable to allocate heap");
  // Rounds up to the next multiple of 128, e.g. 0x1010 becomes 0x1080; the raw block is 128 bytes
  // larger than the heap so the aligned heap still fits.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(heapPtr) + 127) & ~uintptr_t(127);
  gPyrelleHeap.init(aligned, kPyrelleHeapSize, 128, 8192, CGarbageHeap::eTableNew);
  effectInstances.init(kPyrelleMaxInstances, 0);
  pylNameConstantVariables();
  buildLodAlpha();
  m_bInitialised = true;
}

void CPyrelle::kill() {
  // Instances go first because each points at its effect, then the effects, the pool, the heap,
  // and last the raw block holding the heap.
  if (!m_bInitialised) return;
  resetEffectInstances();
  resetEffectInstances();
  for (int i = 0; i < cachedEffects.n(); ++i) delete cachedEffects[i];
  cachedEffects.n(0);
  effectInstances.destroy();
  gPyrelleHeap.kill();
  ourFree(heapPtr);
  heapPtr = nullptr;
  m_bInitialised = false;
}

void CPyrelle::resetEffectInstances() {
  // Each destruction runs the instance's particle deaths, which may start
  // effects; none starts now, so the pool only empties.
  CScopedFlag resetting(m_bResetting);
  while (CEffectInstance* instance = effectInstances.head()) freeInstance(instance);
}

void CPyrelle::resetEffectCache() {
  // Instances first: each holds a pointer to a CEffect that the loop below deletes.
  resetEffectInstances();
  for (int i = 0; i < cachedEffects.n(); ++i) delete cachedEffects[i];
  cachedEffects.n(0);
}

// Takes the node out of the pool at once; callers decide when that is allowed (see killEffect and
// the passes).
void CPyrelle::freeInstance(CEffectInstance* instance) { effectInstances._remove(instance); }

void CPyrelle::freeInactiveInstances() {
  // While effect code runs a kill only marks, and a start that fails frees
  // only its own new node at the head, so the next instance taken before a
  // destruction stays live; instances started meanwhile go to the head,
  // behind the walk.
  for (CEffectInstance* instance = effectInstances.head(); instance;) {
    // The next node is read before the current one may be freed, since a freed node's link can't
    // be followed.
    CEffectInstance* next = effectInstances.next(instance);
    if (instance->state == CEffectInstance::eInactive) freeInstance(instance);
    instance = next;
  }
}

// ---- the cache --------------------------------------------------------------------

CEffect* CPyrelle::getEffect(const char* name) { return findEffect(name); }

int CPyrelle::getCachedEffectCount() const { return cachedEffects.n(); }

bool CPyrelle::cacheEffect(const char* name, String& error, CStrList& warnings) {
  // A null or empty name is not an error: nothing loads and the call succeeds.
  if (!name || !name[0]) return true;
  char extension[kPathComponentSize];
  splitFilename(name, nullptr, nullptr, nullptr, extension);
  // A .wsp name only adds a warning and still succeeds, so a list naming one keeps loading.
  if (__qel_stricmp(extension, ".wsp") == 0) {
    warnings.addf("Wispen no longer supported.  Please replace '%s' with a Pyrelle effect.", name);
    return true;
  }
  // An effect already loaded, from a package or an earlier call, is not read again; its cache step
  // runs only if not yet done.
  if (CEffect* found = findEffect(name)) {
    if (!found->cached) found->cache();
    return true;
  }
  if (cachedEffects.n() >= kPyrelleMaxCachedEffects) {
    error.printf("Too many effects already cached (%d)", kPyrelleMaxCachedEffects);
    return false;
  }
  // nothrow new, so a failed allocation becomes an error result instead of an exception.
  CEffect* effect = new (std::nothrow) CEffect;
  if (!effect) {
    error = "Out of Memory";
    return false;
  }
  char bare[kPathComponentSize];
  stripName(name, bare);
  char fileName[kPathComponentSize + 8];
  std::snprintf(fileName, sizeof fileName, "%s.pyb", bare);
  CInStreamRawFile file;
  // A missing file falls back to placeholder.pyb, loaded under the requested name, so later starts
  // by that name get the placeholder. Only when both files are missing does the call fail,
  // deleting the new effect.
  if (!file.open(kEffectDirectory, fileName)) {
    if (file.open(kEffectDirectory, "placeholder.pyb")) {
      redText(DEBUG_CHANNEL_PYRELLE, "PYRELLE: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", fileName);
    } else {
      delete effect;
      error.printf("Can't open '%s'", fileName);
      return false;
    }
  }
  effect->effectName = bare;
  effect->loadBinary(file);
  file.close();
  // Listed before cache() runs; the check above keeps the list at kPyrelleMaxCachedEffects or
  // fewer.
  cachedEffects.add() = effect;
  effect->cache();
  return true;
}

// The error text and warnings are dropped; only the success flag reaches the caller.
bool CPyrelle::cacheEffectUngracefully(const char* name) {
  String error;
  CStrList warnings;
  return cacheEffect(name, error, warnings);
}

void CPyrelle::packageHandler__pyl(int32_t, const char* name, CInStream& stream) {
  // Duplicates and loads past the cap are dropped silently. The effect is loaded without cache();
  // cacheEffect does that later, and startEffect is fatal while the cached flag is unset.
  if (findEffect(name) || cachedEffects.n() >= kPyrelleMaxCachedEffects) return;
  CEffect* effect = new (std::nothrow) CEffect;
  if (!effect) GTFO("PYRELLE: Out of memory\n");
  effect->loadBinary(stream);
  char bare[kPathComponentSize];
  stripName(name, bare);
  effect->effectName = bare;
  cachedEffects.add() = effect;
}

// ---- handles ----------------------------------------------------------------------

CEffectInstance* CPyrelle::getEffectInstance(int handle) {
  // Zero and negative values never resolve, and nothing resolves before init.
  if (handle <= 0 || !m_bInitialised) return nullptr;
  // Decodes (slot << 16) | serial: handle 0x0003002A has slot 3 and serial 42. A slot past 255 or
  // serial 0 is rejected without touching the pool.
  const int slot = handle >> 16;
  const uint32_t serial = uint32_t(handle) & 0xFFFFu;
  if (slot > 255 || serial == 0) return nullptr;
  CEffectInstance* instance = effectInstances.liveAt(slot);
  // A slot reused since the handle was made holds another serial, so a stale handle yields null.
  return instance && instance->serial == serial ? instance : nullptr;
}

int CPyrelle::getHandle(CEffectInstance* instance) {
  if (!instance) return 0;
  // Inverse of getEffectInstance: pool index in the upper half, serial (1..65535) in the lower 16
  // bits.
  return effectInstances.indexOf(instance) << 16 | int(instance->serial);
}

int CPyrelle::getLiveInstanceCount() {
  int n = 0;
  // Counts every group and state, including Inactive instances not yet freed.
  for (CEffectInstance* i = effectInstances.head(); i; i = effectInstances.next(i)) ++n;
  return n;
}

int CPyrelle::startEffect(const char* name, int group, bool useGarbageHeap) {
  // Checked first, so a reset, a full pool or disabled processing returns 0 without a lookup.
  if (!gProcessVFX || !m_bInitialised || m_bResetting || effectInstances.isFull()) return 0;
  CEffect* effect = findEffect(name);
  if (!effect) return 0;
  if (!effect->cached) GTFO("PYRELLE: Trying to start effect %s but it hasn't been cached.", effect->getName());

  // Serials wrap from 65535 to 1, skipping 0; since m_nLastSerial starts at 65535, the first
  // serial is 1.
  auto advance = [this] { m_nLastSerial = m_nLastSerial >= 65535 ? 1 : m_nLastSerial + 1; };
  advance();
  // A live instance already holding the candidate moves it on and restarts the scan, so the new
  // serial is unique among live instances. The pool holds far fewer instances than there are
  // serials, so the scan ends.
  for (CEffectInstance* i = effectInstances.head(); i;) {
    if (i->serial == uint32_t(m_nLastSerial)) {
      advance();
      i = effectInstances.head();
    } else {
      i = effectInstances.next(i);
    }
  }

  // Reset before the fields are filled, so nothing from the node's earlier use carries over.
  CEffectInstance* instance = effectInstances._add();
  instance->reset();
  instance->serial = uint32_t(m_nLastSerial);
  instance->group = group;
  instance->effect = effect;
  instance->duration = effect->duration;
  instance->useGarbageHeap = useGarbageHeap;
  // A positive start delay queues the instance with the delay stored in startDelayRemaining; zero
  // or less makes it active at once.
  if (effect->startDelay > 0.0f) {
    instance->state = CEffectInstance::eQueued;
    instance->startDelayRemaining = effect->startDelay;
  } else {
    instance->state = CEffectInstance::eActive;
    instance->startDelayRemaining = 0.0f;
  }
  // The handle is taken before setup because a failed setup may free the node.
  const int handle = getHandle(instance);
  if (!effect->setupEffectInstance(instance)) {
    instance->state = CEffectInstance::eInactive;
    // With a display list pending, the node stays, marked Inactive, for a later pass to free.
    if (!displayListPending()) freeInstance(instance);
    return 0;
  }
  // Only an instance already Active is pre-warmed. The depth is held so kills from the pre-warm's
  // effect code only mark.
  if (effect->preWarmTime > 0.0f && instance->state == CEffectInstance::eActive) {
    CScopedDepth running(m_nEffectCodeDepth);
    effect->processWithTimeSlice(effect->preWarmTime, kPyrellePrerunDT, instance);
  }
  return handle;
}

bool CPyrelle::killEffect(int handle) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  // Marked first, and freed at once only with no display list pending and no effect code running.
  // Until it is freed the handle still resolves, so a second kill also returns true.
  instance->state = CEffectInstance::eInactive;
  if (!displayListPending() && m_nEffectCodeDepth == 0) freeInstance(instance);
  return true;
}

bool CPyrelle::releaseEffect(int handle) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  // Only the state changes; isEffectActive still reports a released instance as active.
  instance->state = CEffectInstance::eReleased;
  return true;
}

bool CPyrelle::isEffectActive(int handle) {
  CEffectInstance* instance = getEffectInstance(handle);
  // Covers Queued through Hibernating, so queued, released and hibernating instances count;
  // Inactive ones waiting to be freed do not.
  return instance && instance->state >= CEffectInstance::eQueued && instance->state <= CEffectInstance::eHibernating;
}

void CPyrelle::wake(CEffectInstance* instance) {
  // Only Hibernating moves; Queued and other states are left alone. The placement and attach
  // setters call this after each change.
  if (instance->state == CEffectInstance::eHibernating) instance->state = CEffectInstance::eActive;
}

// ---- placement ----------------------------------------------------------------------

bool CPyrelle::setEffectPosition(int handle, const CVector& position) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  // An out-of-range or NaN coordinate drops the whole position and leaves the state alone, yet the
  // call returns true.
  if (inRange(position.x) && inRange(position.y) && inRange(position.z)) {
    instance->position = position;
    wake(instance);
  }
  return true;
}

bool CPyrelle::setEffectOrientation(int handle, const CEulerAngles& angles) {
  // Converts to a matrix so both overloads store the same form.
  return setEffectOrientation(handle, instanceMatrixFromAngles(angles));
}

bool CPyrelle::setEffectOrientation(int handle, const CMatrix& orientation) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  instance->orientation = orientation;
  wake(instance);
  return true;
}

bool CPyrelle::setEffectPositionAndOrientation(int handle, const CXForm& transform) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  const CVector position = transform.getTrans();
  // The position check gates the orientation too: a bad translation leaves both unchanged.
  if (inRange(position.x) && inRange(position.y) && inRange(position.z)) {
    instance->position = position;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) instance->orientation.m[r][c] = transform.m[c][r];
    wake(instance);
  }
  return true;
}

bool CPyrelle::setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles) {
  // Position first, then orientation, which is set even if the position was out of range. The
  // result is false only for a stale handle.
  const bool placed = setEffectPosition(handle, position);
  return setEffectOrientation(handle, angles) && placed;
}

bool CPyrelle::setEffectPositionAndOrientation(int handle, const CVector& position, const CMatrix& orientation) {
  // Same order and result as the angle form above.
  const bool placed = setEffectPosition(handle, position);
  return setEffectOrientation(handle, orientation) && placed;
}

bool CPyrelle::setEffectDuration(int handle, float seconds) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  instance->duration = seconds;
  return true;
}

bool CPyrelle::setEffectSetupDisplayListChainDataCallback(int handle, PyrelleChainCallback callback, void* user) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  instance->chainCallback = callback;
  instance->chainUser = user;
  return true;
}

void CPyrelle::clearSetupDisplayListChainDataCallbacks(const void* user) {
  // A null user is ignored, so instances without a user are never cleared this way.
  if (!m_bInitialised || !user) return;
  for (CEffectInstance* i = effectInstances.head(); i; i = effectInstances.next(i))
    if (i->chainUser == user) {
      i->chainCallback = nullptr;
      i->chainUser = nullptr;
    }
}

bool CPyrelle::attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  // Only the pointers are stored; nothing they point at is copied here.
  instance->attachmentKind = 1;
  instance->attachmentTarget = position;
  instance->attachmentPointer2 = orientation;
  wake(instance);
  return true;
}

bool CPyrelle::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                const CVector* modelPosition, const CMatrix* modelOrientation,
                                                const char* tag) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  instance->attachmentKind = 3;
  instance->attachmentTarget = model;
  instance->attachmentPointer2 = modelPosition;
  instance->attachmentPointer3 = modelOrientation;
  // The tag form sets boneIndex to -1 and the bone form empties tagName, so each clears the
  // other's field.
  instance->boneIndex = -1;
  // A null tag becomes empty; longer tags are cut to fit tagName.
  std::snprintf(instance->tagName, sizeof instance->tagName, "%s", tag ? tag : "");
  wake(instance);
  return true;
}

bool CPyrelle::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                 const CVector* modelPosition, const CMatrix* modelOrientation,
                                                 int bone) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  instance->attachmentKind = 3;
  instance->attachmentTarget = model;
  instance->attachmentPointer2 = modelPosition;
  instance->attachmentPointer3 = modelOrientation;
  instance->boneIndex = bone;
  instance->tagName[0] = 0;
  wake(instance);
  return true;
}

bool CPyrelle::attachEffectSkeletalEmitterToDeformableModel(int handle, const CDeformableModelInstance* model,
                                                            const CVector* modelPosition,
                                                            const CMatrix* modelOrientation) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  // Unlike the tag and bone forms, boneIndex and tagName are left as they were.
  instance->attachmentKind = 4;
  instance->attachmentTarget = model;
  instance->attachmentPointer2 = modelPosition;
  instance->attachmentPointer3 = modelOrientation;
  wake(instance);
  return true;
}

bool CPyrelle::detachEffect(int handle) {
  CEffectInstance* instance = getEffectInstance(handle);
  if (!instance) return false;
  // Only the kind is reset; the stored pointers remain, and the state is not woken.
  instance->attachmentKind = 0;
  return true;
}

// ---- the passes ---------------------------------------------------------------------

void CPyrelle::setViewForProcess(const CVector& position, const CEulerAngles& angles) {
  // An unchanged view returns early; otherwise both transforms are rebuilt before the globals that
  // the comparison reads.
  if (position == gPYLCurrentViewPos && angles == gPYLCurrentViewOrient) return;
  gPylScreenFrameInstance->localToParent.setupLocalToParent(position, angles);
  gPylScreenFrameInstance->parentToLocal.setupParentToLocal(position, angles);
  gPYLCurrentViewPos = position;
  gPYLCurrentViewOrient = angles;
}

void CPyrelle::process(float dt, int group) {
  // With processing off the timer reads 0, and no instance advances or is freed.
  if (!gProcessVFX) {
    m_fProcessMs = 0.0f;
    return;
  }
  {
    // Kills from effect code during the walk only mark: a freed instance
    // could be the one running, or the next the walk has taken.
    CScopedDepth running(m_nEffectCodeDepth);
    for (CEffectInstance* instance = effectInstances.head(); instance;) {
      CEffectInstance* next = effectInstances.next(instance);
      // Only the matching group runs. The free check below covers every group, so Inactive
      // instances of other groups are also freed in this pass.
      if (instance->group == group && instance->effect) instance->effect->process(dt, instance);
      if (instance->state == CEffectInstance::eInactive) freeInstance(instance);
      instance = next;
    }
    // Those killed after their turn. Destructions run particle deaths, which
    // may kill again: those wait for the next pass.
    freeInactiveInstances();
  }
  // Only group 0 updates the smoothed timer.
  if (group == 0) smooth(m_fProcessMs, 0.0f);
}

void CPyrelle::addToDisplayList(CDisplayList& list, int group) {
  if (!gRenderVFX) {
    m_fRenderMs = 0.0f;
    return;
  }
  // The view comes from the 3D camera each pass; setViewForProcess skips the rebuild when it has
  // not moved.
  setViewForProcess(CMini3D::getOrigin() + CMini3D::getViewVector(), CMini3D::getViewOrientation());
  // This walk frees nothing itself.
  for (CEffectInstance* instance = effectInstances.head(); instance; instance = effectInstances.next(instance))
    if (instance->group == group && instance->effect) instance->effect->addToDisplayList(list, instance);
  if (group == 0) smooth(m_fRenderMs, 0.0f);
}

// ---- reports ------------------------------------------------------------------------

void CPyrelle::renderText(CDisplayList* list, int x, int y, CBitFont* font, uint32_t colour, uint32_t flags,
                          const char* format, ...) {
  // The text is cut to fit kPrimTextBytes, then again to fit the prim's text field.
  char text[kPrimTextBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // With a list the text is queued as a 2D prim; without one it is drawn at once with the font;
  // with neither nothing appears.
  if (list) {
    CDisplayListPrim_Text2D prim;
    prim.setDefaults();
    prim.font = font;
    prim.colour = colour;
    prim.x = x;
    prim.y = y;
    std::snprintf(prim.text, sizeof prim.text, "%s", text);
    list->addPrim2D(reinterpret_cast<const CDisplayListPrim*>(&prim), 10000);
  } else if (font) {
    font->drawText(text, float(x), float(y), colour, flags);
  }
}

void CPyrelle::addDebugToDisplayList(CDisplayList& list) {
  // Drawn only when the table is enabled and a debug font exists.
  if (!m_bShowDebugTable || !gDebugFont) return;
  CBitFont* font = gDebugFont;
  const uint32_t header = 0xFF2040F0, value = 0xFFFFFFFF, names = 0xFFFFFF80, flags = 0xFF000000;
  const int x0 = gGameBase ? gGameBase->getSafeAreaBorderX() : 0;
  const int y0 = gGameBase ? gGameBase->getSafeAreaBorderY() : 0;
  // Row height and the column unit come from the font's line height and the width of "W", each
  // scaled.
  const int h = int(float(font->lineHeight) * font->scale);
  const int w = int(font->getCharWidth("W") * font->scale);

  float cachedBytes = 0.0f;
  for (int i = 0; i < cachedEffects.n(); ++i) cachedBytes += float(cachedEffects[i]->getMemorySizeInBytes());
  renderText(&list, x0, y0, font, header, flags, "Cached effects");
  renderText(&list, x0 + 200, y0, font, value, flags, "%d (%.2fKB)", cachedEffects.n(),
             double(cachedBytes / 1024.0f));
  renderText(&list, 750, y0, font, header, flags, "Process");
  renderText(&list, 900, y0, font, value, flags, "%0.4f ms", double(m_fProcessMs));

  int active = 0;
  float usedBytes = 0.0f;
  // Only group-0 instances count. Heap bytes are summed only for those using the garbage heap and
  // shown against kPyrelleHeapSize.
  for (CEffectInstance* i = effectInstances.head(); i; i = effectInstances.next(i)) {
    if (i->group != 0) continue;
    ++active;
    if (i->useGarbageHeap) usedBytes += float(i->getInstanceMemoryUsed());
  }
  renderText(&list, x0, y0 + h, font, header, flags, "Active effects");
  renderText(&list, x0 + 200, y0 + h, font, value, flags, "%d (%.2fKB of %.2fKB)", active,
             double(usedBytes / 1024.0f), double(float(kPyrelleHeapSize) / 1024.0f));
  renderText(&list, 750, y0 + h, font, header, flags, "Render");
  renderText(&list, 900, y0 + h, font, value, flags, "%0.4f ms", double(m_fRenderMs));

  // Titles sit three rows down, and instance rows start on the fourth; columns are multiples of
  // the "W" width.
  const int titles = y0 + 3 * h;
  renderText(&list, x0, titles, font, header, flags, "Handle");
  renderText(&list, x0 + 6 * w, titles, font, header, flags, "Name");
  renderText(&list, x0 + 22 * w, titles, font, header, flags, "State");
  renderText(&list, x0 + 28 * w, titles, font, header, flags, "Age (s)");
  renderText(&list, x0 + 34 * w, titles, font, header, flags, "Position");
  int row = 0;
  // At most 22 rows; instances of other groups are skipped without taking a row.
  for (CEffectInstance* i = effectInstances.head(); i && row < 22; i = effectInstances.next(i)) {
    if (i->group != 0) continue;
    const int y = y0 + (4 + row++) * h;
    // States 0..4 map to entries 1..5; anything else shows entry 0.
    const int state = i->state >= 0 && i->state <= 4 ? i->state + 1 : 0;
    renderText(&list, x0, y, font, value, flags, "%08X", unsigned(getHandle(i)));
    renderText(&list, x0 + 6 * w, y, font, names, flags, "%s", i->effect ? i->effect->getName() : "");
    renderText(&list, x0 + 22 * w, y, font, kStateColors[state], flags, "%s", kStateNames[state]);
    renderText(&list, x0 + 28 * w, y, font, value, flags, "%.1f", double(i->age));
    renderText(&list, x0 + 34 * w, y, font, value, flags, "%.1f, %.1f, %.1f", double(i->position.x),
               double(i->position.y), double(i->position.z));
  }
}

void CPyrelle::getMemoryUsageReport(COutStream& out, bool detailed) {
  float total = 0.0f;
  // The header and per-effect lines appear only when detailed; the total line is always written.
  if (detailed) {
    out.printf("-- Pyrelle ---------------------------------------\n");
    out.printf("%-40s  %10s\n", "Name", "Bytes");
  }
  for (int i = 0; i < cachedEffects.n(); ++i) {
    const float bytes = float(cachedEffects[i]->getMemorySizeInBytes());
    total += bytes;
    if (detailed) out.printf("%-40s  %8.2fK\n", cachedEffects[i]->getName(), double(bytes / 1024.0f));
  }
  if (detailed) out.printf("--------------\n");
  char label[64];
  // The count is formatted into a 64-byte label, so the total line keeps its 40-column layout.
  std::snprintf(label, sizeof label, "Total for %d Pyrelle (.PYL) particle effects", cachedEffects.n());
  out.printf("%-40s  %8.2fKB\n", label, double(total / 1024.0f));
}
