/*
 * Implements the single conversation controller and its script bindings. prepConversation walks a
 * node tree breadth first into m_oNodes and points each node's finished callback at
 * svOnNodeFinished. beginConversation makes the root current, and vSetCurrentNode exits the old
 * node, enters the new one and activates its enabled children as options. The player's choices
 * arrive through vSelectEnabledChildIndex, while a node finishing on its own reaches
 * vOnNodeFinished, which advances interrupting talk nodes and random nodes. m_bSelecting is the
 * shared guard that stops finish callbacks fired during a change from starting another change.
 */
#include "cast/conversation_controller.h"

#include <algorithm>

#include "core/fatal.h"
#include "core/ql_string.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

// The single instance; the static finish callback and the script global both reach it through
// gConversationController.
CConversationController theConversationController;
CConversationController* gConversationController = &theConversationController;

namespace {

using VM = VelmorVirtualMachine;
using Node = CConversationNodeBase;

// Zero until initClass registers the controller with the script machine; the exported global reads
// this word in place.
uint32_t gControllerReference = 0;   // the script word of "@CConversationController gConversationController"

// Used as a type test: the code below relies on a null result when the node is not a talk node.
CConversationNodeTalk* asTalk(Node* node) {
  return static_cast<CConversationNodeTalk*>(CEntity::cast(node, CConversationNodeTalk::registryEntry.nameHash));
}
CConversationNodeRandom* asRandom(Node* node) {
  return static_cast<CConversationNodeRandom*>(CEntity::cast(node, CConversationNodeRandom::registryEntry.nameHash));
}

// Frame word 0 holds the script reference of the object the native was called on; a null reference
// raises a script exception with code -10 and returns null, so the proxy skips its call.
CConversationController* controllerOf(const uint8_t* f, const char* function) {
  if (auto* c = static_cast<CConversationController*>(VM::objectFromReference(frameWord(f, 0)))) return c;
  FastString message;
  message.printf("CConversationController::%s - called on NULL object", function);
  VM::nativeFunctionException(message, -10);
  return nullptr;
}

// The node argument follows the controller word, at byte 4 of the frame.
void prepConversation_proxy(uint8_t* f) {
  if (auto* c = controllerOf(f, "prepConversation")) c->prepConversation(frameEntityAs<Node>(f, 4));
}
void beginConversation_proxy(uint8_t* f) {
  if (auto* c = controllerOf(f, "beginConversation")) c->beginConversation();
}
void endConversation_proxy(uint8_t* f) {
  if (auto* c = controllerOf(f, "endConversation")) c->endConversation();
}
void resetConversation_proxy(uint8_t* f) {
  if (auto* c = controllerOf(f, "resetConversation")) c->resetConversation();
}
void isConversationActive_proxy(uint8_t* f) {
  // The result comes first in the frame, then the controller.
  if (auto* c = controllerOf(f + 4, "isConversationActive")) setFrameBool(f, 0, c->isConversationActive());
}

}  // namespace

void CConversationController::initClass() {
  if (!VM::isInitialized()) return;
  VM::exportClass("CConversationController", nullptr, -1);
  VM::exportNativeFunction("CConversationController", "void prepConversation(@CConversationNodeBase poNode)",
                           prepConversation_proxy);
  VM::exportNativeFunction("CConversationController", "void beginConversation()", beginConversation_proxy);
  VM::exportNativeFunction("CConversationController", "void endConversation()", endConversation_proxy);
  VM::exportNativeFunction("CConversationController", "void resetConversation()", resetConversation_proxy);
  VM::exportNativeFunction("CConversationController", "bool isConversationActive()", isConversationActive_proxy);
  // A reference from before the machine was restarted names nothing now.
  if (VM::objectFromReference(gControllerReference) != gConversationController)
    gControllerReference = VM::registerObject(gConversationController, 0);
  // The global is mapped onto the four bytes of gControllerReference, so scripts see whatever
  // reference that word holds.
  VM::exportGlobalVariable("@CConversationController gConversationController",
                           VM::mapNativeWindow(&gControllerReference, 4));
}

void CConversationController::clear() {
  m_poRootNode = nullptr;
  m_poCurrentNode = nullptr;
  // Swapping with an empty vector frees the list's storage as well as emptying it.
  std::vector<Node*>().swap(m_oNodes);
  // Clearing the guard here also undoes the guard that finishAll sets for itself.
  m_bSelecting = false;
  m_eCurrentSpeaker = m_ePreviousSpeaker = m_eThirdSpeaker = m_eFourthSpeaker = kSpeakerNone;
}

void CConversationController::setSpeaker(int32_t speaker) {
  // Repeating the current speaker keeps the previous one: with speakers A, A, B in turn, current
  // ends as B and previous as A.
  if (speaker == m_eCurrentSpeaker) return;
  m_ePreviousSpeaker = m_eCurrentSpeaker;
  m_eCurrentSpeaker = speaker;
}

// A plain function, so nodes can hold it as their finished callback; it forwards to whichever
// controller the global points at.
void CConversationController::svOnNodeFinished(Node* node) {
  if (gConversationController) gConversationController->vOnNodeFinished(node);
}

void CConversationController::prepConversation(Node* root) {
  if (!root) return;
  // The queue may hold a node twice when two parents share it; erasing every copy once the node is
  // visited keeps it once in the list. For root A with children B and C, and B also parenting C,
  // the queue goes [A], [B,C], [C,C], [] and the list reads A, B, C.
  std::vector<Node*> queue{root}, visited, nodes;
  while (!queue.empty()) {
    Node* n = queue.front();
    int enabled = 0;
    for (Node* child : n->m_oChildNodes) {
      if (child->m_bNodeEnabled) ++enabled;
      if (std::find(visited.begin(), visited.end(), child) == visited.end()) queue.push_back(child);
    }
    // A talk node offers at most three options. The conversation that may
    // be running is left as it was.
    if (enabled > 3 && asTalk(n)) return;
    queue.erase(std::remove(queue.begin(), queue.end(), n), queue.end());
    visited.push_back(n);
    nodes.push_back(n);
    // From here on each node of the new tree reports its finishes to the controller.
    n->vRegisterOnNodeFinishedCallback(&svOnNodeFinished);
  }
  // A conversation still running is forgotten without its script events,
  // but its line stops and its nodes are let go, so that they enter again.
  if (CConversationNodeTalk* talk = asTalk(m_poCurrentNode)) {
    if (talk->m_oVoiceInstance.isPlaying()) talk->m_oVoiceInstance.stop();
    talk->vSetSpeakersTalking(false);
  }
  // The old nodes' flags are cleared directly rather than through exit, so no exit or finished
  // event fires for them.
  for (Node* old : m_oNodes) {
    old->m_bActive = old->m_bEntered = old->m_bFinished = false;
    old->vConversationDone();
  }
  m_oNodes = std::move(nodes);
  m_poRootNode = root;
  // Nothing is current until beginConversation, so isConversationActive reads false after a prep.
  m_poCurrentNode = nullptr;
}

void CConversationController::finishAll() {
  // Exits below run finished callbacks; none of them may move the
  // conversation while it is being ended.
  m_bSelecting = true;
  for (size_t i = 0; i < m_oNodes.size(); ++i) {
    Node* n = m_oNodes[i];
    // Deactivation comes before exit, and exit finishes a node not yet finished, firing its
    // finished event.
    if (n->m_bActive) n->vNodeDeactivate();
    if (n->m_bEntered) n->vNodeExit();
    n->vConversationDone();
  }
  clear();
}

void CConversationController::endConversation() { finishAll(); }

void CConversationController::resetConversation() {
  for (Node* n : m_oNodes) n->vResetNode();
}

void CConversationController::vSetCurrentNode(Node* node) {
  // The guard is set before the old node exits, so its finish callback cannot pick a next node.
  if (!node) m_bSelecting = true;   // the finishes of an ending conversation move nothing
  if (Node* old = m_poCurrentNode) {
    for (Node* child : old->m_oChildNodes)
      if (child != node && child->m_bActive) child->vNodeDeactivate();
    old->vNodeDeactivate();
    old->vNodeExit();
  }
  if (!node) {
    finishAll();
    return;
  }
  m_poCurrentNode = node;
  if (!node->m_bActive) node->vNodeActivate();
  if (!node->m_bEntered) node->vNodeEnter();
  // Only talk nodes change the speakers; other node kinds leave them as they were.
  if (CConversationNodeTalk* talk = asTalk(node)) setSpeaker(talk->m_eSpeaker);
  if (node->bForceChildrenAsNonOptions()) return;
  const int enabled = node->nGetNumEnabledChildNodes();
  // Two or more enabled children are always offered; a single one only when marked as an option,
  // otherwise the HUD shows the continue text.
  const bool offer = enabled >= 2 || (enabled == 1 && node->poGetEnabledChildNode(0)->bIsMarkedAsOption());
  if (!offer) return;
  for (Node* child : node->m_oChildNodes)
    if (child->m_bNodeEnabled && !child->m_bActive) {
      child->vMarkAsOption();
      child->vNodeActivate();
    }
}

void CConversationController::vSelectEnabledChildIndex(int i) {
  Node* current = m_poCurrentNode;
  if (!current) return;
  // An index beyond the enabled children ends the conversation, as when continuing with index 0
  // from a node without enabled children.
  if (i < 0 || i >= current->nGetNumEnabledChildNodes()) {
    vSetCurrentNode(nullptr);
    return;
  }
  // Re-entry during a selection is ignored; finish callbacks raised by the exit below come back
  // through here.
  if (m_bSelecting) return;
  m_bSelecting = true;
  Node* chosen = current->poGetEnabledChildNode(i);
  // Read before the change: the chosen node was active only if it had been offered as an option.
  const bool offered = chosen->m_bActive;
  vSetCurrentNode(chosen);
  // An option only stood for the player's choice: the conversation goes on
  // with what follows it (and ends when nothing does).
  if (offered && m_poCurrentNode == chosen) vSetCurrentNode(chosen->poGetEnabledChildNode(0));
  // After an ending, finishAll has already cleared the flag; otherwise it is cleared here.
  m_bSelecting = false;
}

void CConversationController::vOnNodeFinished(Node* node) {
  // Finishes caused by the controller's own changes are ignored; only nodes finishing by
  // themselves move the conversation.
  if (m_bSelecting || !node) return;
  if (CConversationNodeTalk* talk = asTalk(node)) {
    // Only interrupting talk nodes advance by themselves, and only with exactly one enabled child;
    // other counts just print a debug line.
    if (!talk->m_bInterrupt) return;
    const int enabled = talk->nGetNumEnabledChildNodes();
    if (enabled == 1)
      vSelectEnabledChildIndex(0);
    else if (enabled > 1)
      REDTEXT(DEBUG_CHANNEL_GENERAL,
              "Interrupting Node that has more than 1 enabled child.  THERE CAN ONLY BE OOOONE!: %s",
              talk->getName());
    else
      REDTEXT(DEBUG_CHANNEL_GENERAL, "Interrupting Node that has no enabled children. Must have one: %s",
              talk->getName());
  } else if (CConversationNodeRandom* random = asRandom(node)) {
    const int index = random->nSelectRandomChildNodeIndex();
    // An index of -1 means no child was picked, and the conversation stays where it is.
    if (index != -1) vSelectEnabledChildIndex(index);
  }
}

const char* CConversationController::szGetCurrentNodeText() {
  CConversationNodeTalk* talk = asTalk(m_poCurrentNode);
  // A non-talk current node, or no current node, gives an empty string.
  return talk ? talk->szGetTranslatedText() : "";
}

int CConversationController::nGetNumOptionText() const {
  if (!m_poCurrentNode) return 0;
  int n = 0;
  for (const Node* child : m_poCurrentNode->m_oChildNodes)
    if (child->m_bNodeEnabled && child->m_bActive) ++n;
  return n;
}

const char* CConversationController::szGetOptionText(int i) {
  if (!m_poCurrentNode) return nullptr;
  Node* child = m_poCurrentNode->poGetEnabledChildNode(i);
  if (child && child->m_bActive)
    if (CConversationNodeTalk* talk = asTalk(child)) return talk->szGetTranslatedText();
  // Index 0 falls back to the continue text when the first enabled child is not an active talk
  // option; higher indices then give null.
  return i == 0 ? kContinueText : nullptr;
}
