/*
 * Implements the fixed-size actor group record and makes it available to the script machine.
 * Members are stored as script object references and turned back into actors with actorOf on every
 * read, so a member whose actor is gone reads as null. Every loop and bound uses n() rather than
 * the raw count, which scripts may have written. The proxies unpack a script frame in which the
 * group itself is a script address, converted by groupThis. initClass registers the proxies under
 * their script signatures, and the constructor and destructor proxies run in place on script-owned
 * memory.
 */
#include "framework/actor_group.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "framework/actor.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

namespace {

CActor* actorOf(uint32_t reference) {
  return static_cast<CActor*>(CEntity::cast(VM::entityFromReference(reference), CActor::registryEntry.nameHash));
}

float distanceSquared(const CActor* actor, const CVector& point) {
  if (!actor) return 3.4e38f;   // a member whose actor is gone sorts last
  const CVector d = actor->pos - point;
  // Squared distance keeps the same order as true distance without a square root: actors 3 and 4
  // units away give 9 and 16.
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

// actors{} zeroes all 256 references.
CActorGroup::CActorGroup() : section(0), count(0), actors{} { name[0] = '\0'; }

CActorGroup::~CActorGroup() {
  count = 0;
  name[0] = '\0';
}

void CActorGroup::setName(const char* text) {
  std::snprintf(name, sizeof name, "%s", text ? text : "");
}

CActor* CActorGroup::get(int index) const {
  // The index is checked against n(), so a count written by a script beyond 256 cannot reach past
  // the array.
  if (index < 0 || index >= n())
    GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index, name,
         n());
  return actorOf(actors[index]);
}

int CActorGroup::find(const CActor* actor) const {
  if (!actor) return -1;
  // The search is linear and compares resolved pointers. actor is not null here, so a member whose
  // actor is gone never matches.
  for (int i = 0; i < n(); ++i)
    if (actorOf(actors[i]) == actor) return i;
  return -1;
}

int CActorGroup::add(CActor* actor) {
  if (!actor) return -1;
  // Returning the existing index for a member keeps each actor in the group at most once.
  const int existing = find(actor);
  if (existing >= 0) return existing;
  const int members = n();
  if (members >= kMaxActors)
    GTFO("CActorGroup::add - actor group '%s' is full (%d actors) - can't add actor %s", name, members, actor->name);
  const uint32_t reference = actor->scriptReference();
  if (!reference) return -1;   // the script machine is not running: nothing can name the actor
  // The new member goes at index n(), and count is rewritten from that value. So a negative count
  // left by a script, such as -5, gives n() = 0: the actor goes in slot 0 and count becomes 1.
  actors[members] = reference;
  count = members + 1;
  return members;
}

void CActorGroup::removeByIndex(int index) {
  const int members = n();
  if (index < 0 || index >= members)
    GTFO("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d actors", index,
         name, members);
  // The tail shifts one slot down to keep insertion order. Removing index 1 of 4 moves 4 - 1 - 1 =
  // 2 entries, from slots 2 and 3 into slots 1 and 2; removing the last member moves nothing.
  std::memmove(&actors[index], &actors[index + 1], sizeof(uint32_t) * size_t(members - index - 1));
  count = members - 1;
}

bool CActorGroup::removeByPointer(CActor* actor) {
  const int index = find(actor);
  if (index < 0) return false;
  removeByIndex(index);
  return true;
}

// An exchange sort: after pass i, slot i holds the nearest of the remaining members. It takes
// O(n²) comparisons, each resolving both actors again, and is not stable, so members at equal
// distances may swap order. Members whose actor is gone end up last.
void CActorGroup::sortByDistanceToPoint(const CVector& point) {
  const int members = n();
  for (int i = 0; i < members; ++i) {
    for (int j = i + 1; j < members; ++j) {
      if (distanceSquared(actorOf(actors[j]), point) < distanceSquared(actorOf(actors[i]), point)) {
        const uint32_t swap = actors[i];
        actors[i] = actors[j];
        actors[j] = swap;
      }
    }
  }
}

// ---- script natives: the group is the object word ("this") of the frame ----

namespace {

// Converts the frame's script address into a host pointer to a record of sizeof(CActorGroup)
// bytes. On null it raises a script exception with code -10 and still returns null, which every
// proxy checks.
CActorGroup* groupThis(uint8_t* f, int offset, const char* function) {
  auto* group = reinterpret_cast<CActorGroup*>(VM::vmToHost(frameWord(f, offset), sizeof(CActorGroup)));
  if (!group) {
    char message[128];
    std::snprintf(message, sizeof message, "CActorGroup::%s - called on NULL object", function);
    VM::nativeFunctionException(message, -10);
  }
  return group;
}

void constructor_proxy(uint8_t* f) {
  // Placement new builds the group in memory the script owns. The destructor proxy only calls the
  // destructor and frees nothing.
  if (CActorGroup* g = groupThis(f, 0, "constructor")) new (g) CActorGroup;
}
void destructor_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 0, "destructor")) g->~CActorGroup();
}
void n_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 4, "n")) setFrameInt(f, 0, g->n());
}
// CActorGroup::get is fatal on a bad index, but the script version returns null for any index
// outside 0 to n()-1.
void get_proxy(uint8_t* f) {
  CActorGroup* g = groupThis(f, 4, "velmor_get");
  if (!g) return;
  const int index = frameInt(f, 8);
  setFrameEntity(f, 0, index >= 0 && index < g->n() ? g->get(index) : nullptr);
}
void find_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 4, "find")) setFrameInt(f, 0, g->find(frameEntityAs<CActor>(f, 8)));
}
void add_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 4, "add")) setFrameInt(f, 0, g->add(frameEntityAs<CActor>(f, 8)));
}
void removeByIndex_proxy(uint8_t* f) {
  CActorGroup* g = groupThis(f, 0, "velmor_removeByIndex");
  if (!g) return;
  const int index = frameInt(f, 4);
  // An out-of-range index from a script is ignored here instead of reaching the fatal check in
  // removeByIndex.
  if (index >= 0 && index < g->n()) g->removeByIndex(index);
}
void removeByPointer_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 4, "removeByPointer"))
    setFrameBool(f, 0, g->removeByPointer(frameEntityAs<CActor>(f, 8)));
}
void removeAll_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 0, "removeAll")) g->removeAll();
}
void sortByDistanceToPoint_proxy(uint8_t* f) {
  if (CActorGroup* g = groupThis(f, 0, "sortByDistanceToPoint")) g->sortByDistanceToPoint(frameVector(f, 4));
}

}  // namespace

void CActorGroup::initClass() {
  // The exported size is the full 1,064-byte record, the layout scripts allocate and read.
  VM::exportClass("CActorGroup", nullptr, int(sizeof(CActorGroup)));
  VM::exportNativeFunction("CActorGroup", "void constructor()", constructor_proxy);
  VM::exportNativeFunction("CActorGroup", "void destructor()", destructor_proxy);
  VM::exportNativeFunction("CActorGroup", "int n()", n_proxy);
  VM::exportNativeFunction("CActorGroup", "@CActor get(int index)", get_proxy);
  VM::exportNativeFunction("CActorGroup", "int find(@CActor actor)", find_proxy);
  VM::exportNativeFunction("CActorGroup", "int add(@CActor actor)", add_proxy);
  VM::exportNativeFunction("CActorGroup", "void removeByIndex(int index)", removeByIndex_proxy);
  VM::exportNativeFunction("CActorGroup", "bool removeByPointer(@CActor actor)", removeByPointer_proxy);
  VM::exportNativeFunction("CActorGroup", "void removeAll()", removeAll_proxy);
  VM::exportNativeFunction("CActorGroup", "void sortByDistanceToPoint(vector point)", sortByDistanceToPoint_proxy);
}
