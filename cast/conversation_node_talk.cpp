/*
 * Registers the talk node with ten child handles, speaker, mood, tag, text and flag properties,
 * plus its display switches. Entering sets the speakers' mood, starts the tag's voice, marks the
 * speakers as talking and switches on per-frame processing. process finishes the node when the
 * voice stops, and vNodeFinished stops any voice, clears talking and reports through the base
 * class. m_eLineState moves from Idle to Playing to Done, and vConversationDone sets it back to
 * Idle, so a finished line is not replayed within one conversation.
 */
#include "cast/conversation_node_talk.h"

#include <cstdio>
#include <new>

#include "actors/actor_helpers.h"
#include "cast/cast_member.h"
#include "framework/dialog_database.h"
#include "core/tweak_table.h"
#include "core/vector.h"
#include "framework/game_base.h"
#include "framework/script_natives.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CConversationNodeTalk::fileVersion = 1;
CEntityClassType CConversationNodeTalk::registryEntry("CConversationNodeTalk", &CConversationNodeTalk::CreateFunc,
                                                      &CConversationNodeTalk::fileVersion, 1,
                                                      &CConversationNodeBase::registryEntry,
                                                      int(sizeof(CConversationNodeTalk)), nullptr);

namespace {

// The mood value that leaves the speakers' mood alone, matching the default of m_eNewMood.
constexpr int32_t kMoodNoChange = 18;
constexpr uint32_t kProcessFlags = CActorBase::eFlag_Processable | CActorBase::eFlag_ProcessAlways;

// Every cast member of the level playing `speaker`.
template <class F>
void forEachSpeaker(int32_t speaker, F&& f) {
  // Without a game there are no actors, so nothing is visited.
  if (!gGameBase) return;
  for (CActor* a = gGameBase->firstActor; a; a = a->nextActor)
    if (auto* m = static_cast<CCastMember*>(CEntity::cast(a, CCastMember::registryEntry.nameHash)))
      if (m->m_eCastName == speaker) f(m);
}

}  // namespace

CConversationNodeTalk::~CConversationNodeTalk() {
  // Every child handle is reset to an empty handle as the node goes away.
  for (HActor& h : hChild) h = HActor();
}

CEntity* CConversationNodeTalk::CreateFunc() { return new (std::nothrow) CConversationNodeTalk; }

void CConversationNodeTalk::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // The four switches go into the global variable table under "Conversation", where developers can
  // flip them.
  gGVars.insertBool("Conversation", "Show Speaker", &sbShowSpeaker);
  gGVars.insertBool("Conversation", "Show New Mood", &sbShowNewMood);
  gGVars.insertBool("Conversation", "Show Text", &sbShowText);
  gGVars.insertBool("Conversation", "Show DB Text", &sbShowDBText);
  if (VelmorVirtualMachine::isInitialized())
    VelmorVirtualMachine::exportClass("CConversationNodeTalk", "CConversationNodeBase", -1);
}

void CConversationNodeTalk::initProperties() {
  using R = CEntityProperty;
  using M = CConversationNodeTalk;
  CEntityClassType& t = registryEntry;
  static const char* const kLines[kChildSlots] = {"Line 1", "Line 2", "Line 3", "Line 4", "Line 5",
                                                  "Line 6", "Line 7", "Line 8", "Line 9", "Line 10"};
  static const char* const kKeys[kChildSlots] = {"hChild1", "hChild2", "hChild3", "hChild4", "hChild5",
                                                 "hChild6", "hChild7", "hChild8", "hChild9", "hChild10"};
  for (int i = 0; i < kChildSlots; ++i)
    t.add(R::eDataType_HActor, kLines[i], kKeys[i], offsetof(M, hChild) + size_t(i) * sizeof(HActor), true,
          int(sizeof(HActor)));
  // The speaker and mood are stored as plain ints, and the tag and text as fixed character arrays
  // of kTextBytes.
  DECLARE_ACTOR_PROPERTY(t, M, m_eSpeaker, eDataType_int, "Speaker");
  DECLARE_ACTOR_PROPERTY(t, M, m_eNewMood, eDataType_int, "Mood");
  DECLARE_ACTOR_PROPERTY(t, M, m_szTag, eDataType_charArray, "Tag");
  DECLARE_ACTOR_PROPERTY(t, M, m_szText, eDataType_charArray, "Text");
  DECLARE_ACTOR_PROPERTY(t, M, m_bInterrupt, eDataType_bool, "Interrupt");
  DECLARE_ACTOR_PROPERTY(t, M, m_bThoughtBubble, eDataType_bool, "Thought Bubble");
}

bool CConversationNodeTalk::setup(String& error, CStrList& warnings) {
  if (!CConversationNodeBase::setup(error, warnings)) return false;
  addChildHandles(hChild, kChildSlots);
  return true;
}

void CConversationNodeTalk::vSetSpeakersTalking(bool talking) {
  forEachSpeaker(m_eSpeaker, [talking](CCastMember* m) { m->vSetTalking(talking); });
}

void CConversationNodeTalk::vNodeEnter() {
  // A repeated enter is ignored, so the mood and voice are not applied twice.
  if (m_bEntered) return;
  CConversationNodeBase::vNodeEnter();
  // Every cast member playing the speaker takes the new mood, unless the no-change value is set.
  if (m_eNewMood != kMoodNoChange) {
    const int32_t mood = m_eNewMood;
    forEachSpeaker(m_eSpeaker, [mood](CCastMember* m) { m->vSetMood(mood); });
  }
  // A line that is already Done in this conversation is not played again until vConversationDone
  // resets it.
  if (m_eLineState != eLineState_Done) {
    if (const CDialogDatabaseEntry* entry = VelmorVirtualMachine::findDialogEntryByTag(m_szTag)) {
      // The voice starts at the origin and is tied to this node through m_oVoiceInstance.
      entry->sound.startNotified(CVector(0, 0, 0), m_oVoiceInstance, this);
      // Talking and the Playing state are set only if the voice really started. Without a found
      // entry or a playing voice, the state stays as it was and process returns at once.
      if (m_oVoiceInstance.isPlaying()) {
        vSetSpeakersTalking(true);
        m_eLineState = eLineState_Playing;
      }
    }
  }
  flags |= kProcessFlags;
}

void CConversationNodeTalk::process(float) {
  if (!m_bEntered || m_eLineState != eLineState_Playing) return;
  // An invalid handle or a voice that stopped both end the line: the speakers stop talking and the
  // node finishes.
  if (m_oVoiceInstance.playingID == HSoundInstance::kInvalidHandle || !m_oVoiceInstance.isPlaying()) {
    vSetSpeakersTalking(false);
    vNodeFinished();
  }
}

void CConversationNodeTalk::vNodeFinished() {
  // Done is set first, so a later enter in the same conversation skips the voice.
  m_eLineState = eLineState_Done;
  flags &= ~kProcessFlags;
  // When the node is finished while its voice still plays, the voice is stopped before the
  // speakers stop talking.
  if (m_oVoiceInstance.isPlaying()) m_oVoiceInstance.stop();
  vSetSpeakersTalking(false);
  CConversationNodeBase::vNodeFinished();
}

const char* CConversationNodeTalk::szGetTranslatedText() {
  // A tag found in the dialog database replaces m_szText with its text. Otherwise the level's own
  // text is returned unchanged.
  if (const CDialogDatabaseEntry* entry = VelmorGlobals::findDBEntry(m_szTag))
    vSetText(static_cast<const char*>(entry->text));
  return m_szText;
}

void CConversationNodeTalk::vSetTag(const char* tag) { std::snprintf(m_szTag, sizeof m_szTag, "%s", tag ? tag : ""); }

void CConversationNodeTalk::vSetText(const char* text) {
  // Copying m_szText onto itself would be an overlapping snprintf, so that case returns early.
  if (text == m_szText) return;
  std::snprintf(m_szText, sizeof m_szText, "%s", text ? text : "");
}
