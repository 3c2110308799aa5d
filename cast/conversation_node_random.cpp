/*
 * Registers a node type with ten child-handle properties, and setup adds the linked nodes as
 * children in slot order. Entering switches on per-frame processing, and the first process call
 * after that finishes the node and switches processing off again. nSelectRandomChildNodeIndex
 * picks an index among the enabled children for the walk to go on with. bForceChildrenAsNonOptions
 * returns true, so the children are not offered as options.
 */
#include "cast/conversation_node_random.h"

#include <new>

#include "actors/actor_helpers.h"
#include "core/fatal.h"
#include "core/random.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CConversationNodeRandom::fileVersion = 1;
CEntityClassType CConversationNodeRandom::registryEntry("CConversationNodeRandom", &CConversationNodeRandom::CreateFunc,
                                                        &CConversationNodeRandom::fileVersion, 1,
                                                        &CConversationNodeBase::registryEntry,
                                                        int(sizeof(CConversationNodeRandom)), nullptr);

namespace {
// Only with both flags set does the node get process calls, and vNodeEnter and vNodeFinished
// switch them together.
constexpr uint32_t kProcessFlags = CActorBase::eFlag_Processable | CActorBase::eFlag_ProcessAlways;
}

CEntity* CConversationNodeRandom::CreateFunc() { return new (std::nothrow) CConversationNodeRandom; }

void CConversationNodeRandom::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Script export happens only when the virtual machine is already up, while registration happens
  // regardless.
  if (VelmorVirtualMachine::isInitialized())
    VelmorVirtualMachine::exportClass("CConversationNodeRandom", "CConversationNodeBase", -1);
}

void CConversationNodeRandom::initProperties() {
  using R = CEntityProperty;
  using M = CConversationNodeRandom;
  static const char* const kLines[kChildSlots] = {
      "Random Line 1", "Random Line 2", "Random Line 3", "Random Line 4", "Random Line 5",
      "Random Line 6", "Random Line 7", "Random Line 8", "Random Line 9", "Random Line 10"};
  static const char* const kKeys[kChildSlots] = {"hChild1", "hChild2", "hChild3", "hChild4", "hChild5",
                                                 "hChild6", "hChild7", "hChild8", "hChild9", "hChild10"};
  // Each slot's offset is the array start plus i handles, so the ten properties map onto
  // hChild[0..9] in order.
  for (int i = 0; i < kChildSlots; ++i)
    registryEntry.add(R::eDataType_HActor, kLines[i], kKeys[i], offsetof(M, hChild) + size_t(i) * sizeof(HActor),
                      true, int(sizeof(HActor)));
}

bool CConversationNodeRandom::setup(String& error, CStrList& warnings) {
  if (!CConversationNodeBase::setup(error, warnings)) return false;
  // Runs only after the base set-up succeeds, so a failed base leaves the node with no children.
  addChildHandles(hChild, kChildSlots);
  return true;
}

void CConversationNodeRandom::vNodeEnter() {
  // A second enter while already entered does nothing, so processing is not switched on twice.
  if (m_bEntered) return;
  CConversationNodeBase::vNodeEnter();
  flags |= kProcessFlags;
}

void CConversationNodeRandom::process(float) {
  // The m_bFinished check keeps a node that was already finished from finishing again before
  // processing stops.
  if (m_bEntered && !m_bFinished) vNodeFinished();
}

void CConversationNodeRandom::vNodeFinished() {
  // Processing is switched off before the base reports, so no further process call can finish it a
  // second time.
  flags &= ~kProcessFlags;
  CConversationNodeBase::vNodeFinished();
}

int CConversationNodeRandom::nSelectRandomChildNodeIndex() {
  const int n = nGetNumEnabledChildNodes();
  // No enabled child gives -1 and a debug line rather than a call to iRand with an empty range.
  if (n < 1) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "Can't have Random Node with no enabled children: %s", getName());
    return -1;
  }
  // With 3 enabled children the bounds are 0 and 2, an index among the enabled children only.
  return iRand(0, n - 1);
}
