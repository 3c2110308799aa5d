#pragma once
// Model-part debris: parts of a prop's static model broken off and flying
// away, each moved by a debris chunk and faded out over its last second. A
// chunk list holds the flying parts of one model; the chunk manager owns the
// pool of part records (one), ages them and adds the lists to the frame's
// display list. Adding a part and giving the pool up reach the world's
// debris, so those two are the world's (world/chunk_list_world.cpp).

#include <cstdint>

#include "core/vector.h"

class CModel;
class CDisplayList;
struct SDisplayListCallbackInfo;

class CModelChunk {
public:
  int32_t part = -1;
  CVector position{0.0f, 0.0f, 0.0f};
  CEulerAngles orientation{0.0f, 0.0f, 0.0f};
  float lifetime = 0.0f;
  CModelChunk* next = nullptr;
  CModelChunk** previousLink = nullptr;   // the previous element's next, or the list head

  void insertAt(CModelChunk** head);
  void unlink();
};

class CChunkList {
public:
  const CModel* model = nullptr;
  bool flag = false;
  CVector centre{0.0f, 0.0f, 0.0f};
  float radius = 1.0f;
  CModelChunk* chunks = nullptr;
  CChunkList* nextList = nullptr;
  CChunkList** previousLink = nullptr;

  CChunkList();
  ~CChunkList();
  CChunkList(const CChunkList&) = delete;
  CChunkList& operator=(const CChunkList&) = delete;

  void setup(const CModel* m) { model = m; }
  void empty();
  // False when the list has no model or the pool no free record. A negative
  // lifetime takes the game's debris lifetime.
  bool addChunk(int part, const CVector& position, const CEulerAngles& orientation, const CVector& velocity,
                float lifetime);
  void addToDisplayList(CDisplayList& displayList);
};

class CChunkManager {
public:
  static constexpr int kPoolRecords = 1;
  static void init();    // fatal "CChunkList::initChunkPool - out of memory"
  static void kill();
  static void reset();
  static void process(float dt);
  static void addToDisplayList(CDisplayList& displayList);

  static CModelChunk* freeListHead;
  static CChunkList* chunkListsHead;
};
// The engine's one manager, as the game base reaches it.
extern CChunkManager* gChunks;

// Puts a part record back on the pool's free list.
void returnChunkToPool(CModelChunk* c);

// Runs the node's own callback at the chunk's opacity (its remaining second).
void modelChunkChainCallback(SDisplayListCallbackInfo* info);
