// Conversation trees and the conversation controller: collecting a tree,
// options and "continue", the player's choices, interrupting and random
// nodes, voice lines with their speakers, ending, and re-entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cast/conversation_controller.h"
#include "cast/cast_member.h"
#include "framework/dialog_database.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/tweak_table.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/ombrel_globals.h"
#include "platform/sound_fixture.h"

using VM = VelmorVirtualMachine;

namespace {

using Node = CConversationNodeBase;
using Talk = CConversationNodeTalk;
using Random = CConversationNodeRandom;

std::vector<std::string> gLog;

// Takes the entity in the frame's first slot and casts it through the actor registry entry; "?" is
// logged when that cast gives null, so a handler never dereferences a non-actor.
std::string nameOf(uint8_t* frame) {
  CEntity* e = frameEntity(frame, 0);
  CActor* a = static_cast<CActor*>(CEntity::cast(e, CActor::registryEntry.nameHash));
  return a ? a->getName() : "?";
}
// Each handler appends one "enter/finished/exit <name>" entry, so tests can compare the exact
// order in which a node's three script events fired.
void logEnter(uint8_t* f) { gLog.push_back("enter " + nameOf(f)); }
void logFinished(uint8_t* f) { gLog.push_back("finished " + nameOf(f)); }
void logExit(uint8_t* f) { gLog.push_back("exit " + nameOf(f)); }

// A game that answers two dialog lines from its menus' database.
class CTalkGame : public CGame {
public:
  // Matches the tag by strcmp against the two fixture entries only; any other tag, such as
  // "NO_SUCH_LINE", yields null, which the talk-node tests rely on for a line with no database
  // entry.
  CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
    for (CDialogDatabaseEntry* line : {&hello, &again})
      if (std::strcmp(tag, static_cast<const char*>(line->tag)) == 0) return line;
    return nullptr;
  }
  CDialogDatabaseEntry hello, again;
};

class Conversation : public SoundEngine {
protected:
  // The VM is initialised before any class registers, and the globals that tests change are saved
  // last: node moods write gCharacterMoodTable and the random-node test reseeds gRandomNumber, so
  // TearDown puts both back. The ASSERT aborts the test if the voice event can't be found, since
  // every talk-node line plays that sound.
  void SetUp() override {
    SoundEngine::SetUp();
    VM::init();
    CEntity::initClass(&registry);
    CActorBase::initClass(&registry);
    CActor::initClass(&registry);
    CWayPoint::initClass(&registry);
    CConversationNodeBase::initClass(&registry);
    CConversationNodeTalk::initClass(&registry);
    CConversationNodeRandom::initClass(&registry);
    CConversationController::initClass();
    game = new CTalkGame;
    ASSERT_TRUE(game->hello.sound.find("Play_Line"));
    game->hello.tag = "HELLO";
    game->hello.text = "Hello there.";
    // Both lines share one sound, so any tag the game knows plays the same voice event.
    game->again.sound = game->hello.sound;
    game->again.tag = "AGAIN";
    game->again.text = "Again!";
    // Resetting the controller before the state is saved means each test starts with no
    // conversation and the default speakers.
    gConversationController->reset();
    for (int i = 0; i < kSpeakerCount; ++i) savedMoods[i] = gCharacterMoodTable[i];
    savedSeed = gRandomNumber.load();
    gLog.clear();
  }
  // The controller is reset first, while every node still exists, then every listed actor is
  // detached before the nodes it lists are deleted, and the game is deleted before the VM is
  // killed.
  void TearDown() override {
    gConversationController->reset();
    for (int i = 0; i < kSpeakerCount; ++i) gCharacterMoodTable[i] = savedMoods[i];
    gRandomNumber = savedSeed;
    for (CActor* a : listed) a->detachFromList();
    for (Node* n : nodes) delete n;
    delete game;
    VM::kill();
    SoundEngine::TearDown();
  }

  // Creates a node, copies its name with snprintf so an overlong name is cut to the field, hooks
  // the logging natives unless `logged` is false, and records it both for deletion and for
  // detaching from the game's actor list.
  template <class T>
  T* make(const char* name, bool logged = true) {
    T* n = new T;
    std::snprintf(n->name, sizeof n->name, "%s", name);
    if (logged) {
      n->onEnterEvent.setNativeFunction(logEnter);
      n->onFinishedEvent.setNativeFunction(logFinished);
      n->onExitEvent.setNativeFunction(logExit);
    }
    nodes.push_back(n);
    game->addActorToList(n);
    listed.push_back(n);
    return n;
  }
  // A talk node with an empty tag and speaker 0 unless given; the tag is what the game's database
  // lookup matches.
  Talk* talk(const char* name, const char* tag = "", int speaker = 0) {
    Talk* t = make<Talk>(name);
    t->vSetTag(tag);
    t->m_eSpeaker = speaker;
    return t;
  }
  // The next of the fixture's cast members, listed and playing `castName`.
  CCastMember& speaker(int castName) {
    // The fixture has three cast members and each call takes the next one, so a test may call this
    // at most three times.
    CCastMember& m = cast[castUsed++];
    m.m_eCastName = castName;
    game->addActorToList(&m);
    listed.push_back(&m);
    return m;
  }
  // Lets the voice engine play on by `seconds` and processes every node.
  void play(float seconds) {
    // Advances the host audio by `seconds` at the output rate plus two quanta of slack, then gives
    // every node one 1/60 s process step; play(0.7f) advances int(kAkOutputRate * 0.7) + 2 *
    // kAkFramesPerQuantum frames.
    hostAudioAdvance(int(kAkOutputRate * seconds) + 2 * kAkFramesPerQuantum);
    for (Node* n : nodes) n->process(1.0f / 60);
  }
  std::vector<std::string> takeLog() {
    // Swapping hands back the log and leaves gLog empty for the next step.
    std::vector<std::string> out;
    out.swap(gLog);
    return out;
  }

  CEntityClassTypeRegistry registry{16};
  CTalkGame* game = nullptr;
  std::vector<Node*> nodes;
  std::vector<CActor*> listed;
  CCastMember cast[3];
  int castUsed = 0;
  int32_t savedMoods[kSpeakerCount] = {};
  int32_t savedSeed = 0;
  CConversationController& c = *gConversationController;
};

using Log = std::vector<std::string>;

// Setup gathers the hChild slots in slot order, skipping empty slots, the node itself and repeats:
// slots 0=a, 1=t, 3=a, 5=r give {a, r}. poGetEnabledChildNode counts only enabled children, while
// poGetChildNode counts all of them, so index 1 still finds the disabled r.
TEST_F(Conversation, ChildSlotsGiveEachNodeOnceAndEnabledLookupsStayInRange) {
  Talk* t = talk("T");
  Talk* a = talk("A");
  Random* r = make<Random>("R");
  t->hChild[0] = HActor(a);
  t->hChild[1] = HActor(t);   // itself
  t->hChild[3] = HActor(a);   // again
  t->hChild[5] = HActor(r);
  String error;
  CStrList warnings;
  ASSERT_TRUE(t->setup(error, warnings));
  EXPECT_EQ(t->m_oChildNodes, (std::vector<Node*>{a, r}));
  // Setup on r copies its enabled flag into m_bInitialEnabled, which resetConversation later
  // restores.
  r->m_bNodeEnabled = false;
  ASSERT_TRUE(r->setup(error, warnings));
  EXPECT_FALSE(r->m_bInitialEnabled);
  EXPECT_EQ(r->nGetNumChildNodes(), 0);
  EXPECT_EQ(t->nGetNumEnabledChildNodes(), 1);
  EXPECT_EQ(t->poGetEnabledChildNode(0), a);
  EXPECT_EQ(t->poGetEnabledChildNode(1), nullptr) << "only one child is enabled";
  EXPECT_EQ(t->poGetEnabledChildNode(2), nullptr);
  EXPECT_EQ(t->poGetEnabledChildNode(-1), nullptr);
  EXPECT_EQ(t->poGetChildNode(1), r);
  EXPECT_EQ(t->poGetChildNode(2), nullptr);

  struct Flag {
    const char* name;
    bool initial;
  } const flags[] = {{"Trace State Change", false}, {"Show On Mouse Off", false}, {"Show On Mouse Hover", true},
                     {"Show On Active", true},      {"Show Name", true},         {"Show Speaker", true},
                     {"Show New Mood", false},      {"Show Text", true},         {"Show DB Text", true}};
  // Each Conversation global variable must exist and start with the value listed beside it.
  for (const Flag& f : flags) {
    CGlobalVariable* v = gGVars.findMember("Conversation", f.name);
    ASSERT_NE(v, nullptr) << f.name;
    EXPECT_EQ(*static_cast<bool*>(v->pointer), f.initial) << f.name;
  }
}

// Collection is breadth-first from the root: root, then a and b, then shared, which both reach and
// which appears once; the edge back to root adds nothing. Disabled b is still collected, and every
// collected node gets the controller's finished callback.
TEST_F(Conversation, TreeIsCollectedBreadthFirstOnceEach) {
  Node* root = make<Node>("root");
  Node* a = make<Node>("a");
  Node* b = make<Node>("b");
  Node* shared = make<Node>("shared");
  root->vAddChildNode(a);
  root->vAddChildNode(b);
  a->vAddChildNode(shared);
  b->vAddChildNode(shared);
  shared->vAddChildNode(root);   // a cycle back to the root
  b->m_bNodeEnabled = false;     // disabled nodes are collected too
  c.prepConversation(root);
  EXPECT_EQ(c.m_oNodes, (std::vector<Node*>{root, a, b, shared}));
  EXPECT_EQ(c.m_poRootNode, root);
  for (Node* n : c.m_oNodes) EXPECT_EQ(n->m_pfnOnNodeFinished, &CConversationController::svOnNodeFinished);

  // A talk node with four enabled children stops the collection; what was
  // prepared before stays.
  Talk* wide = talk("wide");
  // Four enabled children on a talk node make prepConversation refuse the whole tree, so the
  // earlier root and node list stay. Disabling one leaves three and the tree is taken: other, wide
  // and w1 to w4 make six, the disabled w4 included.
  for (const char* name : {"w1", "w2", "w3", "w4"}) wide->vAddChildNode(make<Node>(name));
  Node* other = make<Node>("other");
  other->vAddChildNode(wide);
  c.prepConversation(other);
  EXPECT_EQ(c.m_poRootNode, root);
  EXPECT_EQ(c.m_oNodes, (std::vector<Node*>{root, a, b, shared}));
  wide->m_oChildNodes[3]->m_bNodeEnabled = false;
  c.prepConversation(other);
  EXPECT_EQ(c.m_poRootNode, other);
  EXPECT_EQ(c.m_oNodes.size(), 6u);
}

// With one child not marked as an option there are no options, and slot 0 holds the continue
// prompt instead. Selecting index 0 finishes and exits root before next is entered, and entering a
// talk node starts its voice.
TEST_F(Conversation, OneUnmarkedChildIsContinueAndTwoAreOptions) {
  Talk* root = talk("root", "HELLO");
  Talk* next = talk("next", "AGAIN");
  root->vAddChildNode(next);
  c.prepConversation(root);
  c.beginConversation();
  EXPECT_TRUE(c.isConversationActive());
  EXPECT_EQ(c.m_poCurrentNode, root);
  EXPECT_EQ(c.nGetNumOptionText(), 0);
  EXPECT_STREQ(c.szGetOptionText(0), "Press 'A' To Continue...");
  EXPECT_EQ(c.szGetOptionText(1), nullptr);
  EXPECT_STREQ(c.szGetCurrentNodeText(), "Hello there.");
  EXPECT_EQ(takeLog(), (Log{"enter root"}));

  c.vSelectEnabledChildIndex(0);
  EXPECT_EQ(c.m_poCurrentNode, next);
  EXPECT_TRUE(next->m_oVoiceInstance.isPlaying());
  EXPECT_EQ(takeLog(), (Log{"finished root", "exit root", "enter next"}));

  // Two children: both offered, and marked for good.
  Talk* hub = talk("hub");
  Talk* yes = talk("yes", "HELLO");
  Talk* no = talk("no", "AGAIN");
  Node* after = make<Node>("after");
  hub->vAddChildNode(yes);
  hub->vAddChildNode(no);
  yes->vAddChildNode(after);
  c.prepConversation(hub);
  c.beginConversation();
  // Both children are offered with their database texts and made active but not entered. Choosing
  // yes enters it and at once finishes and exits it, moving to its child, so an option's own voice
  // never starts.
  EXPECT_EQ(c.nGetNumOptionText(), 2);
  EXPECT_STREQ(c.szGetOptionText(0), "Hello there.");
  EXPECT_STREQ(c.szGetOptionText(1), "Again!");
  EXPECT_EQ(c.szGetOptionText(2), nullptr);
  EXPECT_TRUE(yes->m_bActive && no->m_bActive);
  EXPECT_FALSE(yes->m_bEntered);
  takeLog();
  c.vSelectEnabledChildIndex(0);
  EXPECT_EQ(c.m_poCurrentNode, after);
  EXPECT_FALSE(no->m_bActive) << "the option not taken is withdrawn";
  EXPECT_FALSE(yes->m_oVoiceInstance.isPlaying());
  EXPECT_EQ(takeLog(), (Log{"finished hub", "exit hub", "enter yes", "finished yes", "exit yes", "enter after"}));

  // A node once offered is offered again, even as an only child.
  Node* solo = make<Node>("solo");
  solo->vAddChildNode(yes);
  no->m_bNodeEnabled = false;
  c.prepConversation(solo);
  c.beginConversation();
  // The option mark stays on yes from the earlier offer, so as an only child it still counts as
  // one option rather than as "continue".
  EXPECT_TRUE(yes->m_bMarkedAsOption);
  EXPECT_EQ(c.nGetNumOptionText(), 1);

  // An option with nothing after it ends the conversation.
  after->m_bNodeEnabled = false;
  takeLog();
  c.vSelectEnabledChildIndex(0);
  // With yes's only child disabled, choosing yes ends the conversation: the node list is emptied
  // and the current speaker goes back to 14, the value reset() also leaves.
  EXPECT_FALSE(c.isConversationActive());
  EXPECT_EQ(takeLog(), (Log{"finished solo", "exit solo", "enter yes", "finished yes", "exit yes"}));
  EXPECT_EQ(c.m_oNodes.size(), 0u);
  EXPECT_EQ(c.m_eCurrentSpeaker, 14);
}

// Each choice lies outside 0..1 for two children, so the conversation ends with only root's
// finished and exit events and neither child entered. Once ended, a further choice changes
// nothing.
TEST_F(Conversation, ChoiceOutOfRangeEndsTheConversation) {
  for (int choice : {-1, 2, 5}) {
    Node* root = make<Node>("root");
    Node* a = make<Node>("a");
    Node* b = make<Node>("b");
    root->vAddChildNode(a);
    root->vAddChildNode(b);
    c.prepConversation(root);
    c.beginConversation();
    takeLog();
    c.vSelectEnabledChildIndex(choice);
    EXPECT_FALSE(c.isConversationActive()) << choice;
    EXPECT_FALSE(a->m_bActive || b->m_bActive || root->m_bActive) << choice;
    EXPECT_EQ(takeLog(), (Log{"finished root", "exit root"})) << choice;
  }
  c.vSelectEnabledChildIndex(0);   // nothing runs: nothing happens
  EXPECT_FALSE(c.isConversationActive());
}

// An interrupting node offers no options and moves on by itself when its line ends, provided
// exactly one child is enabled; here the disabled `other` leaves just `next`. The HELLO line is
// still playing after 0.1 s and has ended by 0.7 s, when the speaker stops talking.
TEST_F(Conversation, InterruptingNodeMovesOnAtItsLineEndOnlyWithOneChild) {
  CCastMember& nelka = speaker(0);
  Talk* line = talk("line", "HELLO", 0);
  line->m_bInterrupt = true;
  Node* next = make<Node>("next");
  Node* other = make<Node>("other");
  line->vAddChildNode(next);
  line->vAddChildNode(other);
  other->m_bNodeEnabled = false;
  c.prepConversation(line);
  c.beginConversation();
  EXPECT_EQ(c.nGetNumOptionText(), 0) << "an interrupting node offers nothing";
  EXPECT_TRUE(nelka.m_bTalking);
  EXPECT_EQ(line->m_eLineState, Talk::eLineState_Playing);
  EXPECT_EQ(c.m_eCurrentSpeaker, 0);
  play(0.1f);
  EXPECT_EQ(c.m_poCurrentNode, line) << "the line plays on";
  play(0.6f);
  EXPECT_EQ(c.m_poCurrentNode, next);
  EXPECT_FALSE(nelka.m_bTalking);
  EXPECT_EQ(takeLog(), (Log{"enter line", "finished line", "exit line", "enter next"}));
  c.endConversation();

  struct Case {
    bool otherEnabled, nextEnabled;
    const char* message;
  } const cases[] = {
      {true, true, "Interrupting Node that has more than 1 enabled child.  THERE CAN ONLY BE OOOONE!: line"},
      {false, false, "Interrupting Node that has no enabled children. Must have one: line"}};
  // With two enabled children or none, the line still finishes but stays current, and the
  // controller reports the case as a red line.
  for (const Case& k : cases) {
    other->m_bNodeEnabled = k.otherEnabled;
    next->m_bNodeEnabled = k.nextEnabled;
    c.prepConversation(line);
    c.beginConversation();
    gRedLines.clear();
    play(0.7f);
    EXPECT_EQ(c.m_poCurrentNode, line) << k.message;
    EXPECT_TRUE(line->m_bFinished);
    EXPECT_TRUE(redLineContains(k.message)) << k.message;
    c.endConversation();
  }
}

// The expected child is drawn with iRand(0, 2) from the same seed, and the seed is set again so
// the node's own draw matches. The pick happens on the node's next process step, not in
// beginConversation.
TEST_F(Conversation, RandomNodeFollowsTheSeededDraw) {
  Random* r = make<Random>("pick");
  Node* kids[3] = {make<Node>("k0"), make<Node>("k1"), make<Node>("k2")};
  for (Node* k : kids) r->vAddChildNode(k);
  for (int32_t seed : {1, 12345, 987654321}) {
    gRandomNumber = seed;
    const int expected = iRand(0, 2);
    gRandomNumber = seed;
    c.prepConversation(r);
    c.beginConversation();
    EXPECT_EQ(c.nGetNumOptionText(), 0);
    EXPECT_EQ(c.m_poCurrentNode, r) << "the pick comes with the next frame";
    r->process(1.0f / 60);
    EXPECT_EQ(c.m_poCurrentNode, kids[expected]) << seed;
    c.endConversation();
  }
  // With every child disabled the node can pick nothing: it stays current and reports a red line.
  for (Node* k : kids) k->m_bNodeEnabled = false;
  c.prepConversation(r);
  c.beginConversation();
  gRedLines.clear();
  r->process(1.0f / 60);
  EXPECT_EQ(c.m_poCurrentNode, r);
  EXPECT_TRUE(redLineContains("GENERAL: Can't have Random Node with no enabled children: pick"));
}

TEST_F(Conversation, EndingMidLineStopsTheVoiceAndFinishesBeforeExit) {
  // Two cast members share cast name 2, so a line for speaker 2 sets both talking, while the
  // member playing 3 stays silent.
  CCastMember& pim = speaker(2);
  CCastMember& pimToo = speaker(2);
  CCastMember& brack = speaker(3);
  Talk* line = talk("line", "HELLO", 2);
  line->m_eNewMood = 1;
  line->m_bInterrupt = true;   // its finish must not move the ending conversation on
  line->vAddChildNode(talk("next", "AGAIN", 3));
  c.prepConversation(line);
  c.beginConversation();
  EXPECT_TRUE(pim.m_bTalking && pimToo.m_bTalking);
  EXPECT_FALSE(brack.m_bTalking);
  EXPECT_EQ(gCharacterMoodTable[2], 1);
  // Ending mid-line stops the voice and both talkers, fires finished before exit, returns the line
  // to Idle so it plays again next time, and clears its processing flags.
  c.endConversation();
  EXPECT_FALSE(c.isConversationActive());
  EXPECT_FALSE(line->m_oVoiceInstance.isPlaying());
  EXPECT_FALSE(pim.m_bTalking || pimToo.m_bTalking || brack.m_bTalking);
  EXPECT_EQ(takeLog(), (Log{"enter line", "finished line", "exit line"}));
  EXPECT_EQ(line->m_eLineState, Talk::eLineState_Idle) << "the line is re-armed for the next conversation";
  EXPECT_FALSE(line->flags & (CActorBase::eFlag_Processable | CActorBase::eFlag_ProcessAlways));
}

// line and back form a loop. Once the line has played to Done, entering it again fires its enter
// event and reapplies its mood, which was cleared to 0 to prove this, but starts no voice and
// leaves the speaker silent.
TEST_F(Conversation, ReenteringADoneLineRunsItsEventAndMoodButNoSound) {
  CCastMember& klem = speaker(6);
  Talk* line = talk("line", "HELLO", 6);
  line->m_eNewMood = 2;
  Node* back = make<Node>("back");
  line->vAddChildNode(back);
  back->vAddChildNode(line);
  c.prepConversation(line);
  c.beginConversation();
  play(0.7f);
  EXPECT_EQ(line->m_eLineState, Talk::eLineState_Done);
  c.vSelectEnabledChildIndex(0);
  gCharacterMoodTable[6] = 0;
  takeLog();
  c.vSelectEnabledChildIndex(0);
  EXPECT_EQ(c.m_poCurrentNode, line);
  EXPECT_EQ(takeLog(), (Log{"finished back", "exit back", "enter line"}));
  EXPECT_EQ(gCharacterMoodTable[6], 2);
  EXPECT_FALSE(line->m_oVoiceInstance.isPlaying());
  EXPECT_FALSE(klem.m_bTalking);
  // A line not in any database plays nothing and keeps the level's text.
  Talk* missing = talk("missing", "NO_SUCH_LINE");
  // The database has no NO_SUCH_LINE, so the translated text falls back to the text set on the
  // node.
  missing->vSetText("as placed");
  EXPECT_STREQ(missing->szGetTranslatedText(), "as placed");
}

// Preparing another tree while a line plays stops the voice and the speaker and clears the old
// nodes' active, entered and finished flags without running any script event. The line is back in
// Idle, so preparing the old tree again replays it from the start.
TEST_F(Conversation, PreparingMidConversationLetsTheOldNodesGoSilently) {
  CCastMember& zelka = speaker(5);
  Talk* line = talk("line", "HELLO", 5);
  Node* option1 = make<Node>("o1");
  Node* option2 = make<Node>("o2");
  line->vAddChildNode(option1);
  line->vAddChildNode(option2);
  c.prepConversation(line);
  c.beginConversation();
  ASSERT_TRUE(zelka.m_bTalking);
  takeLog();
  Node* fresh = make<Node>("fresh");
  c.prepConversation(fresh);
  EXPECT_TRUE(takeLog().empty()) << "no script event runs";
  EXPECT_FALSE(c.isConversationActive());
  EXPECT_FALSE(line->m_oVoiceInstance.isPlaying());
  EXPECT_FALSE(zelka.m_bTalking);
  for (Node* n : {static_cast<Node*>(line), option1, option2})
    EXPECT_FALSE(n->m_bActive || n->m_bEntered || n->m_bFinished) << n->getName();
  EXPECT_EQ(line->m_eLineState, Talk::eLineState_Idle);
  // The old tree runs again from its start, line and all.
  c.prepConversation(line);
  c.beginConversation();
  EXPECT_EQ(takeLog(), (Log{"enter line"}));
  EXPECT_TRUE(zelka.m_bTalking);
}

// The previous speaker starts at 14; moving from a (speaker 0) to b (speaker 3) makes it 0. Moving
// on to d, also speaker 3, leaves it at 0 because the speaker did not change.
TEST_F(Conversation, SpeakersAreTrackedAndResetConversationRestoresEnabling) {
  Talk* a = talk("a", "", 0);
  Talk* b = talk("b", "", 3);
  Talk* d = talk("d", "", 3);
  a->vAddChildNode(b);
  b->vAddChildNode(d);
  String error;
  CStrList warnings;
  // Setup on d records its enabled flag, which resetConversation restores after d is disabled,
  // without ending the conversation.
  ASSERT_TRUE(d->setup(error, warnings));
  c.prepConversation(a);
  c.beginConversation();
  EXPECT_EQ(c.m_eCurrentSpeaker, 0);
  EXPECT_EQ(c.m_ePreviousSpeaker, 14);
  c.vSelectEnabledChildIndex(0);
  EXPECT_EQ(c.m_eCurrentSpeaker, 3);
  EXPECT_EQ(c.m_ePreviousSpeaker, 0);
  d->m_bNodeEnabled = false;
  c.resetConversation();
  EXPECT_TRUE(d->m_bNodeEnabled);
  EXPECT_TRUE(c.isConversationActive()) << "the conversation goes on";
  c.vSelectEnabledChildIndex(0);
  EXPECT_EQ(c.m_ePreviousSpeaker, 0) << "the same speaker again is no change";
  c.reset();
  EXPECT_EQ(c.m_eCurrentSpeaker, 14);
  EXPECT_EQ(c.m_ePreviousSpeaker, 14);
  EXPECT_FALSE(c.isConversationActive());
}

TEST_F(Conversation, CastNameOutsideTheSpeakerTablesTouchesNoTable) {
  CCastMember m;
  // Cast names -1, 26 and 1000 fall outside the tables, so the setters write nothing and the
  // getters return 0. Name 25 is inside them, and its head-shot entry is saved and put back
  // because the table is global.
  for (int castName : {-1, 26, 1000}) {
    m.m_eCastName = castName;
    m.vSetMood(3);
    m.vSetHeadShotVariant(4);
    EXPECT_EQ(m.eGetMood(), 0);
    EXPECT_EQ(m.eGetHeadShotVariant(), 0);
  }
  m.m_eCastName = 25;
  const int32_t savedShot = gCharacterHeadShotTable[25];
  m.vSetMood(3);
  m.vSetHeadShotVariant(4);
  EXPECT_EQ(m.eGetMood(), 3);
  EXPECT_EQ(gCharacterHeadShotTable[25], 4);
  gCharacterHeadShotTable[25] = savedShot;
}

// Calls the native of `declaration` in `className` with `frame`; the exception text.
std::string callNative(const char* className, const char* declaration, std::vector<uint8_t>& frame) {
  char canonical[512];
  int bytes = 0;
  // Builds the canonical name of the declaration, finds its export and calls its native on
  // `frame`, returning the exception text the native left and then zeroing the exception code.
  EXPECT_TRUE(velmorCanonicalFunctionName(className, declaration, canonical, sizeof canonical, &bytes));
  const VelmorExport* e = VM::findExport(canonical);
  EXPECT_NE(e, nullptr) << canonical;
  if (!e) return "no export";
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFromAddress(e->value)(frame.data());
  const std::string message(VM::nativeFunctionExceptionMessage);
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
  return message;
}

// With a zeroed frame each native has no object and answers "<class>::<name> - called on NULL
// object"; the name is cut from the declaration, so "void setNodeEnabled(bool bEnabled)" gives
// "setNodeEnabled". A node native reads its object at offset 0 and its bool argument at 4.
TEST_F(Conversation, NativesWorkOnTheirObjectAndRefuseNull) {
  Node* root = make<Node>("root");
  Node* child = make<Node>("child");
  root->vAddChildNode(child);
  std::vector<uint8_t> frame(8, 0);
  for (const char* d : {"bool isNodeEnabled()", "void setNodeEnabled(bool bEnabled)",
                        "void setOnEnterEvent((void(@CConversationNodeBase)) eventFunction)",
                        "void setOnFinishedEvent((void(@CConversationNodeBase)) eventFunction)",
                        "void setOnExitEvent((void(@CConversationNodeBase)) eventFunction)"}) {
    std::string name(d);
    name = name.substr(name.find(' ') + 1);
    name = name.substr(0, name.find('('));
    EXPECT_EQ(callNative("CConversationNodeBase", d, frame),
              "CConversationNodeBase::" + name + " - called on NULL object");
  }
  setFrameEntity(frame.data(), 0, child);
  setFrameInt(frame.data(), 4, 0);
  EXPECT_EQ(callNative("CConversationNodeBase", "void setNodeEnabled(bool bEnabled)", frame), "");
  EXPECT_FALSE(child->m_bNodeEnabled);

  std::fill(frame.begin(), frame.end(), 0);
  // A controller native reads its object handle, from registerObject, at offset 0 and a node
  // argument at offset 4.
  for (const char* d : {"void prepConversation(@CConversationNodeBase poNode)", "void beginConversation()",
                        "void endConversation()", "void resetConversation()", "bool isConversationActive()"}) {
    std::string name(d);
    name = name.substr(name.find(' ') + 1);
    name = name.substr(0, name.find('('));
    EXPECT_EQ(callNative("CConversationController", d, frame),
              "CConversationController::" + name + " - called on NULL object");
  }
  const uint32_t self = VM::registerObject(gConversationController, 0);
  setFrameInt(frame.data(), 0, int32_t(self));
  setFrameEntity(frame.data(), 4, root);
  EXPECT_EQ(callNative("CConversationController", "void prepConversation(@CConversationNodeBase poNode)", frame), "");
  EXPECT_EQ(callNative("CConversationController", "void beginConversation()", frame), "");
  EXPECT_EQ(c.m_poCurrentNode, root);
  // A question answers in the frame's first word, the controller after it.
  std::vector<uint8_t> question(8, 0);
  setFrameInt(question.data(), 4, int32_t(self));
  EXPECT_EQ(callNative("CConversationController", "bool isConversationActive()", question), "");
  // The result 1 lands in the first word while the handle at offset 4 is left unchanged.
  EXPECT_EQ(frameInt(question.data(), 0), 1);
  EXPECT_EQ(frameInt(question.data(), 4), int32_t(self));
  // Resetting through the native also restores child's enabled flag, which setNodeEnabled(false)
  // cleared earlier.
  EXPECT_EQ(callNative("CConversationController", "void resetConversation()", frame), "");
  EXPECT_TRUE(child->m_bNodeEnabled);
  EXPECT_EQ(callNative("CConversationController", "void endConversation()", frame), "");
  EXPECT_FALSE(c.isConversationActive());
  EXPECT_EQ(callNative("CConversationController", "bool isConversationActive()", question), "");
  EXPECT_EQ(frameInt(question.data(), 0), 0);
}

TEST_F(Conversation, TagAndTextAreCutToTheirFields) {
  // A tag or text of 2000 characters is cut to 511, so neither field overflows.
  Talk* t = talk("t");
  const std::string longText(2000, 'x');
  t->vSetTag(longText.c_str());
  t->vSetText(longText.c_str());
  EXPECT_EQ(std::strlen(t->m_szTag), 511u);
  EXPECT_EQ(std::strlen(t->m_szText), 511u);
}

}  // namespace
