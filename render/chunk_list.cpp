// The model-part debris lists and their pool; a part starts flying, and the
// pool is given up, through the world's debris (world/chunk_list_world.cpp).

#include "render/chunk_list.h"

#include <new>

#include "core/fatal.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"

// Two list heads: unused chunks in the pool, and every live chunk list.
CModelChunk* CChunkManager::freeListHead = nullptr;
CChunkList* CChunkManager::chunkListsHead = nullptr;
static CChunkManager gChunkManager;
CChunkManager* gChunks = &gChunkManager;

namespace {

// The node's own callback and data, and the opacity to draw them with. Sized
// for host pointers.
struct SModelChunkChain {
  DisplayListCallback callback;
  void* userData;
  float opacity;
};

}  // namespace

// Unlinks the chunk from its list, marks it unused with part -1, and pushes it onto the pool.
void returnChunkToPool(CModelChunk* c) {
  c->unlink();
  c->part = -1;
  c->insertAt(&CChunkManager::freeListHead);
}

// Pushes the chunk at the head. previousLink holds the pointer that refers to this chunk (the head
// or the predecessor's next), so unlink needs no search.
void CModelChunk::insertAt(CModelChunk** head) {
  next = *head;
  if (next) next->previousLink = &next;
  previousLink = head;
  *head = this;
}

void CModelChunk::unlink() {
  // A chunk that is not linked is ignored, so unlinking it twice does nothing.
  if (!previousLink) return;
  if (next) next->previousLink = previousLink;
  *previousLink = next;
  next = nullptr;
  previousLink = nullptr;
}

CChunkList::CChunkList() {
  // Each list links itself at the front of chunkListsHead; the destructor unhooks it the same way.
  nextList = CChunkManager::chunkListsHead;
  if (nextList) nextList->previousLink = &nextList;
  previousLink = &CChunkManager::chunkListsHead;
  CChunkManager::chunkListsHead = this;
}

CChunkList::~CChunkList() {
  empty();
  if (previousLink) {
    if (nextList) nextList->previousLink = previousLink;
    *previousLink = nextList;
  }
}

void CChunkList::empty() {
  while (chunks) returnChunkToPool(chunks);
}

void CChunkList::addToDisplayList(CDisplayList& displayList) {
  if (!model) return;
  for (CModelChunk* c = chunks; c; c = c->next) {
    // Chunks whose part is out of range, has no mesh, or has no material in range are skipped.
    if (c->part < 0 || c->part >= model->partCount() || !model->parts[size_t(c->part)].mesh) continue;
    const SPart& part = model->parts[size_t(c->part)];
    CMesh* mesh = part.mesh.get();
    CMaterial* material = part.materialIndex >= 0 && part.materialIndex < int(model->materialPal.size())
                              ? model->materialPal[size_t(part.materialIndex)]
                              : nullptr;
    if (!material) continue;
    const CVector meshCentre = mesh->box.center();
    // Turned about the mesh box's centre, which is moved to the chunk.
    CXForm pose;
    pose.setupLocalToParent(c->position, c->orientation);
    // turned is the mesh centre's offset after the pose. Moving the translation by it puts the
    // centre on the chunk position; with no rotation, the translation is position - meshCentre.
    const CVector turned = meshCentre * pose - c->position;
    pose.setTrans(c->position - turned);
    displayList.instance(pose);
    const bool fading = c->lifetime <= 1.0f;
    const bool transparent = (CDisplayList::getFlagsForMaterials(1, &material) & kNodeTransparent) != 0;
    // A transparent or fading chunk picks 0x42 instead of 0x41; checkBox gets the flags without
    // bit 0x40.
    const int flags = transparent || fading ? 0x42 : 0x41;
    const int answer = displayList.checkBox(mesh->box, flags & ~0x40);
    // A node is added only when the answer has any of the bits 0x807.
    if (answer & 0x807) {
      CDisplayListNode* node = displayList.addMeshListNoTrivialReject(&mesh, &material, 1, mesh->box, answer);
      if (node && fading) {
        // The node's callback and data are wrapped, with the remaining lifetime as opacity.
        // Example: a lifetime of 0.25 draws at a quarter of the current opacity.
        SModelChunkChain chain{node->callback, node->userData, c->lifetime};
        node->userData = displayList.allocUserData(int(sizeof chain), &chain);
        node->callback = &modelChunkChainCallback;
      }
    }
    displayList.instanceRestore();
  }
}

void modelChunkChainCallback(SDisplayListCallbackInfo* info) {
  const auto* chain = static_cast<const SModelChunkChain*>(info->node->userData);
  const float saved = CMini3D::constantColorA;
  // Scales the opacity for the wrapped callback, then puts it back.
  CMini3D::setOpacity(saved * chain->opacity);
  SDisplayListChainData{chain->callback, chain->userData}.chain(info);
  CMini3D::setOpacity(saved);
}

void CChunkManager::init() {
  chunkListsHead = nullptr;
  freeListHead = nullptr;
  // The pool holds kPoolRecords chunks, allocated up front; an allocation failure is fatal.
  for (int i = 0; i < kPoolRecords; ++i) {
    CModelChunk* c = new (std::nothrow) CModelChunk;
    if (!c) GTFO("CChunkList::initChunkPool - out of memory");
    c->insertAt(&freeListHead);
  }
}

void CChunkManager::reset() {
  for (CChunkList* l = chunkListsHead; l; l = l->nextList) l->empty();
}

void CChunkManager::process(float dt) {
  for (CChunkList* l = chunkListsHead; l; l = l->nextList) {
    for (CModelChunk* c = l->chunks; c;) {
      // next is read first, because returning c to the pool rewrites c->next.
      CModelChunk* next = c->next;
      c->lifetime -= dt;
      if (c->lifetime <= 0.0f) returnChunkToPool(c);
      c = next;
    }
  }
}

void CChunkManager::addToDisplayList(CDisplayList& displayList) {
  for (CChunkList* l = chunkListsHead; l; l = l->nextList)
    if (l->chunks) l->addToDisplayList(displayList);
}
