#pragma once
// The nodes of a conversation tree, placed in the level like any actor. A
// node knows nothing of the running conversation: the controller walks the
// tree and drives the nodes through the callbacks below; a node reports back
// only through the finished callback the controller registers on it. Main
// thread only.

#include <vector>

#include "actors/waypoint.h"
#include "framework/script_event.h"

class CConversationNodeBase;
using PFNOnNodeFinished = void (*)(CConversationNodeBase* node);

class CConversationNodeBase : public CWayPoint {
public:
  static CEntityClassType registryEntry;   // "CConversationNodeBase", version 1, parent CWayPoint
  static int fileVersion;

  CConversationNodeBase() {}
  ~CConversationNodeBase() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CWayPoint::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float) override {}

  virtual bool bForceChildrenAsNonOptions() { return false; }
  virtual void vNodeActivate() { m_bActive = true; }
  virtual void vNodeDeactivate() { m_bActive = false; }
  virtual void vNodeEnter();
  virtual void vNodeExit();
  virtual void vNodeFinished();
  virtual void vResetNode() { m_bNodeEnabled = m_bInitialEnabled; }
  virtual void vConversationDone() {}
  virtual void vMarkAsOption() { m_bMarkedAsOption = true; }
  virtual bool bIsMarkedAsOption() { return m_bMarkedAsOption || m_bForceAsOption; }

  void vRegisterOnNodeFinishedCallback(PFNOnNodeFinished callback) { m_pfnOnNodeFinished = callback; }
  CConversationNodeBase* poGetChildNode(int i) const;
  CConversationNodeBase* poGetEnabledChildNode(int n) const;
  int nGetNumChildNodes() const { return int(m_oChildNodes.size()); }
  int nGetNumEnabledChildNodes() const;
  bool isNodeEnabled() const { return m_bNodeEnabled; }
  void vAddChildNode(CConversationNodeBase* node);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // Developer display switches in the global variable table; nothing in the
  // nodes' behaviour reads them.
  static inline bool sbTraceStateChange = false;
  static inline bool sbShowOnMouseOff = false;
  static inline bool sbShowOnMouseHover = true;
  static inline bool sbShowOnActive = true;
  static inline bool sbShowName = true;

  bool m_bNodeEnabled = true;      // "Node Enabled"
  bool m_bForceAsOption = false;   // "Force As Option"
  CEventCommand onEnterEvent{"void <actor>_onEnterEvent(@CConversationNodeBase node)", 4};
  CEventCommand onFinishedEvent{"void <actor>_onFinishedEvent(@CConversationNodeBase node)", 4};
  CEventCommand onExitEvent{"void <actor>_onExitEvent(@CConversationNodeBase node)", 4};
  PFNOnNodeFinished m_pfnOnNodeFinished = nullptr;
  std::vector<CConversationNodeBase*> m_oChildNodes;   // slot order; no nulls, self or duplicates
  bool m_bActive = false;          // current, or offered as an option
  bool m_bEntered = false;
  bool m_bFinished = false;        // since it was entered
  bool m_bInitialEnabled = true;   // m_bNodeEnabled at set-up
  bool m_bMarkedAsOption = false;  // once offered, for the node's life

protected:
  // The nodes of hChild[0..9], in order, as children.
  void addChildHandles(HActor* handles, int count);
};
