#pragma once
// The one conversation controller: runs one conversation at a time over a
// tree of conversation nodes, keeps one current node, offers the current
// node's enabled children as options or as a plain "continue", moves on by
// itself after interrupting and random nodes, and ends when asked to continue
// from a node without an enabled child. The HUD polls it for the line, the
// speakers and the options; the rest of the game asks whether a conversation
// runs. Main thread only; node callbacks re-enter it (see m_bSelecting).

#include <cstdint>
#include <vector>

#include "cast/conversation_node_base.h"
#include "cast/conversation_node_random.h"
#include "cast/conversation_node_talk.h"

class CConversationController {
public:
  static constexpr int32_t kSpeakerNone = 14;   // eConversationSpeaker_None
  static constexpr const char* kContinueText = "Press 'A' To Continue...";

  void init() { clear(); }
  void kill() { clear(); }
  void reset() { clear(); }
  void process(float) {}

  void prepConversation(CConversationNodeBase* root);
  void beginConversation() { vSetCurrentNode(m_poRootNode); }
  void endConversation();
  void resetConversation();
  void vSetCurrentNode(CConversationNodeBase* node);
  void vSelectEnabledChildIndex(int i);
  void vOnNodeFinished(CConversationNodeBase* node);
  static void svOnNodeFinished(CConversationNodeBase* node);

  bool isConversationActive() const { return m_poCurrentNode != nullptr; }
  const char* szGetCurrentNodeText();
  int nGetNumOptionText() const;
  const char* szGetOptionText(int i);

  // The script class with its global and natives.
  static void initClass();

  bool m_bSelecting = false;
  CConversationNodeBase* m_poRootNode = nullptr;
  CConversationNodeBase* m_poCurrentNode = nullptr;
  int32_t m_eCurrentSpeaker = kSpeakerNone;    // of the last talk node made current
  int32_t m_ePreviousSpeaker = kSpeakerNone;   // the current speaker before its last change
  int32_t m_eThirdSpeaker = kSpeakerNone;      // read by the HUD's portraits; nothing writes them
  int32_t m_eFourthSpeaker = kSpeakerNone;
  std::vector<CConversationNodeBase*> m_oNodes;   // the tree, each once, breadth first

private:
  void clear();
  void setSpeaker(int32_t speaker);
  // Ends the running conversation: every node let go, in list order.
  void finishAll();
};

extern CConversationController theConversationController;
extern CConversationController* gConversationController;
