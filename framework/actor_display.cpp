// The actor's display-list hooks: its placement on the instance stack, the
// basic callback node, the debug box and the skinned-model passes.
#include <cstring>

#include "anim/skeleton_modelinstance.h"
#include "framework/actor.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

namespace {

// The node data of a basic callback: the actor and the data word, then the
// copied data bytes when the caller gave a size.
struct SBasicCallbackData {
  // The actor whose basicDisplayListCallback the node calls; written after the node is added, not
  // by the list.
  CActorBase* actor;
  // Points at the copied bytes stored right after this record when dataSize > 0, otherwise the
  // caller's own pointer.
  void* data;
};

}  // namespace

// The node's userData holds the SBasicCallbackData record written by
// addBasicCallbackToDisplayList.
void actorBaseBasicDisplayListCallback(SDisplayListCallbackInfo* info) {
  const auto* record = static_cast<const SBasicCallbackData*>(info->node->userData);
  record->actor->basicDisplayListCallback(info, record->data);
}

void CActorBase::instance(CDisplayList& list) const { list.instance(pos, rotation); }

CDisplayListNode* CActorBase::addBasicCallbackToDisplayList(CDisplayList& list, int sortKey, int dataSize,
                                                            void* data, bool trivialReject) {
  // A negative or zero size copies nothing; with a 16-byte record and dataSize 12 the node asks
  // for 28 bytes.
  const int copied = dataSize > 0 ? dataSize : 0;
  const int bytes = int(sizeof(SBasicCallbackData)) + copied;
  // The node is added while the actor's placement is pushed, so the local box is tested and drawn
  // where the actor stands; the push is undone right after.
  instance(list);
  CDisplayListNode* node =
      trivialReject ? list.addNode(localBox, &actorBaseBasicDisplayListCallback, sortKey, this, bytes, nullptr)
                    : list.addNodeNoTrivialReject(localBox, &actorBaseBasicDisplayListCallback, sortKey, this,
                                                  bytes, nullptr);
  list.instanceRestore();
  // A culled node or a full list gives null, which the caller receives; a node without userData
  // comes back unfilled.
  if (!node || !node->userData) return node;
  auto* record = static_cast<SBasicCallbackData*>(node->userData);
  record->actor = this;
  if (copied > 0) {
    uint8_t* copy = static_cast<uint8_t*>(node->userData) + sizeof(SBasicCallbackData);
    // With null data the copied bytes are left as the list allocated them, yet data still points
    // at them.
    if (data) std::memcpy(copy, data, size_t(copied));
    record->data = copy;
  } else {
    record->data = data;
  }
  return node;
}

void CActorBase::addMyBoxToDisplayList(CDisplayList& list, unsigned int colour) {
  // The union lets the solid box be passed to addPrim as its base primitive type.
  union {
    CDisplayListPrim prim;
    CDisplayListPrim_BoxSolid3D box;
  } record;
  // Defaults come first so that fields not set below keep their standard values.
  record.box.setDefaults();
  record.box.kind = ePrimBoxSolid3D;
  record.box.box = localBox;
  record.box.colour = colour;
  record.box.position = pos;
  record.box.orientation = rotation;
  list.addPrim(&record.prim);
}

namespace {

// Two passes, opaque then transparent; each node made is handed to the callback with its userData
// and the caller's data.
CDisplayListNode* addDfmPasses(CDisplayList& list, CDeformableModelInstance& model, CActor* actor,
                               CActor::DfmDisplayListCallback callback, void* callerData, bool trivialReject) {
  const int modelFlags = model.getDisplayListFlags();
  CDisplayListNode* nodes[2] = {nullptr, nullptr};
  for (int pass = 0; pass < 2; ++pass) {
    SDeformableModelRenderOptions options;
    options.renderOpaque = pass == 0;
    options.renderTransparent = pass == 1;
    if (trivialReject) {
      nodes[pass] = model.addToDisplayList(list, actor, options);
    } else {
      // Without trivial reject, the opaque pass adds flag 4 when model flag 1 is set: flags 1
      // become 5, while the transparent pass keeps 1.
      const int flags = (pass == 0 && (modelFlags & 1)) ? modelFlags | 4 : modelFlags;
      nodes[pass] = model.addToDisplayListNoTrivialReject(list, flags, actor, options);
    }
    if (nodes[pass] && callback) callback(list, nodes[pass], nodes[pass]->userData, callerData);
  }
  // Both nodes present: the transparent one is chained on the opaque one, which is returned;
  // otherwise whichever exists, or null.
  if (nodes[0] && nodes[1]) nodes[0]->chainedNode = nodes[1];
  return nodes[0] ? nodes[0] : nodes[1];
}

}  // namespace

CDisplayListNode* CActor::addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance& model,
                                                      CActor* actor, DfmDisplayListCallback callback,
                                                      void* callerData) {
  return addDfmPasses(list, model, actor, callback, callerData, true);
}

CDisplayListNode* CActor::addDfmInstanceToDisplayListNoTrivialReject(CDisplayList& list,
                                                                     CDeformableModelInstance& model,
                                                                     CActor* actor,
                                                                     DfmDisplayListCallback callback,
                                                                     void* callerData) {
  return addDfmPasses(list, model, actor, callback, callerData, false);
}
