#pragma once
// CActorGroup: a named, ordered set of up to 256 actors. Level files define
// groups (the game base owns those records); scripts see each as a global
// "CActorGroup <name>" and may construct groups of their own in script memory.
//
// The record is the script-visible image, in the console layout: name (32
// bytes, at most 31 characters), section, count, then 256 4-byte members,
// each a script object reference to the actor (never a host address), 1,064
// bytes. A member whose actor is gone reads as null.
//
// Invariants: members 0 .. n()-1 are in insertion order (sorting aside) and an
// actor is a member at most once. Scripts own the record and may write any
// count into it, so every operation reads the count through n(), which holds
// it to 0 .. 256: a negative count reads as an empty group, a larger one as a
// full group, and nothing reads or writes outside the record.

#include <cstdint>

#include "core/vector.h"

class CActor;

class CActorGroup {
public:
  static constexpr int kMaxActors = 256;
  static constexpr int kNameSize = 32;

  CActorGroup();                         // empty name, section 0, no actors
  ~CActorGroup();                        // count 0, name emptied
  CActor* get(int index) const;          // fatal outside 0 .. n()-1
  int n() const { return count < 0 ? 0 : (count > kMaxActors ? kMaxActors : count); }
  int find(const CActor* actor) const;   // index, or -1
  // -1 for null; the existing index for a member; else appends. Fatal when full.
  int add(CActor* actor);
  bool removeByPointer(CActor* actor);   // later members move down; false when absent
  void removeByIndex(int index);         // fatal outside 0 .. n()-1
  void removeAll() { count = 0; }
  void setName(const char* text);        // cut to 31 characters
  // Nearest first, by squared distance from each member's position.
  void sortByDistanceToPoint(const CVector& point);
  static void initClass();               // the script class "CActorGroup" and its natives

  char name[kNameSize];
  int32_t section;
  int32_t count;                         // as scripts left it: read through n()
  uint32_t actors[kMaxActors];           // script object references
};

static_assert(sizeof(CActorGroup) == 1064, "the script-visible group record");
