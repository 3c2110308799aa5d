#pragma once
// A conversation node that finishes in the first frame after it is entered;
// the controller then continues with one of its enabled children at random.

#include "cast/conversation_node_base.h"

class CConversationNodeRandom : public CConversationNodeBase {
public:
  static CEntityClassType registryEntry;   // "CConversationNodeRandom", version 1, parent CConversationNodeBase
  static int fileVersion;
  static constexpr int kChildSlots = 10;

  CConversationNodeRandom() {}
  ~CConversationNodeRandom() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CConversationNodeBase::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;

  bool bForceChildrenAsNonOptions() override { return true; }
  void vNodeEnter() override;
  void vNodeFinished() override;

  // iRand over the enabled children; -1, with a debug line, when none is.
  int nSelectRandomChildNodeIndex();

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  HActor hChild[kChildSlots];   // "Random Line 1" .. "Random Line 10"
};
