// The placed cast member: set-up of its slots, variants and defaults, the
// animation states and moods, walking, signals, the post-pose step, random
// lines, song control, fades and the debug line, over a small rig of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anim/character_info.h"
#include "anim/instance_fixture.h"
#include "anim/skeleton_graph.h"
#include "cast/cast_member.h"
#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "framework/dialog_database.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "platform/sound_fixture.h"
#include "render/material.h"
#include "tools/cib_writer.h"
#include "tools/material_writer.h"
#include "tools/skb_writer.h"

using VM = VelmorVirtualMachine;
using Member = CCastMember;

namespace {

// The rig's nine bones: the face bones of both lists among them.
const char* const kBones[9] = {"root", "spine", "d_jaw", "d_lip_bottom", "d_lip_top", "d_mouthcorner_l",
                               "d_mouthcorner_r", "eye_L", "eye_R"};

// Animations of the rig, each 11 frames of the same keys; index 0 never plays.
const std::vector<std::string> kAnimations = {
    "bind", "idle_norm01", "idle_norm02", "idle_norm04", "walk_norm01", "occ_norm01", "occ_norm02",
    "talk_brack01", "talk_happy01", "dance_brack01", "idle_happy01", "sit_idle_norm01", "sit_talk_norm01",
    "wave", "idle_brack01", "script_once", "v01", "v02", "v03", "v04", "v05", "v06", "v07", "v08", "v09"};

// Linear search over kAnimations. The index it returns is also the skeleton output index, because
// castSkeleton pushes one output per name in this same order. It returns -1 for a name the rig
// lacks, which is the same value a member stores for a slot it cannot resolve.
int anim(const std::string& name) {
  for (size_t i = 0; i < kAnimations.size(); ++i)
    if (kAnimations[i] == name) return int(i);
  return -1;
}

// Builds the rig's skeleton file in memory. The blend class registry must be filled before its
// types are copied, so initAnimationSystemClasses runs first.
std::vector<uint8_t> castSkeleton() {
  initAnimationSystemClasses();
  SSkbFile f;
  // Each registered skeletal blend class is listed with its name hash and latest file version.
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  for (int i = 0; i < 9; ++i) {
    SSkbBone b;
    b.name = kBones[i];
    b.hash = computeStringHashIgnoreCase(kBones[i], 0);
    // root has no parent, spine hangs from root and d_jaw from spine, and bones 3 to 8 all hang
    // from d_jaw. For example, i = 5 (d_mouthcorner_l) gives parent 2.
    b.parent = i == 0 ? -1 : i <= 2 ? i - 1 : 2;
    // The chain root, spine and d_jaw spans every later bone, so its last descendant is 8; bones 3
    // to 8 are leaves and end at their own index.
    b.lastDescendant = i <= 2 ? 8 : i;
    f.bones.push_back(b);
  }
  // Head is d_jaw; the eyes are eye_L and eye_R at indices 7 and 8.
  f.headBone = 2;
  f.eyeBones[0] = 7;
  f.eyeBones[1] = 8;
  // One output graph per name, each named after its animation and all reading walk.ani, so every
  // animation has the same keys.
  for (const std::string& name : kAnimations) f.outputs.push_back(instance_fixture::graph(name.c_str(), "walk.ani"));
  return writeSkbFile(f);
}

// A variant of the rig's body and head under `name`.
SCibVariant castVariant(const std::string& name) {
  SCibVariant v;
  v.modelName = "cast";
  v.variantName = name;
  // Each variant gets a Body part and a Head part, each with a single part variant of the same
  // name.
  for (const char* part : {"Body", "Head"}) {
    SCibPart p;
    p.name = part;
    p.flags = 0x2000 | 2;
    p.variants = {SCibPartVariant{}};
    p.variants[0].name = part;
    v.parts.push_back(p);
  }
  return v;
}

// A game whose menu database holds any line the test lists.
class CLineGame : public CGame {
public:
  // Hands out a pointer into the std::map. Map nodes do not move when later lines are inserted, so
  // the pointer stays good while the game lives. A tag never listed gives nullptr.
  CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
    auto it = lines.find(tag);
    return it == lines.end() ? nullptr : &it->second;
  }
  // Inserts the entry or overwrites it for `tag`, returning it so a test can adjust it further.
  CDialogDatabaseEntry& line(const char* tag, const char* text) {
    CDialogDatabaseEntry& e = lines[tag];
    e.tag = tag;
    e.text = text;
    e.sound.find("Play_Line");
    return e;
  }
  std::map<std::string, CDialogDatabaseEntry> lines;
};

// Native calls recorded in the order they arrive; SetUp clears it, and tests compare the whole
// sequence.
std::vector<std::string> gCalls;
// Records the first int argument read from the script frame.
void rhythmSignal(uint8_t* f) { gCalls.push_back("RhythmAnimationSignal(" + std::to_string(frameInt(f, 0)) + ")"); }
void rhythmEndSong(uint8_t* f) { gCalls.push_back(std::string("RhythmEndSong(") + frameString(f, 0) + ")"); }
void arrived(uint8_t*) { gCalls.push_back("arrived"); }

// Returns an empty string when the text reads, and the reader's error otherwise, so tests compare
// against "".
std::string readEntityText(CEntity& entity, const std::string& text) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  String error;
  return entity.readText(reader, error) ? std::string() : std::string(error);
}

// The writer lives in an inner block so its destructor runs before the buffer is copied; the copy
// takes tell() bytes.
std::string writeEntityText(CEntity& entity) {
  COutStreamMemory out;
  {
    CWriter writer(out);
    String error;
    EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
}

const CEulerAngles kLevel(0.0f, 0.0f, 0.0f);

// A member whose floor is where the test says.
class CFloorMember : public CCastMember {
public:
  // Makes the floor height a plain field that the root-motion test sets per case.
  float getFloorHeight() override { return floor; }
  float floor = 0.0f;
};

// SetUp builds the disc files, graphics, skeletal system, sound and VM, registers the entity class
// chain and two rhythm natives, creates the line game, and pins the global tables and generator.
// TearDown releases members, restores every saved global and empties the caches.
class CastMemberRig : public SoundEngine {
protected:
  void SetUp() override {
    // Skeleton, model, the one animation file, two materials and a character info file of 33
    // variants (Look0 to Look32).
    tree_.add("skeletal/cast.skb", castSkeleton());
    tree_.add("skeletal/cast.bfm", instance_fixture::model("cast.skl"));
    tree_.add("animations/walk.ani", instance_fixture::rootFile(0));
    tree_.add("materials/Shadow_card.mtb", writeMaterialRecord(SMaterialRecord{}));
    tree_.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    SCibFile info;
    info.name = "cast";
    for (int i = 0; i < 33; ++i) info.variants.push_back(castVariant("Look" + std::to_string(i)));
    tree_.add("data/cast.cib", writeCibFile(info));
    hostGXSetGpuMode(kGXGpuManual);
    // A zeroed 0x40000-byte FIFO for GXInit. It is a fixture member, so the buffer outlives every
    // draw until hostGXShutdown in TearDown.
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    SoundEngine::SetUp();
    VM::init();
    // Classes are registered from the base down to CCastMember; the first test checks
    // CCastMember's parent entry.
    CEntity::initClass(&registry);
    CActorBase::initClass(&registry);
    CActor::initClass(&registry);
    CCharacterBase::initClass(&registry);
    CCastMemberBase::initClass(&registry);
    CCastMember::initClass(&registry);
    // The member's rhythm signals and song release call these two natives, and both append to
    // gCalls.
    VM::exportNativeFunction(nullptr, "void RhythmAnimationSignal(int value)", rhythmSignal);
    VM::exportNativeFunction(nullptr, "void RhythmEndSong(string next)", rhythmEndSong);
    game = new CLineGame;
    gConversationController->reset();
    // Mood and head-shot tables are globals indexed by speaker and shared by every member of that
    // speaker. They are saved and zeroed here and restored in TearDown.
    for (int i = 0; i < kSpeakerCount; ++i) {
      savedMoods[i] = gCharacterMoodTable[i];
      savedShots[i] = gCharacterHeadShotTable[i];
      gCharacterMoodTable[i] = 0;
      gCharacterHeadShotTable[i] = 0;
    }
    // A fixed seed makes every random draw repeatable; nextUnit and iRand then predict what a
    // member will draw.
    savedSeed = gRandomNumber.load();
    gRandomNumber = 12345;
    savedSlowMotion = sGVar_fSlowMotion;
    savedSong = wg_poSongMoveBlock;
    gCalls.clear();
  }
  void TearDown() override {
    gConversationController->reset();
    // Actors leave the game's list before any of them is deleted.
    for (CActor* a : listed) a->detachFromList();
    for (Member* m : members) {
      m->m_oModelInstance.setModelPtr(nullptr);
      delete m;
    }
    for (int i = 0; i < kSpeakerCount; ++i) {
      gCharacterMoodTable[i] = savedMoods[i];
      gCharacterHeadShotTable[i] = savedShots[i];
    }
    gRandomNumber = savedSeed;
    sGVar_fSlowMotion = savedSlowMotion;
    wg_poSongMoveBlock = savedSong;
    sGVarGameDebugAnimScreenPrints = false;
    CCastMember::nCastMemberDebugPrintOffset = 0;
    delete game;
    VM::kill();
    SoundEngine::TearDown();
    CCharacterInfoManager::kill();
    // Zeroing each non-null entry's count first lets removeUnused(0) treat every cached model,
    // skeleton and animation file as unused.
    for (auto* e : CDeformableModelCache::cacheList)
      if (e) e->refCount = 0;
    CDeformableModelCache::removeUnused(0);
    for (auto* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    for (auto* e : CSkeletalAnimationFileCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletalAnimationFileCache::removeUnused(0);
    CMaterialCache::removeUnused();
    hostGXShutdown();
  }

  // A listed member on the rig playing `castName`, with the level text given,
  // set up (or not).
  template <class T = Member>
  T& member(int castName, const std::string& text = "", bool setUp = true, const char* name = "Fred") {
    // Each member is owned by `members` and deleted in TearDown. The name is cut to the buffer by
    // snprintf, and shadows are off. Level text is read before the member joins the game's list,
    // and setup runs after it has joined.
    T* m = new T;
    members.push_back(m);
    std::snprintf(m->name, sizeof m->name, "%s", name);
    m->m_oModelInstance.setModelName("cast");
    m->m_eCastName = castName;
    m->m_bShadowEnabled = false;
    // Empty text reads nothing, leaving the class defaults in place.
    if (!text.empty()) {
      EXPECT_EQ(readEntityText(*m, text), "");
    }
    game->addActorToList(m);
    listed.push_back(m);
    // With setUp false the caller can set fields first or call setup itself, as the face-bone test
    // does with Late.
    if (setUp) {
      String error;
      CStrList warnings;
      EXPECT_TRUE(m->setup(error, warnings)) << static_cast<const char*>(error);
    }
    return *m;
  }
  // Animation on channel 0. Index 0 is "bind", which never plays, so 0 means nothing was started.
  static int playing(const Member& m) { return m.m_oModelInstance.channel(0).animation; }
  // Runs frames of `dt` until `done` or `limit` frames; the frames run.
  template <class F>
  int runUntil(Member& m, float dt, F done, int limit = 200) {
    // Returns the 1-based count of frames run when `done` first holds after a frame, or -1 after
    // `limit` frames.
    for (int i = 1; i <= limit; ++i) {
      m.process(dt);
      if (done()) return i;
    }
    return -1;
  }
  // Lines of gRedLines containing `prefix` anywhere, not only at the start.
  std::vector<std::string> redLines(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& line : gRedLines)
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    return out;
  }
  // The value of the shared generator's next unit draw, the generator untouched.
  static float nextUnit(int draws = 1) {
    // Saves the seed, draws `draws` times, restores the seed and returns the last draw. For
    // example, nextUnit(2) is the value a caller would get from its second draw.
    const int32_t seed = gRandomNumber.load();
    float u = 0.0f;
    for (int i = 0; i < draws; ++i) u = randomUnit();
    gRandomNumber = seed;
    return u;
  }

  DiscTestTree& tree() { return tree_; }
  std::vector<uint8_t> fifo;
  CEntityClassTypeRegistry registry{16};
  CLineGame* game = nullptr;
  std::vector<Member*> members;
  std::vector<CActor*> listed;
  int32_t savedMoods[kSpeakerCount] = {};
  int32_t savedShots[kSpeakerCount] = {};
  int32_t savedSeed = 0;
  float savedSlowMotion = 1.0f;
  CSongMoveBlockActor* savedSong = nullptr;
};

}  // namespace

// ---- class, level text and set-up ------------------------------------------------------------

TEST_F(CastMemberRig, ClassKeysAndRoundTrip) {
  // The class registry entry: name, file version 2, and CCastMemberBase as its parent.
  const CEntityClassType& t = CCastMember::registryEntry;
  EXPECT_STREQ(t.name, "CCastMember");
  EXPECT_EQ(t.latestFileVersion, 2);
  EXPECT_EQ(t.parent, &CCastMemberBase::registryEntry);
  EXPECT_STREQ(CCastMember::kAnim_Texts[0], "Anim_idle_normal");
  EXPECT_STREQ(CCastMember::kAnim_Texts[39], "Anim_talk_parnoid");
  EXPECT_STREQ(CCastMember::kAnim_Texts[52], "Anim_dance");

  // Every slot key reads (any case) into its slot and writes back.
  Member& m = member(15, "", false);
  std::string text;
  // One line per slot. Odd slots' keys are upper-cased, so every slot checks case-blind reading;
  // for example, slot 1 reads its uppercase key with value "a1".
  for (int s = 0; s < CCastMember::kNumAnimSlots; ++s) {
    std::string key = CCastMember::kAnim_Texts[s];
    if (s % 2) for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    text += key + " = a" + std::to_string(s) + "\n";
  }
  ASSERT_EQ(readEntityText(m, text), "");
  for (int s = 0; s < CCastMember::kNumAnimSlots; ++s)
    EXPECT_STREQ(m.m_aszAnimName[s], ("a" + std::to_string(s)).c_str());
  // Tag keys are written 1-based: index 0 of Present becomes eRandom_Present_1 and index 4 of
  // Combination becomes eRandom_Combination_5. The Success tag is expected to be left out of the
  // text.
  m.m_aszRandomTag[eRandom_Present][0] = "P1";
  m.m_aszRandomTag[eRandom_Combination][4] = "C5";
  m.m_aszRandomTag[eRandom_Success][0] = "never written";
  const std::string written = writeEntityText(m);
  EXPECT_NE(written.find("Anim_talk_parnoid = a39"), std::string::npos) << written;
  EXPECT_NE(written.find("eRandom_Present_1 = P1"), std::string::npos) << written;
  EXPECT_NE(written.find("eRandom_Combination_5 = C5"), std::string::npos) << written;
  EXPECT_EQ(written.find("never written"), std::string::npos);

  // A fresh member reads the written text back; the slots must match, while the random tags stay
  // empty.
  Member& back = member(15, "", false, "Back");
  ASSERT_EQ(readEntityText(back, written), "");
  for (int s = 0; s < CCastMember::kNumAnimSlots; ++s) EXPECT_STREQ(back.m_aszAnimName[s], m.m_aszAnimName[s]);
  EXPECT_STREQ(back.m_aszRandomTag[eRandom_Present][0], "") << "the tags are never read";
}

TEST_F(CastMemberRig, SetupFillsSlotsFromTheSpeakersTable) {
  // Speaker 15's table fills every slot on setup and resolves each name against the skeleton's
  // outputs.
  Member& m = member(15);
  EXPECT_STREQ(m.m_aszAnimName[0], "idle_norm01");
  EXPECT_EQ(m.m_anAnimIndex[0], anim("idle_norm01"));
  EXPECT_EQ(m.m_anAnimIndex[1], anim("walk_norm01"));
  // Slot 3's table name is absent from the rig, so its index is -1 and, being a table name, goes
  // unreported.
  EXPECT_STREQ(m.m_aszAnimName[3], "idle_sad01") << "the table's name, missing from the skeleton";
  EXPECT_EQ(m.m_anAnimIndex[3], -1);
  EXPECT_EQ(m.m_anAnimIndex[52], anim("dance_brack01"));
  EXPECT_TRUE(redLines("CCastMember::setup").empty()) << "table names are not reported";
  // Variants: 01, 02 and 04 in the skeleton give two; 01..09 give eight.
  EXPECT_EQ(m.m_anNumVariants[0], 2);
  EXPECT_EQ(m.m_aanVariantIndex[0][0], anim("idle_norm01"));
  EXPECT_EQ(m.m_aanVariantIndex[0][1], anim("idle_norm02"));
  EXPECT_STREQ(m.m_aaszVariantName[0][1], "idle_norm02");
  EXPECT_EQ(m.m_anNumVariants[1], 0) << "walk_norm01 has no 02";
  EXPECT_EQ(m.m_anNumVariants[14], 2);
  // Default random lines of the generic male; the random-line node speaks for him.
  EXPECT_STREQ(m.m_aszRandomTag[eRandom_Present][0], "Play_Brack_WrongObject_01");
  EXPECT_STREQ(m.m_aszRandomTag[eRandom_Busy][4], "Play_GenM_Busy_05");
  EXPECT_STREQ(m.m_aszRandomTag[eRandom_Success][0], "");
  ASSERT_NE(m.m_poRandomLineNode, nullptr);
  EXPECT_EQ(m.m_poRandomLineNode->m_eSpeaker, 15);
  EXPECT_EQ(m.m_eMoveState, eMove_Idle);
  EXPECT_TRUE(playing(m) == anim("idle_norm01") || playing(m) == anim("idle_norm02"));

  // Tables of other speakers, by name only (none of these is in the rig).
  struct Named {
    int castName, slot;
    const char* name;
  } named[] = {{0, 0, "idle_nelka1"},   {0, 35, "dance_nelka01"}, {0, 52, "dance_nelka01"},
               {16, 29, "talk_sad03"},  {16, 48, ""},             {16, 52, ""},
               {7, 1, "idle_quib_klem01"}, {7, 44, "idle_quib_klem01"}, {25, 27, "talk_brack01"},
               {13, 27, ""}};
  // Each lookup sets up a new member named "Named" for that speaker and checks only the slot's
  // name; "" marks a slot that speaker's table leaves empty.
  for (const Named& n : named) {
    SCOPED_TRACE(::testing::Message() << n.castName << " slot " << n.slot);
    EXPECT_STREQ(member(n.castName, "", true, "Named").m_aszAnimName[n.slot], n.name);
  }

  // Slot 52 given v01 finds nine numbered names, yet records eight, the last being v08.
  Member& many = member(15, "Anim_dance = v01\n", true, "Many");
  EXPECT_EQ(many.m_anNumVariants[52], 8);
  EXPECT_EQ(many.m_aanVariantIndex[52][7], anim("v08"));
}

TEST_F(CastMemberRig, SetupReportsAndFixesMissingAnimations) {
  // Each case gives the level text, the setup reports expected in order, and the resolved idle and
  // walk indices.
  struct Case {
    int castName;
    std::string text;
    std::vector<std::string> messages;
    int idle, walk;
  } cases[] = {
      // A level name missing from the skeleton: replaced by the table's, once
      // reported; twice when the table's is missing too.
      {15, "Anim_idle_happy = nosuch\nAnim_idle_sad = gone\n",
       {"ERROR finding animation (nosuch) for actor Fred.\n", "ERROR finding animation (gone) for actor Fred.\n",
        "ERROR FIXING animation (idle_sad01) for actor Fred.\n"},
       anim("idle_norm01"), anim("walk_norm01")},
      // No table: the group's fallbacks, each reported when missing.
      {13,
       "",
       {"ERROR finding default walk animation (walk_norm03) for actor Fred.  Make sure to set Cast Name in Editor.\n"},
       anim("idle_brack01"), -1},
      {20, "",
       {"ERROR finding default idle animation (idle_nelka1) for actor Fred. Make sure to set Cast Name in Editor.\n",
        "ERROR finding default walk animation (walk_nelka1) for actor Fred.  Make sure to set Cast Name in Editor.\n"},
       -1, -1},
      // No speaker: every name and tag emptied, and nothing reported.
      {14, "Anim_idle_normal = idle_norm01\nAnim_walk = walk_norm01\n", {}, -1, -1},
  };
  // gRedLines is cleared per case, so each case sees only its own member's reports.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.castName);
    gRedLines.clear();
    Member& m = member(c.castName, c.text);
    std::vector<std::string> got;
    // Everything before "ERROR" is cut, so the messages compare without the report's prefix.
    for (const std::string& line : redLines("CCastMember::setup")) got.push_back(line.substr(line.find("ERROR")));
    EXPECT_EQ(got, c.messages);
    EXPECT_EQ(m.m_anAnimIndex[0], c.idle);
    EXPECT_EQ(m.m_anAnimIndex[1], c.walk);
    // Speaker 14 is the case that empties every slot name and tag even when level text named them,
    // and starts no animation.
    if (c.castName == 14) {
      for (int s = 0; s < CCastMember::kNumAnimSlots; ++s) EXPECT_STREQ(m.m_aszAnimName[s], "");
      for (auto& kind : m.m_aszRandomTag)
        for (auto& tag : kind) EXPECT_STREQ(tag, "");
      EXPECT_EQ(playing(m), 0);
    }
  }
}

TEST_F(CastMemberRig, AppearanceVariantsAreCappedAndChosenByNameInAnyCase) {
  // The variant is chosen by the level text's variant name at setup: Look2 gives index 2.
  Member& m = member(15, "charInfoFilename = cast\ncharInfoVariantName = Look2\n");
  ASSERT_NE(m.m_poCharacterInfo, nullptr);
  // The file holds 33 variants, but the member records only 32, Look0 to Look31.
  EXPECT_EQ(m.m_nNumCharVariants, 32) << "33 in the file";
  EXPECT_EQ(m.m_nCurCharVariant, 2);
  EXPECT_STREQ(m.m_aszCharVariantName[31], "Look31");
  // Later variant changes are checked to make no report at all.
  gRedLines.clear();
  m.vSetVariant("LOOK7");
  EXPECT_EQ(m.m_nCurCharVariant, 7);
  EXPECT_STREQ(m.m_szCharInfoVariantName, "LOOK7");
  // Look32 exists in the file but lies past the 32 recorded, so, like an unknown name, it leaves
  // the variant at 7.
  m.vSetVariant("Look32");   // in the file, past what is recorded
  m.vSetVariant("nobody");
  EXPECT_EQ(m.m_nCurCharVariant, 7);
  EXPECT_TRUE(redLines("vSetVariant").empty());
}

TEST_F(CastMemberRig, SpeakerTablesAreSharedAndGuarded) {
  // Two members of speaker 2 share its table entries, so one member's changes show through the
  // other; neither needs set-up for that.
  Member& a = member(2, "", false, "A");
  Member& b = member(2, "", false, "B");
  a.vSetMood(1);
  a.vSetHeadShotVariant(4);
  EXPECT_EQ(b.eGetMood(), 1);
  EXPECT_EQ(b.eGetHeadShotVariant(), 4);
  // A cast name outside the tables plays no speaker.
  for (int castName : {-1, 26, 1000}) {
    // Cast names -1, 26 and 1000 lie outside the tables. Moods and head shots are then ignored,
    // getters return 0, and speaker 2's entry is left alone.
    Member& odd = member(castName, "Anim_idle_normal = idle_brack01\nAnim_idle_sad = idle_happy01\n", true, "Odd");
    ASSERT_EQ(playing(odd), anim("idle_brack01"));
    odd.vSetMood(2);
    EXPECT_EQ(playing(odd), anim("idle_brack01")) << "no mood, no reaction";
    odd.vSetHeadShotVariant(3);
    EXPECT_EQ(odd.eGetMood(), 0);
    EXPECT_EQ(odd.eGetHeadShotVariant(), 0);
  }
  EXPECT_EQ(gCharacterMoodTable[2], 1);
}

TEST_F(CastMemberRig, NativesRefuseANullObject) {
  // Each native is resolved by its canonical name and called with a zeroed 32-byte frame, so the
  // object it reads is null.
  for (const char* declaration : {"void vSetMood(EMood mood)", "EMood eGetMood()", "void returnToIdle()",
                                  "void vTransitionToActor(@CActor poActor, float fTimeToFade)"}) {
    char canonical[512];
    int bytes = 0;
    ASSERT_TRUE(velmorCanonicalFunctionName("CCastMember", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    ASSERT_NE(e, nullptr) << canonical;
    std::vector<uint8_t> frame(32, 0);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    // Takes the function name from the declaration. For example, "EMood eGetMood()" gives
    // "eGetMood()" after the first space, then "eGetMood" before the parenthesis.
    std::string name = declaration;
    name = name.substr(name.find(' ') + 1);
    name = name.substr(0, name.find('('));
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage), "CCastMember::" + name + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
    // The code is reset so the next native's check starts clean.
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
  }
}

// ---- choices and states ----------------------------------------------------------------------

TEST_F(CastMemberRig, ChoicesFollowTheMoodTable) {
  Member& m = member(15, "", false);
  // Slot s plays "animation" 100 + s: the choice names its slot.
  for (int s = 0; s < CCastMember::kNumAnimSlots; ++s) m.m_anAnimIndex[s] = 100 + s;
  // Idle, Occ, Talk and Sit select which chooser a case calls.
  enum Fn { Idle, Occ, Talk, Sit };
  struct Case {
    int mood;
    bool sitting, talking;
    Fn fn;
    int slot;   // -1: nothing
  } cases[] = {
      {0, false, false, Idle, 0},   {0, true, false, Idle, 40},   {0, true, false, Occ, 48},
      {1, false, false, Occ, 18},   {2, true, false, Talk, 46},   {3, false, false, Talk, 35},
      {3, false, false, Occ, -1},   {4, true, false, Occ, -1},    {4, false, false, Sit, 40},
      {6, true, true, Sit, 47},     {10, false, false, Idle, 12}, {10, false, false, Occ, 19},
      {11, false, false, Idle, 13}, {13, false, false, Talk, 39}, {14, true, false, Occ, 51},
      {15, false, false, Idle, 8},  {15, false, false, Talk, 33}, {16, false, false, Talk, 27},
      {18, false, false, Idle, 0},  {18, true, true, Sit, 40},    {19, false, false, Occ, -1},
  };
  // The mood is written straight into speaker 15's shared table entry, which the choosers read.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mood " << c.mood << " fn " << c.fn);
    gCharacterMoodTable[15] = c.mood;
    m.m_bSitting = c.sitting;
    m.m_bTalking = c.talking;
    const int got = c.fn == Idle ? m.getIdleAnimationIndex()
                    : c.fn == Occ ? m.getOccAnimationIndex()
                    : c.fn == Talk ? m.getTalkAnimationIndex()
                                   : m.getSitAnimationIndex();
    // A slot of -1 in the table means the chooser returns -1, not a slot index.
    EXPECT_EQ(got, c.slot < 0 ? -1 : 100 + c.slot);
  }
  // An empty slot falls back, except Dance's talk.
  gCharacterMoodTable[15] = 13;
  m.m_bSitting = false;
  m.m_anAnimIndex[39] = -1;
  EXPECT_EQ(m.getTalkAnimationIndex(), 127);
  gCharacterMoodTable[15] = 3;
  m.m_anAnimIndex[35] = -1;
  EXPECT_EQ(m.getTalkAnimationIndex(), -1);
  EXPECT_EQ(m.getWalkAnimationIndex(), 101);
  // Walk always reads slot 1 and dance slot 52, whatever the mood.
  EXPECT_EQ(m.getDanceAnimationIndex(), 152);
}

TEST_F(CastMemberRig, OccasionalFollowsTheIdlesVariant) {
  // Each returnToIdle picks idle variant 0 or 1, and the occasional is expected to use slot 14's
  // variant of the same index.
  Member& m = member(15);
  for (int i = 0; i < 6; ++i) {
    m.returnToIdle();
    const int j = m.m_anCurVariant[0];
    ASSERT_TRUE(j == 0 || j == 1);
    EXPECT_EQ(playing(m), m.m_aanVariantIndex[0][j]);
    EXPECT_EQ(m.getOccAnimationIndex(), m.m_aanVariantIndex[14][j]);
  }
}

TEST_F(CastMemberRig, StateTimerRearmsFromTheSharedGenerator) {
  Member& m = member(15);
  // The next draw, read ahead without consuming it. With no wave set, the timer is 6 + 4u, so it
  // lies in 6 to 10 seconds.
  const float u = nextUnit();
  m.vRearmStateTimer();
  EXPECT_FLOAT_EQ(m.m_fStateTimer, 6.0f + 4.0f * u);
  m.vStartWaving("wave", 2.0f, 3.0f);
  // After vStartWaving with 2 and 3 seconds, the rearm is expected to take two draws and use the
  // second, giving 2 + (3 - 2) × u2.
  const float u2 = nextUnit(2);
  m.vRearmStateTimer();
  EXPECT_FLOAT_EQ(m.m_fStateTimer, 2.0f + 1.0f * u2);
}

TEST_F(CastMemberRig, IdleFidgetsNearItsLoopPointOrOnHover) {
  Member& m = member(15);
  // At the loop point the expired timer fidgets at once.
  m.m_fStateTimer = 0.01f;
  // The timer of 0.01 expires within this 0.05 frame while the idle is still at its start, which
  // is its loop point, so the member switches to the occasional at once.
  m.process(0.05f);
  EXPECT_EQ(m.m_eMoveState, eMove_Occ);
  EXPECT_EQ(m.m_oModelInstance.channel(0).next, -2) << "an occasional holds its end";
  EXPECT_GT(runUntil(m, 0.05f, [&] { return m.m_eMoveState == eMove_Idle; }), 0);
  // Back in idle, the channel's next value changes from the occasional's -2 to -3.
  EXPECT_EQ(m.m_oModelInstance.channel(0).next, -3);

  // Mid-cycle the timer stays expired until the cycle nears its loop point.
  m.m_fStateTimer = 100.0f;
  // The idle is run until it is 30 to 60 percent through, well away from its loop point.
  runUntil(m, 0.05f, [&] {
    const float f = m.m_oModelInstance.fAnimation_GetPercent(0);
    return f > 0.3f && f < 0.6f;
  });
  // With the timer at zero mid-cycle the member stays in idle and the timer stays expired, not
  // rearmed.
  m.m_fStateTimer = 0.0f;
  m.process(0.01f);
  EXPECT_EQ(m.m_eMoveState, eMove_Idle);
  EXPECT_LE(m.m_fStateTimer, 0.0f);
  float before = 0.0f;
  // Steps of 0.01 are taken until the switch, recording the percent seen just before it. That
  // percent must lie within 5 percent of either end of the cycle.
  const int frames = runUntil(m, 0.01f, [&] {
    if (m.m_eMoveState == eMove_Occ) return true;
    before = m.m_oModelInstance.fAnimation_GetPercent(0);
    return false;
  });
  EXPECT_GT(frames, 1);
  EXPECT_TRUE(before > 0.95f || before < 0.05f) << before;

  // Hover reacts in its first frame, whatever the timer, and only once.
  m.returnToIdle();
  m.m_fStateTimer = 100.0f;
  runUntil(m, 0.05f, [&] { return m.m_oModelInstance.fAnimation_GetPercent(0) > 0.3f; });
  // Hover switches to the occasional on the very next frame, even with a 100-second timer
  // mid-cycle.
  m.vOnCursorHoverOn();
  m.process(0.01f);
  EXPECT_EQ(m.m_eMoveState, eMove_Occ);
  EXPECT_TRUE(m.m_bHoverReacted);
  runUntil(m, 0.05f, [&] { return m.m_eMoveState == eMove_Idle; });
  // After the one reaction, 40 frames pass with hover still on and the timer high, and the member
  // is expected to stay in idle.
  m.m_fStateTimer = 100.0f;
  EXPECT_EQ(runUntil(m, 0.05f, [&] { return m.m_eMoveState != eMove_Idle; }, 40), -1);

  // With a wave set, the member waves instead.
  m.vStartWaving("wave", 2.0f, 3.0f);
  // Once a wave range is set, the member waves with the "wave" animation, and its timer is drawn
  // inside the 2 to 3 second range.
  EXPECT_GT(runUntil(m, 0.01f, [&] { return m.m_eMoveState == eMove_Waving; }), 0);
  EXPECT_EQ(playing(m), anim("wave"));
  EXPECT_GE(m.m_fStateTimer, 2.0f);
  EXPECT_LE(m.m_fStateTimer, 3.0f);
  EXPECT_GT(runUntil(m, 0.05f, [&] { return m.m_eMoveState == eMove_Idle; }), 0);
}

TEST_F(CastMemberRig, DisabledOrTalkingIdleKeepsItsTimer) {
  Member& m = member(15);
  // Neither disabled occasionals nor talking let the 0.1-second frame count the timer down.
  m.m_fStateTimer = 0.5f;
  m.m_bDisableOcc = true;
  m.process(0.1f);
  EXPECT_FLOAT_EQ(m.m_fStateTimer, 0.5f);
  m.m_bDisableOcc = false;
  m.m_bTalking = m.m_bWasTalking = true;
  m.process(0.1f);
  EXPECT_FLOAT_EQ(m.m_fStateTimer, 0.5f);
}

TEST_F(CastMemberRig, ScriptAnimationRunsToItsEndThenIdles) {
  Member& m = member(15);
  // Plays the named animation from script; -2 is the end behaviour the song test also reads on its
  // channel.
  ASSERT_TRUE(m.bSetAnimation("script_once", -2));
  m.process(0.05f);
  EXPECT_EQ(m.m_eMoveState, eMove_SetAnimation);
  EXPECT_EQ(playing(m), anim("script_once"));
  // A mood change meanwhile is reported and changes no animation.
  gRedLines.clear();
  // A mood change during a script animation is only reported; the script animation keeps playing.
  m.vSetMood(1);
  EXPECT_EQ(redLines("vCheckAnimationUpdate Fred is in SetAnim switching to mood 1").size(), 1u);
  EXPECT_EQ(playing(m), anim("script_once"));
  // When the script animation ends the member idles on the mood set meanwhile: mood 1 gives
  // idle_happy01.
  EXPECT_GT(runUntil(m, 0.05f, [&] { return m.m_eMoveState == eMove_Idle; }), 0);
  EXPECT_FALSE(m.m_bAnimationSetByScript);
  EXPECT_EQ(playing(m), anim("idle_happy01"));
}

TEST_F(CastMemberRig, MoodChangesRestartOnlyWhatChanges) {
  // The level text fixes the normal idle and the slot that mood 5 uses, so both choices can be
  // told apart.
  Member& m = member(15, "Anim_idle_normal = idle_brack01\nAnim_idle_nervous = idle_happy01\n");
  ASSERT_EQ(playing(m), anim("idle_brack01"));
  m.vSetMood(5);
  EXPECT_EQ(playing(m), anim("idle_happy01"));
  runUntil(m, 0.05f, [] { return false; }, 3);
  const float frame = m.m_oModelInstance.channel(0).frame;
  ASSERT_GT(frame, 0.0f);
  // Mood 11 picks the same idle slot as mood 5, so the channel's frame is untouched; repeating the
  // same mood changes nothing either.
  m.vSetMood(11);   // the same idle slot: nothing restarts
  EXPECT_EQ(m.m_oModelInstance.channel(0).frame, frame);
  m.vSetMood(11);
  EXPECT_EQ(m.m_oModelInstance.channel(0).frame, frame);
  EXPECT_EQ(m.eGetMood(), 11);
  // Mood 3 is dance: the move state becomes Dance with slot 52's animation; mood 0 brings back the
  // normal idle.
  m.vSetMood(3);
  EXPECT_EQ(m.m_eMoveState, eMove_Dance);
  EXPECT_EQ(playing(m), anim("dance_brack01"));
  m.vSetMood(0);
  EXPECT_EQ(m.m_eMoveState, eMove_Idle);
  EXPECT_EQ(playing(m), anim("idle_brack01"));
}

TEST_F(CastMemberRig, TalkingDancerResumesOnlyWhenTheMoodMoved) {
  for (bool moodChanged : {false, true}) {
    SCOPED_TRACE(moodChanged);
    Member& m = member(15, "Anim_idle_normal = idle_brack01\nAnim_talk_dance = talk_happy01\n");
    // Speaker 15's entry is reset each pass, because the previous pass's member left its mood
    // there.
    gCharacterMoodTable[15] = 0;
    m.vSetMood(3);
    m.vSetTalking(true);
    m.process(0.05f);
    EXPECT_EQ(m.m_eMoveState, eMove_Talk);
    EXPECT_EQ(playing(m), anim("talk_happy01"));
    // A mood set during the talk leaves eGetMood at 3. Still, it makes the end of the talk return
    // to the dance instead of staying in the talk animation.
    if (moodChanged) m.vSetMood(1);
    m.vSetTalking(false);
    m.process(0.05f);
    EXPECT_EQ(m.eGetMood(), 3);
    EXPECT_EQ(m.m_eMoveState, moodChanged ? eMove_Dance : eMove_Talk);
    EXPECT_EQ(playing(m), anim(moodChanged ? "dance_brack01" : "talk_happy01"));
  }
  // A plain talker goes back to idle.
  Member& p = member(15, "Anim_idle_normal = idle_brack01\n", true, "Plain");
  gCharacterMoodTable[15] = 0;
  p.vSetTalking(true);
  p.process(0.05f);
  EXPECT_EQ(playing(p), anim("talk_brack01"));
  p.vSetTalking(false);
  p.process(0.05f);
  EXPECT_EQ(p.m_eMoveState, eMove_Idle);
  EXPECT_EQ(playing(p), anim("idle_brack01"));
}

TEST_F(CastMemberRig, SittingAtSetupAndByScript) {
  // bInitiallySitting makes setup start seated with the sit idle; vSetSitting(false, false) stands
  // it back to a normal idle variant.
  Member& m = member(15, "bInitiallySitting = 1\n");
  EXPECT_TRUE(m.m_bSitting);
  EXPECT_EQ(playing(m), anim("sit_idle_norm01"));
  m.vSetSitting(false, false);
  EXPECT_FALSE(m.m_bSitting);
  EXPECT_TRUE(playing(m) == anim("idle_norm01") || playing(m) == anim("idle_norm02"));
}

// ---- walking ---------------------------------------------------------------------------------

TEST_F(CastMemberRig, WalkStartsTurnsAndArrives) {
  // The target is never set up and only carries the arrival event, whose native records "arrived".
  Member& target = member(15, "", false, "Target");
  target.onArrivalEvent.setNativeFunction(arrived);
  Member& m = member(15);
  // Plans a solved path through `points`. The arrival point lies one unit past the last point in
  // x, and the target is the member whose event fires on arrival.
  const auto plan = [&](std::vector<CVector> points, float arrival) {
    m.m_oPathQuery.setDefaults();
    m.m_oPathQuery.status = eSolveSuccess;
    m.m_oPathQuery.pathPointCount = int(points.size());
    for (size_t i = 0; i < points.size(); ++i) m.m_oPathQuery.pathPoints[i] = points[i];
    m.m_fArrivalDistance = arrival;
    m.m_vArrivalPoint = points.back() + CVector(1, 0, 0);
    m.m_poTargetCastMember = &target;
  };

  // Within the arrival distance: starts in one frame, arrives in the next,
  // facing the arrival point.
  plan({CVector(0, 0, 0.5f)}, 1.0f);
  // The single point at 0.5 lies within the arrival distance 1.0. The first frame starts the walk,
  // and the second arrives and fires the event once.
  m.process(0.1f);
  EXPECT_TRUE(m.m_bWalking);
  EXPECT_TRUE(gCalls.empty());
  m.process(0.1f);
  EXPECT_FALSE(m.m_bWalking);
  EXPECT_EQ(gCalls, std::vector<std::string>{"arrived"});
  EXPECT_EQ(m.m_eMoveState, eMove_Idle);
  EXPECT_NE(m.m_oPathQuery.status, eSolveSuccess) << "the query is reset";
  // On arrival the member faces the arrival point (1, 0, 0.5) from the origin: atan2(x 1, z 0.5).
  EXPECT_NEAR(m.orient.heading, std::atan2(1.0f, 0.5f), 1e-5f);

  // Far: speed 1.2 and a turn of 0.7 x blend, the blend growing by 3 dt.
  gCalls.clear();
  // Each phase restarts at the origin, heading 0.
  m.setPosEulerAngles(&kZeroVector, &kLevel);
  plan({CVector(20, 0, 20)}, 1.0f);
  // After the starting frame and one walking frame, the blend is 3 × 0.1 = 0.3, while the heading
  // is still 0.
  m.process(0.1f);
  m.process(0.1f);
  EXPECT_EQ(m.m_eMoveState, eMove_Walk);
  EXPECT_EQ(playing(m), anim("walk_norm01"));
  EXPECT_FLOAT_EQ(m.m_oModelInstance.channel(0).speed, 1.2f);
  EXPECT_FLOAT_EQ(m.m_fWalkSpeed, 1.2f);
  EXPECT_FLOAT_EQ(m.orient.heading, 0.0f) << "no blend yet";
  EXPECT_FLOAT_EQ(m.m_fWalkBlend, 0.3f);
  m.process(0.1f);
  // The third frame turns by 0.7 × blend 0.3 × the angle to (20, 0, 20), which is π/4 from the
  // origin at heading 0.
  EXPECT_NEAR(m.orient.heading, 0.7f * 0.3f * 0.7853982f, 1e-5f);
  for (int i = 0; i < 5; ++i) m.process(0.1f);
  // Five more frames of 0.3 growth bring the blend past 1, and it is held at 1.
  EXPECT_FLOAT_EQ(m.m_fWalkBlend, 1.0f);

  // Losing the path returns to idle without the event and keeps the query.
  m.m_oPathQuery.status = eSolveSuccess + 1;
  // A path query that is no longer solved ends the walk quietly, leaving the query's status as it
  // was.
  m.process(0.1f);
  EXPECT_FALSE(m.m_bWalking);
  EXPECT_EQ(m.m_eMoveState, eMove_Idle);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(m.m_oPathQuery.status, eSolveSuccess + 1);

  // Near: normal speed; passing a point within 0.75 ft aims at the next; the
  // last point reached arrives.
  m.setPosEulerAngles(&kZeroVector, &kLevel);
  // Zero arrival distance: the member must reach the last point itself.
  plan({CVector(0, 0, 0.5f), CVector(0, 0, 5)}, 0.0f);
  m.process(0.1f);
  m.process(0.1f);
  // The first point lies within 0.75 ft of the start, so after two frames the aim moves on to (0,
  // 0, 5), and the speed is the normal 1.0.
  EXPECT_EQ(m.m_nPathPoint, 1);
  EXPECT_EQ(m.m_vPathAim, CVector(0, 0, 5));
  EXPECT_FLOAT_EQ(m.m_oModelInstance.channel(0).speed, 1.0f);
  // Placed 0.5 ft from the last point, inside 0.75, the member arrives on the next frame.
  const CVector nearEnd(0, 0, 4.5f);
  m.setPosEulerAngles(&nearEnd, &kLevel);
  m.process(0.1f);
  EXPECT_EQ(gCalls, std::vector<std::string>{"arrived"});
  EXPECT_FALSE(m.m_bWalking);
}

TEST_F(CastMemberRig, RootMotionMovesTheMemberAndSettlesOnTheFloor) {
  struct Case {
    float floor, y;
  } cases[] = {{-4.0f, -2.0f}, {-0.05f, 0.0f}, {-60.0f, 0.0f}, {4.0f, 2.0f}};
  // Floor below by 4 lowers the member by 2, and above by 4 raises it by 2. A 0.05 gap and a 60
  // drop leave it at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floor);
    CFloorMember& m = member<CFloorMember>(15);
    m.floor = c.floor;
    // A quarter turn (π/2 heading) maps the body's +z movement onto world +x, so movement (0, 0,
    // 2) ends at x 2.
    const CEulerAngles quarter(0.0f, 1.5707964f, 0.0f);
    m.setPosEulerAngles(&kZeroVector, &quarter);
    m.m_oModelInstance.accumulatedMovement = CVector(0, 0, 2);
    m.m_oModelInstance.accumulatedRotation = CQuat(0, 1, 0, 0);
    m.processPresentationPostPose(1.0f / 60);
    // Each post-pose step consumes the accumulated movement and rotation, zeroing them.
    EXPECT_NEAR(m.pos.x, 2.0f, 1e-5f) << "body z is world x a quarter turn round";
    EXPECT_NEAR(m.pos.y, c.y, 1e-5f);
    EXPECT_EQ(m.m_oModelInstance.accumulatedMovement, CVector(0, 0, 0));
    EXPECT_EQ(m.m_oModelInstance.accumulatedRotation.w, 1.0f);
    // No motion: the member stays, whatever the floor.
    m.processPresentationPostPose(1.0f / 60);
    // With nothing accumulated, the floor no longer moves the member.
    EXPECT_NEAR(m.pos.y, c.y, 1e-5f);
  }
}

// ---- signals and the face bones --------------------------------------------------------------

TEST_F(CastMemberRig, SignalsSpeakTheirTagsOrCallTheRhythmScript) {
  Member& m = member(15);
  struct Case {
    int signal;
    const char* tag;   // null: no line
  } cases[] = {
      {200, "Play_Boss_1_Brack_01"},     {213, "Play_Boss_3_Brack_14"},       {214, "Play_RhythmMard_Mard_03"},
      {234, "Play_Omni_Sound_Kelm_02"},  {231, "Play_RhythmKelm_Quib_01"},    {246, "Play_RhythmKelm_Quib_01"},
      {243, "Play_rhythm_dovn_fail_03"}, {262, "Play_RhythmDovn_Dovn_01"},    {300, "Play_Boss_1_Nelka_02"},
      {312, "Play_Boss_3_Nelka_01"},     {323, "Play_Boss_3_Nelka_12"},       {350, "Play_RhythmZelka_Intro_01"},
      {361, "Play_RhythmZelka_Zelka_10"}, {383, "Play_RhythmZelka_Fail_10"},  {393, "Play_RhythmZelka_Confused_10"},
      {394, "Play_RhythmPimZ_Intro_02"}, {411, "Play_Omni_Sound_Nelka_03ALT"}, {421, "Play_RhythmVelq_Velq_05"},
      {110, nullptr}, {199, nullptr}, {263, nullptr}, {299, nullptr}, {324, nullptr}, {349, nullptr},
      {422, nullptr}, {109, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    // lastLine is reset to "none" so a signal that speaks nothing leaves it unchanged.
    std::snprintf(m.lastLine, sizeof m.lastLine, "none");
    SAnimationEvent event{};
    event.kind = 0;
    event.data = c.signal;
    // Event kind 0 with the signal number as data; each signal speaks its tag or nothing.
    m.m_oModelInstance.animationEventHandler(&event);   // the model routes signals to its member
    EXPECT_STREQ(m.lastLine, c.tag ? c.tag : "none");
  }
  gCalls.clear();
  // Of signals 109 to 115, only 110 calls nothing; the others pass their number to
  // RhythmAnimationSignal.
  for (int signal : {109, 110, 111, 113, 115}) {
    SAnimationEvent event{};
    event.kind = 0;
    event.data = signal;
    m.processAnimationSignal(&event);
  }
  // A kind 1 event, even with data 109, and a null event add no call.
  SAnimationEvent sound{};
  sound.kind = 1;
  sound.data = 109;
  m.processAnimationSignal(&sound);
  m.processAnimationSignal(nullptr);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RhythmAnimationSignal(109)", "RhythmAnimationSignal(111)",
                                               "RhythmAnimationSignal(113)", "RhythmAnimationSignal(115)"}));
}

TEST_F(CastMemberRig, FaceBonesFollowTheMemberIntoItsPartner) {
  // The partner is set up first so that its skeleton exists when the member resolves it.
  Member& partner = member(16, "", true, "Partner");
  Member& m = member(16, "castmember_facial_animation = Partner\nAnim_idle_normal = idle_brack01\n");
  ASSERT_EQ(m.m_poFacialAnimSource, &partner);
  // A member with a facial partner starts no idle of its own at setup.
  EXPECT_EQ(playing(m), 0) << "a member with a partner starts no idle";
  m.returnToIdle();
  m.m_oModelInstance.poseToAnimation();
  partner.m_oModelInstance.poseToAnimation();
  // Bone 4 of the member is marked so that the copy into the partner can be seen.
  SPoseBone marked = m.m_oModelInstance.getOneBonePose(4);
  marked.position = CVector(7, 8, 9);
  m.m_oModelInstance.setOneBonePose(4, marked);   // d_lip_top, a female face bone
  const CVector root = partner.m_oModelInstance.getOneBonePose(0).position;
  // The post-pose step resolves both face-bone lists and copies the member's face bones into the
  // partner's pose. The source list here holds 5 bones, starting at d_jaw (2).
  m.processPresentationPostPose(1.0f / 60);
  EXPECT_TRUE(m.m_bFaceBonesSrcResolved && m.m_bFaceBonesDstResolved);
  EXPECT_EQ(m.m_nFaceBonesSrc, 5);
  EXPECT_EQ(m.m_anFaceBoneSrc[0], 2);
  EXPECT_EQ(partner.m_oModelInstance.getOneBonePose(4).position, CVector(7, 8, 9));
  EXPECT_EQ(partner.m_oModelInstance.getOneBonePose(0).position, root) << "only face bones are copied";

  // Lists resolved under two different speakers do not match: reported, never copied.
  Member& late = member(16, "", false, "Late");
  // Late is listed but has no skeleton, so only the source list resolves.
  Member& n = member(16, "castmember_facial_animation = Late\nAnim_idle_normal = idle_brack01\n", true, "Nora");
  n.returnToIdle();
  gRedLines.clear();
  n.processPresentationPostPose(1.0f / 60);
  EXPECT_TRUE(n.m_bFaceBonesSrcResolved);
  EXPECT_FALSE(n.m_bFaceBonesDstResolved) << "the partner has no skeleton yet";
  // The source list was resolved under speaker 16 (5 bones). Changing the cast name and then
  // setting up Late resolves the destination list under speaker 15 (3 bones). The counts then
  // differ, so the post-pose step reports once and copies nothing.
  n.m_eCastName = 15;
  String error;
  CStrList warnings;
  late.m_oModelInstance.setModelName("cast");
  ASSERT_TRUE(late.setup(error, warnings));
  n.processPresentationPostPose(1.0f / 60);
  EXPECT_EQ(redLines("CCastMember::processPresentationPostPose Src bone count 5 NOT same as Dst bone count 3").size(),
            1u);
}

// ---- random lines ----------------------------------------------------------------------------

TEST_F(CastMemberRig, RandomLinesPlayThroughThePrivateNode) {
  Member& lead = member(0);
  // The lead's busy lines are empty: nothing, not even a note.
  gRedLines.clear();
  // Speaker 0's busy tags are empty, so nothing plays and nothing is noted; kind 7 does the same.
  lead.vRandomLine(eRandom_Busy);
  lead.vRandomLine(7);
  EXPECT_TRUE(gRedLines.empty());
  EXPECT_FALSE(gConversationController->isConversationActive());

  // Not in any dialog database: noted, the controller untouched.
  gRandomNumber = 99;
  // With no dialog database entry for the drawn tag, a note is made and no conversation starts.
  lead.vRandomLine(eRandom_Present);
  EXPECT_EQ(redLines("vRandomLine:Unable to play random VO line for Fred - tag:Play_Nelka_WrongObject_0").size(), 1u);
  EXPECT_FALSE(gConversationController->isConversationActive());

  // Found: the drawn position's line plays as a one-node conversation.
  for (int j = 1; j <= 5; ++j) {
    // Tags are 1-based: position p in the list plays Play_Nelka_WrongObject_0(p + 1).
    const std::string tag = "Play_Nelka_WrongObject_0" + std::to_string(j);
    game->line(tag.c_str(), ("Wrong " + std::to_string(j)).c_str());
  }
  gRandomNumber = 4242;
  const int32_t seed = gRandomNumber.load();
  // Draws the position the member will draw from this seed, then restores the seed so the member
  // draws the same value.
  const int p = iRand(0, 4);
  gRandomNumber = seed;
  lead.vRandomLine(eRandom_Present);
  ASSERT_TRUE(gConversationController->isConversationActive());
  EXPECT_EQ(gConversationController->m_poCurrentNode, lead.m_poRandomLineNode);
  EXPECT_EQ(std::string(lead.m_poRandomLineNode->m_szTag), "Play_Nelka_WrongObject_0" + std::to_string(p + 1));
  EXPECT_EQ(std::string(lead.m_poRandomLineNode->m_szText), "Wrong " + std::to_string(p + 1));
  EXPECT_EQ(lead.m_poRandomLineNode->m_eSpeaker, 0);
  // One frame of the running node sets the lead talking.
  lead.process(0.01f);
  EXPECT_TRUE(lead.m_bTalking) << "the node makes its speaker talk";

  // Another line while it runs is refused with a note.
  gRedLines.clear();
  // A second line while one is active is refused with a note.
  lead.vRandomLine(eRandom_Combination);
  EXPECT_EQ(redLines("vRandomLine:Unable to play random VO line for Fred - a conversation is active").size(), 1u);
  gConversationController->endConversation();

  // A member leaving mid-line takes its conversation with it.
  Member& gone = member(0, "", true, "Gone");
  gone.vRandomLine(eRandom_Present);
  ASSERT_EQ(gConversationController->m_poCurrentNode, gone.m_poRandomLineNode);
  gone.detachFromList();
  // Gone leaves the fixture's lists before the delete, so TearDown neither detaches nor deletes it
  // again.
  listed.erase(std::find(listed.begin(), listed.end(), &gone));
  members.erase(std::find(members.begin(), members.end(), &gone));
  delete &gone;
  // Deleting the speaking member ends its conversation and empties the controller's nodes.
  EXPECT_FALSE(gConversationController->isConversationActive());
  EXPECT_TRUE(gConversationController->m_oNodes.empty());

  // A tag longer than the node's field is cut to it.
  lead.m_aszRandomTag[eRandom_Success][0] = std::string(700, 'x').c_str();
  lead.vRandomLine(eRandom_Success);
  // The node's tag field holds kTextBytes - 1 characters, so the 700-character tag is cut to that.
  EXPECT_EQ(std::strlen(lead.m_poRandomLineNode->m_szTag), size_t(CConversationNodeTalk::kTextBytes - 1));
}

// ---- song control ----------------------------------------------------------------------------

TEST_F(CastMemberRig, SongHoldsEachMeasuresFirstFrameThenDrivesTheDancer) {
  // A song built by hand: four measures, with base speed 30, and measure 1 given a blend time and
  // 60 BPM.
  CSongMoveBlockActor song;
  song.m_bLoaded = true;
  song.m_fBaseAnimSpeed = 30.0f;
  song.m_nNumMeasures = 4;
  // Measure 2's "nosuch" resolves to -1.
  song.m_poMeasures = new SSongMoveBlock[4];
  const char* names[4] = {"talk_happy01", "walk_norm01", "nosuch", "dance_brack01"};
  for (int i = 0; i < 4; ++i) {
    std::snprintf(song.m_poMeasures[i].szAnimation, sizeof song.m_poMeasures[i].szAnimation, "%s", names[i]);
    song.m_poMeasures[i].nAnimation = anim(names[i]);
  }
  song.m_poMeasures[1].fAnimationBlendTime = 0.25f;
  song.m_poMeasures[1].fBPM = 60.0f;
  wg_poSongMoveBlock = &song;
  Member& m = member(15);
  // A solved path is planted to show that song control stops walking.
  m.m_oPathQuery.status = eSolveSuccess;
  m.m_oPathQuery.pathPointCount = 1;
  // Taking control as dancer 0 holds the last measure's animation, dance_brack01, frozen at frame
  // 0 and speed 0.
  m.vControlBySong(true, 0, nullptr);
  EXPECT_TRUE(m.m_bControlledBySong);
  EXPECT_EQ(m.m_poSongMeasures, song.m_poMeasures);
  EXPECT_EQ(m.m_nSongMeasureCount, 4);
  EXPECT_EQ(playing(m), anim("dance_brack01")) << "the last measure animation that exists";
  EXPECT_EQ(m.m_oModelInstance.channel(0).speed, 0.0f);
  EXPECT_EQ(m.m_oModelInstance.channel(0).frame, 0.0f);

  // Frozen between measure ends; the coming measure starts on the last beat.
  sGVar_fSlowMotion = 0.5f;
  // Beat 2 of measure 0 crossed: still held. On beat 3 the next measure, 1, starts walk_norm01.
  song.currentMeasure = 0;
  song.currentBeat = 2;
  song.m_bBeatCrossed = true;
  m.process(0.01f);
  EXPECT_EQ(playing(m), anim("dance_brack01"));
  EXPECT_FALSE(m.m_bWalking) << "no walk while the song drives";
  EXPECT_NE(m.m_oPathQuery.status, eSolveSuccess);
  song.currentBeat = 3;
  m.process(0.01f);
  EXPECT_EQ(playing(m), anim("walk_norm01"));
  // The measure's speed, 2.0, is scaled by the 0.5 slow motion set above.
  EXPECT_FLOAT_EQ(m.m_oModelInstance.channel(0).speed, 2.0f * 0.5f);
  EXPECT_EQ(m.m_oModelInstance.channel(0).next, -2);

  // A dancer with a partner plays the facial animations at 1.0.
  Member& partner = member(15, "", true, "Mouth");
  // Dancer 1 with a facial partner holds nothing when control starts.
  Member& f = member(16, "castmember_facial_animation = Mouth\n", true, "Face");
  f.vControlBySong(true, 1, nullptr);
  EXPECT_EQ(playing(f), 0) << "nothing held with a partner";
  // The facial animation is set only after control starts. The song rate is then reset from 3.0 to
  // 1.0, and the channel speed is 1.0 × slow motion 0.5.
  song.m_poMeasures[1].nFemaleFacialAnimation = anim("talk_brack01");
  f.m_fSongAnimRate = 3.0f;
  f.process(0.01f);
  EXPECT_EQ(playing(f), anim("talk_brack01"));
  EXPECT_FLOAT_EQ(f.m_fSongAnimRate, 1.0f);
  EXPECT_FLOAT_EQ(f.m_oModelInstance.channel(0).speed, 0.5f);
  (void)partner;

  // Release: every dancer idles with occasional animations off; only dancer 0 calls the script.
  f.vControlBySong(false, 1, "e2a1");
  // Releasing dancer 1 calls no script.
  EXPECT_TRUE(gCalls.empty());
  // Releasing dancer 0 passes the next name to RhythmEndSong; a null name is sent as "none".
  m.vControlBySong(false, 0, "e2a1");
  Member& other = member(15, "", true, "Other");
  other.vControlBySong(true, 0, nullptr);
  other.vControlBySong(false, 0, nullptr);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RhythmEndSong(e2a1)", "RhythmEndSong(none)"}));
  // Every released dancer idles with a 99999.9-second timer and occasionals off, and keeps its
  // last pose.
  for (Member* d : {&m, &f, &other}) {
    EXPECT_FALSE(d->m_bControlledBySong);
    EXPECT_EQ(d->m_poSongMeasures, nullptr);
    EXPECT_EQ(d->m_nSongMeasureCount, 0);
    EXPECT_EQ(d->m_eMoveState, eMove_Idle);
    EXPECT_FLOAT_EQ(d->m_fStateTimer, 99999.9f);
    EXPECT_TRUE(d->m_bDisableOcc);
  }
  EXPECT_EQ(playing(m), anim("walk_norm01")) << "the last pose stays";
}

// ---- fades and the debug line ----------------------------------------------------------------

TEST_F(CastMemberRig, FadesOutThenShowsAtTheDestination) {
  Member& m = member(15);
  const CEulerAngles turned(0.0f, 1.0f, 0.0f);
  m.setPosEulerAngles(&kZeroVector, &turned);
  // Fading to (10, 0, 0) over 2 seconds. After 0.5 seconds the alpha is 1 - 0.5 / 2 = 0.75, and
  // the position stays put until the fade ends.
  m.vTransitionTo(CVector(10, 0, 0), 2.0f);
  EXPECT_TRUE(m.m_bFading);
  m.process(0.5f);
  EXPECT_FLOAT_EQ(m.m_fFadeAlpha, 0.75f);
  EXPECT_EQ(m.pos, kZeroVector);
  // The remaining 1.5 seconds end the fade: alpha 1, position moved, heading unchanged.
  m.process(1.5f);
  EXPECT_FALSE(m.m_bFading);
  EXPECT_FLOAT_EQ(m.m_fFadeAlpha, 1.0f);
  EXPECT_EQ(m.pos, CVector(10, 0, 0));
  EXPECT_FLOAT_EQ(m.orient.heading, 1.0f);

  // At once: position only for a place, position and angles for an actor.
  m.vTransitionTo(CVector(1, 2, 3), 0.0f);
  // A zero-time move to a place sets only the position.
  EXPECT_EQ(m.pos, CVector(1, 2, 3));
  EXPECT_FLOAT_EQ(m.orient.heading, 1.0f);
  EXPECT_FLOAT_EQ(m.m_fFadeAlpha, 1.0f);
  Member& there = member(15, "", false, "There");
  const CVector at(5, 0, 5);
  const CEulerAngles facing(0.0f, -2.0f, 0.0f);
  there.setPosEulerAngles(&at, &facing);
  // A zero-time move to an actor takes both its position and its angles.
  m.vTransitionToActor(&there, 0.0f);
  EXPECT_EQ(m.pos, at);
  EXPECT_FLOAT_EQ(m.orient.heading, -2.0f);
  gRedLines.clear();
  // A null actor is reported and starts no fade.
  m.vTransitionToActor(nullptr, 1.0f);
  EXPECT_EQ(redLines("vTransitionToActor: poActor not set").size(), 1u);
  EXPECT_FALSE(m.m_bFading);

  // The map screen ends a fade at once.
  m.vTransitionToActor(&there, 4.0f);
  m.process(1.0f);
  // A new transition mid-fade restarts the fade: 1 second into 4 gives 1 - 1 / 4 = 0.75.
  m.vTransitionTo(CVector(0, 0, 9), 4.0f);
  m.process(1.0f);
  EXPECT_FLOAT_EQ(m.m_fFadeAlpha, 0.75f) << "a new transition restarts the fade";
  // completeFading finishes at once: alpha 1, the latest destination, and the elapsed time left at
  // 1.0.
  m.completeFading();
  EXPECT_FALSE(m.m_bFading);
  EXPECT_FLOAT_EQ(m.m_fFadeAlpha, 1.0f);
  EXPECT_EQ(m.pos, CVector(0, 0, 9));
  EXPECT_FLOAT_EQ(m.m_fFadeElapsed, 1.0f);
}

TEST_F(CastMemberRig, DebugLineNamesStateAnimationAndProgress) {
  Member& m = member(15, "Anim_idle_normal = idle_brack01\n");
  char line[256];
  ASSERT_TRUE(m.bFormatDebugLine(line, int(sizeof line)));
  // The line gives the name, seated and talking flags, state, animation, then the frame count and
  // progress: 11 frames, 0 percent.
  EXPECT_STREQ(line, "CastMember:Fred Sitting:No Talking:No State:Idle Anim:idle_brack01 (11:0%)");
  m.m_eMoveState = 9;
  m.m_bSitting = true;
  ASSERT_TRUE(m.bFormatDebugLine(line, int(sizeof line)));
  EXPECT_NE(std::strstr(line, "Sitting:Yes Talking:No State:????"), nullptr) << line;
  // A 12-byte buffer keeps the first 11 characters, "CastMember:", plus the terminator.
  char small[12];
  ASSERT_TRUE(m.bFormatDebugLine(small, int(sizeof small)));
  EXPECT_STREQ(small, "CastMember:");

  CCastMember::nCastMemberDebugPrintOffset = 0;
  m.debugRender();
  // debugRender advances the shared print offset only when the screen-print switch is on.
  EXPECT_EQ(CCastMember::nCastMemberDebugPrintOffset, 0) << "off unless the switch is on";
  sGVarGameDebugAnimScreenPrints = true;
  m.debugRender();
  // Speaker 14 plays no animation, so its render adds no line and the offset stays at 1.
  Member& still = member(14, "", true, "Still");
  still.debugRender();   // no animation: no line
  EXPECT_EQ(CCastMember::nCastMemberDebugPrintOffset, 1);
}
