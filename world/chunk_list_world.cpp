// The model-part debris lists' link to the world's debris: a part added to a
// list flies as one of the world's chunks, and the pool is given up only
// once no chunk can write into it.

#include "core/bounding_box.h"
#include "render/chunk_list.h"
#include "render/model.h"
#include "world/chunkable.h"
#include "world/portal.h"

bool CChunkList::addChunk(int part, const CVector& position, const CEulerAngles& orientation,
                          const CVector& velocity, float lifetime) {
  CModelChunk* c = CChunkManager::freeListHead;
  if (!model || !c) return false;
  c->unlink();
  c->part = part;
  c->position = position;
  c->orientation = orientation;
  c->lifetime = lifetime < 0.0f ? kChunkLifetime : lifetime;
  const CBoundingBox3D box = model->getPartBoundingBox(part);
  const CVector size = box.max - box.min;
  if (gPortalSet) gPortalSet->createChunkFromModel(c, position, orientation, velocity, size);
  if (!chunks) {
    centre = position;
    radius = size.x > size.y ? (size.x > size.z ? size.x : size.z) : (size.y > size.z ? size.y : size.z);
  }
  c->insertAt(&chunks);
  return true;
}

void CChunkManager::kill() {
  reset();
  // No debris may write into a record after it is gone.
  if (gPortalSet) gPortalSet->resetChunks();
  while (freeListHead) {
    CModelChunk* c = freeListHead;
    c->unlink();
    delete c;
  }
}
