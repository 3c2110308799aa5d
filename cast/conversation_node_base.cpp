/*
 * Defines the base conversation node: a waypoint entity with editable enabled and option flags,
 * three script event commands and an ordered list of child nodes. Entering, finishing and exiting
 * are each guarded by flags, so their events fire once per visit, and exit finishes a node first
 * when it has not finished. After the finished event, a registered callback tells the controller.
 * Children are looked up by position among the enabled ones only, which is how options are
 * numbered.
 */
#include "cast/conversation_node_base.h"

#include <algorithm>
#include <new>

#include "actors/actor_helpers.h"
#include "core/tweak_table.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CConversationNodeBase::fileVersion = 1;
// Registered with CWayPoint as its parent class, so initClass can inherit the waypoint's
// properties.
CEntityClassType CConversationNodeBase::registryEntry("CConversationNodeBase", &CConversationNodeBase::CreateFunc,
                                                      &CConversationNodeBase::fileVersion, 1,
                                                      &CWayPoint::registryEntry, int(sizeof(CConversationNodeBase)),
                                                      nullptr);

namespace {

using Node = CConversationNodeBase;

// The result word comes first in the frame and the node at byte 4; the setters below take the node
// at 0 and their argument at 4.
void isNodeEnabled_proxy(uint8_t* f) {
  if (Node* n = frameThis<Node>(f, 4, "isNodeEnabled")) setFrameInt(f, 0, n->m_bNodeEnabled ? 1 : 0);
}
void setNodeEnabled_proxy(uint8_t* f) {
  // Any nonzero script value enables the node.
  if (Node* n = frameThis<Node>(f, 0, "setNodeEnabled")) n->m_bNodeEnabled = frameInt(f, 4) != 0;
}
void setOnEnterEvent_proxy(uint8_t* f) {
  // The argument is a script function address; the event command later calls it with the node
  // passed in.
  if (Node* n = frameThis<Node>(f, 0, "setOnEnterEvent")) n->onEnterEvent.setFunctionAddress(frameInt(f, 4));
}
void setOnFinishedEvent_proxy(uint8_t* f) {
  if (Node* n = frameThis<Node>(f, 0, "setOnFinishedEvent")) n->onFinishedEvent.setFunctionAddress(frameInt(f, 4));
}
void setOnExitEvent_proxy(uint8_t* f) {
  if (Node* n = frameThis<Node>(f, 0, "setOnExitEvent")) n->onExitEvent.setFunctionAddress(frameInt(f, 4));
}

}  // namespace

CEntity* CConversationNodeBase::CreateFunc() { return new (std::nothrow) CConversationNodeBase; }

void CConversationNodeBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  // The parent's properties are taken over before this class adds its own.
  registryEntry.inheritFromParent();
  initProperties();
  // Debug toggles under the "Conversation" group, registered even when the script machine is not
  // running.
  gGVars.insertBool("Conversation", "Trace State Change", &sbTraceStateChange);
  gGVars.insertBool("Conversation", "Show On Mouse Off", &sbShowOnMouseOff);
  gGVars.insertBool("Conversation", "Show On Mouse Hover", &sbShowOnMouseHover);
  gGVars.insertBool("Conversation", "Show On Active", &sbShowOnActive);
  gGVars.insertBool("Conversation", "Show Name", &sbShowName);
  // Without a running script machine the class keeps its entity and tweak registration but exports
  // no script class or natives.
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CConversationNodeBase", "CWayPoint", -1);
  const struct {
    const char* declaration;
    VelmorNativeFunction fn;
  } natives[] = {
      {"bool isNodeEnabled()", isNodeEnabled_proxy},
      {"void setNodeEnabled(bool bEnabled)", setNodeEnabled_proxy},
      {"void setOnEnterEvent((void(@CConversationNodeBase)) eventFunction)", setOnEnterEvent_proxy},
      {"void setOnFinishedEvent((void(@CConversationNodeBase)) eventFunction)", setOnFinishedEvent_proxy},
      {"void setOnExitEvent((void(@CConversationNodeBase)) eventFunction)", setOnExitEvent_proxy},
  };
  for (const auto& n : natives)
    VelmorVirtualMachine::exportNativeFunction("CConversationNodeBase", n.declaration, n.fn);
}

void CConversationNodeBase::initProperties() {
  using R = CEntityProperty;
  using M = CConversationNodeBase;
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, M, m_bNodeEnabled, eDataType_bool, "Node Enabled");
  DECLARE_ACTOR_PROPERTY(t, M, m_bForceAsOption, eDataType_bool, "Force As Option");
  // The three event commands are stored in place at their member offsets, so the property table
  // writes the node's own CEventCommand objects.
  t.add(R::eDataType_CEventCommand, "On Enter Event", "onEnterEvent", offsetof(M, onEnterEvent), true,
        int(sizeof(CEventCommand)));
  t.add(R::eDataType_CEventCommand, "On Finished Event", "onFinishedEvent", offsetof(M, onFinishedEvent), true,
        int(sizeof(CEventCommand)));
  t.add(R::eDataType_CEventCommand, "On Exit Event", "onExitEvent", offsetof(M, onExitEvent), true,
        int(sizeof(CEventCommand)));
}

bool CConversationNodeBase::setup(String& error, CStrList& warnings) {
  if (!CWayPoint::setup(error, warnings)) return false;
  // Setup empties the child list each time, so children must be added again after it;
  // m_bInitialEnabled keeps the enabled state the node was set up with.
  m_oChildNodes.clear();
  m_bInitialEnabled = m_bNodeEnabled;
  return true;
}

void CConversationNodeBase::addChildHandles(HActor* handles, int count) {
  for (int i = 0; i < count; ++i) {
    // Each handle is cast to a node; vAddChildNode then drops a null result, the node itself and
    // repeats, so handle order becomes child order.
    CActor* actor = handles[i].ptr();
    vAddChildNode(static_cast<CConversationNodeBase*>(CEntity::cast(actor, registryEntry.nameHash)));
  }
}

void CConversationNodeBase::vNodeEnter() {
  // Entering twice fires the enter event once; only exit clears the flag.
  if (m_bEntered) return;
  m_bEntered = true;
  callEventCommandPassingThis(onEnterEvent);
}

void CConversationNodeBase::vNodeExit() {
  if (!m_bEntered) return;
  // A node exited before finishing finishes first, so its finished event and controller callback
  // come before the exit event.
  if (!m_bFinished) vNodeFinished();
  m_bEntered = false;
  callEventCommandPassingThis(onExitEvent);
  // Clearing finished after the exit event lets the next visit finish again.
  m_bFinished = false;
}

void CConversationNodeBase::vNodeFinished() {
  if (m_bFinished) return;
  m_bFinished = true;
  callEventCommandPassingThis(onFinishedEvent);
  // The controller hears of the finish after the script event; it ignores the call while it is
  // changing nodes.
  if (m_pfnOnNodeFinished) m_pfnOnNodeFinished(this);
}

CConversationNodeBase* CConversationNodeBase::poGetChildNode(int i) const {
  return i >= 0 && i < nGetNumChildNodes() ? m_oChildNodes[size_t(i)] : nullptr;
}

CConversationNodeBase* CConversationNodeBase::poGetEnabledChildNode(int n) const {
  // The total child count bounds the enabled count, so an index past it cannot match.
  if (n < 0 || n >= nGetNumChildNodes()) return nullptr;
  for (CConversationNodeBase* child : m_oChildNodes)
    if (child->m_bNodeEnabled && n-- == 0) return child;
  return nullptr;
}

int CConversationNodeBase::nGetNumEnabledChildNodes() const {
  return int(std::count_if(m_oChildNodes.begin(), m_oChildNodes.end(),
                           [](const CConversationNodeBase* c) { return c->m_bNodeEnabled; }));
}

void CConversationNodeBase::vAddChildNode(CConversationNodeBase* node) {
  if (!node || node == this) return;
  if (std::find(m_oChildNodes.begin(), m_oChildNodes.end(), node) != m_oChildNodes.end()) return;
  // Insertion order is kept, and it sets the option indices the controller uses.
  m_oChildNodes.push_back(node);
}
