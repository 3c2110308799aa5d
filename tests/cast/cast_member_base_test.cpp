// The cast member base: its class and level text, set-up, inventory, the
// cursor's click and the pickup, talking over the sound engine, the timed
// turn and the script natives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/instance_fixture.h"
#include "actors/emitter.h"
#include "cast/cast_member.h"
#include "cast/songmoveblockactor.h"
#include "framework/dialog_database.h"
#include "core/mathutil.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "../anim/fatal_capture.h"
#include "../render/recording_back_end.h"
#include "test_projection.h"
#include "../ui/hud_event_recorder.h"
#include "platform/sound_fixture.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/mini3d.h"
#include "tools/cib_writer.h"
#include "tools/bfm_writer.h"
#include "tools/skb_writer.h"
#include "tools/material_writer.h"
#include "cast/flash_event.h"
#include "world/nav_test_support.h"

using VM = VelmorVirtualMachine;

namespace {


// A plain actor for targets, receivers and mouse-over actors.
class CProp : public CActor {
public:
  // fileVersion is static so that registryEntry can point at it. The entry's parent is CActor's
  // and it reuses CActor's size, so the prop is an actor but no cast member.
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastTestProp", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  // Tests rely on this entry to tell the prop from a cast member: the facial source named "Crate"
  // stays null, and the pickup reports "unable to give to actor type Crate".
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// A game that answers one dialog line from its menus' database.
class CTalkGame : public CGame {
public:
  // Only "HELLO" and "AGAIN" match, compared case-sensitively with strcmp. Any other tag gives
  // null, and startTalking then returns 0.
  CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
    for (CDialogDatabaseEntry* line : {&hello, &again})
      if (std::strcmp(tag, static_cast<const char*>(line->tag)) == 0) return line;
    return nullptr;
  }
  // Both entries are filled in SetUp and share the "Play_Line" sound, so a second line replaces
  // the first on the same voice.
  CDialogDatabaseEntry hello, again;
};

// A cloth of one bone: the spine's tip hangs a foot out along x.
const char* const kJug =
    "version\n17\ncount\n1\nbones\nspine\n1,1,32,0,0,1,0,0,0,0,0.0625,-1,1,-1,1,0.5,0.75,0,0,0.0625,0\n"
    "collide\n0\nlinks\n0\nspare\n0\nscale\n1\n";

// Counts the calls of the bound native. gClickArgument keeps the int at frame offset 0, which the
// tests compare with the script reference of the member or of the walker.
int gClicks = 0;
uint32_t gClickArgument = 0;
void countClick(uint8_t* frame) {
  ++gClicks;
  gClickArgument = uint32_t(frameInt(frame, 0));
}

// The sound engine with the globals' "Play_Accept" and "Play_Line", a started
// script machine, a game with the member and its props listed, and the
// member set as the second hero unless a test says otherwise.
class CastMember : public SoundEngine {
protected:
  void SetUp() override {
    // The fixture rig's model ("hero", nine bones, no "d_root") and the
    // shadow card, on the same disc as the sound banks.
    tree_.add("skeletal/hero.skb", instance_fixture::skeleton(true));
    tree_.add("skeletal/hero.bfm", instance_fixture::model("hero.skl"));
    tree_.add("animations/walk.ani", instance_fixture::rootFile(0));
    tree_.add("animations/run.ani", instance_fixture::rootFile(100, 0.0f, true));
    tree_.add("animations/jog.ani", instance_fixture::rootFile(300));
    tree_.add("animations/lids.ani", instance_fixture::rootFile(0, 7.0f));
    tree_.add("materials/Shadow_card.mtb", writeMaterialRecord(SMaterialRecord{}));
    tree_.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    // The character info for "hero" holds a "Plain" variant of two parts. Setup picks a variant by
    // name, and the default name "standard" is not in it, which one test expects to fail.
    SCibFile info;
    info.name = "hero";
    SCibVariant plain;
    plain.modelName = "hero";
    plain.variantName = "Plain";
    for (const char* part : {"Body", "Head"}) {
      SCibPart p;
      p.name = part;
      p.flags = 0x2000 | 2;
      p.variants = {SCibPartVariant{}};
      p.variants[0].name = part;
      plain.parts.push_back(p);
    }
    info.variants = {plain};
    // The same body with a cloth, one variant for each fidelity.
    for (int fidelity = 1; fidelity <= 4; ++fidelity) {
      // Each caped variant copies Plain, so only its name and its cloth fidelity differ: Caped1 to
      // Caped4. Caped4 is the fidelity the cloth code refuses.
      SCibVariant caped = plain;
      caped.variantName = "Caped" + std::to_string(fidelity);
      caped.cloth = fidelity;
      info.variants.push_back(caped);
    }
    // The cloth file is the text's bytes without a terminating NUL, because the length comes from
    // strlen.
    tree_.add("skeletal/hero.jug", std::vector<uint8_t>(kJug, kJug + std::strlen(kJug)));
    tree_.add("data/hero.cib", writeCibFile(info));
    hostGXSetGpuMode(kGXGpuManual);
    // The FIFO is 0x40000 bytes, allocated zeroed and handed to GXInit.
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    SoundEngine::SetUp();
    member.m_oModelInstance.setModelName("hero");
    VM::init();
    CEntity::initClass(&registry);
    CActorBase::initClass(&registry);
    CActor::initClass(&registry);
    CCharacterBase::initClass(&registry);
    CCastMemberBase::initClass(&registry);
    // The sound lookup needs the banks loaded by SoundEngine::SetUp, so the game is built after
    // it.
    game = new CTalkGame;
    ASSERT_TRUE(game->hello.sound.find("Play_Line"));
    game->hello.tag = "HELLO";
    game->again.sound = game->hello.sound;
    game->again.tag = "AGAIN";
    // The actors are listed in the game so that level text can find "Crate", "Player" and "Fred"
    // by name.
    for (CActor* a : std::initializer_list<CActor*>{&member, &hero, &prop}) game->addActorToList(a);
    std::snprintf(member.name, sizeof member.name, "Fred");
    std::snprintf(hero.name, sizeof hero.name, "Player");
    std::snprintf(prop.name, sizeof prop.name, "Crate");
    // Slot 0 of the hero list is saved and replaced with the second hero. Tests that need the
    // member as hero change slot 0 directly.
    savedHeroes[0] = gHeroList[0];
    savedHeroCount = gHeroCount;
    gHeroList[0] = &hero;
    gHeroCount = 1;
    gClicks = 0;
    // Pending audio events are drained, so accepted() sees only what the test itself posts.
    hostAudioTakePostedEvents();
  }
  void TearDown() override {
    gHeroList[0] = savedHeroes[0];
    gHeroCount = savedHeroCount;
    for (CActor* a : std::initializer_list<CActor*>{&member, &hero, &prop}) a->detachFromList();
    delete game;
    VM::kill();
    SoundEngine::TearDown();
    // The member's model pointer and shadow material are released before the caches are emptied
    // below.
    member.m_oModelInstance.setModelPtr(nullptr);
    CCharacterInfoManager::kill();
    if (member.m_oShadow.material) CMaterialCache::removeReference(member.m_oShadow.material);
    member.m_oShadow.material = nullptr;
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
  std::vector<uint8_t> fifo;
  // Drains all posted events and answers true if any of them was "Play_Accept". The events are
  // consumed, so a second call without a new post returns false.
  bool accepted() {
    const AkUniqueID accept = AK::SoundEngine::GetIDFromString("Play_Accept");
    for (AkUniqueID id : hostAudioTakePostedEvents())
      if (id == accept) return true;
    return false;
  }
  // Calls the member native of `declaration` with `frame`; the exception text.
  std::string callNative(const char* declaration, std::vector<uint8_t>& frame) {
    // The declaration is turned into the exported canonical form, the long name with the class tag
    // that findExport searches for.
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CCastMemberBase", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    // A fixed string lets the test go on and fail on its own comparison.
    if (!e) return "no export";
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    // The message is copied before the exception state is reset, so the text returned belongs to
    // this call alone.
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }

  CEntityClassTypeRegistry registry{16};
  CTalkGame* game = nullptr;
  CCastMember member;
  CCastMember hero;
  CProp prop;
  // Only slot 0 of the hero list is ever changed, so only it is saved.
  CActor* savedHeroes[1] = {};
  int savedHeroCount = 0;
  HudEventRecorder hud;
};

// Returns an empty string on success, otherwise the error, so ASSERT_EQ(..., "") shows the error
// text when it fails.
std::string readEntityText(CEntity& entity, const std::string& text) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  String error;
  return entity.readText(reader, error) ? std::string() : std::string(error);
}

std::string writeEntityText(CEntity& entity) {
  COutStreamMemory out;
  {
    CWriter writer(out);
    String error;
    EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
}

}  // namespace

TEST_F(CastMember, ClassPropertiesAndDefaults) {
  const CEntityClassType& t = CCastMemberBase::registryEntry;
  EXPECT_STREQ(t.name, "CCastMemberBase");
  EXPECT_EQ(t.createFunction, nullptr);
  EXPECT_EQ(t.parent, &CCharacterBase::registryEntry);
  EXPECT_EQ(*t.fileVersion, 1);
  // The 21 keys must follow the inherited properties in exactly this order, so the index loop
  // checks their position as well as their presence.
  const char* keys[] = {"m_eInventoryItemType", "boxmin_xyz", "boxmax_xyz", "disableSphereTest",
                        "ignoreMissingAnims", "onClickAutoNavigate", "onClickEvent", "onArrivalAutoPickup",
                        "onArrivalDistance", "onArrivalEvent", "onArrivalKillTime", "navigateOffset",
                        "pickupFxName", "pickupOffset", "pickupKillTime", "pickupEnable", "charInfoFilename",
                        "defAnimation", "bDisableShadow", "m_bShouldShellRelocate",
                        "m_mouseOverAttachedActorHideMe"};
  const int inherited = CCharacterBase::registryEntry.propertyCount;
  ASSERT_EQ(t.propertyCount, inherited + 21);
  for (int i = 0; i < 21; ++i) EXPECT_STREQ(t.getPropertyByIndex(inherited + i)->key, keys[i]) << i;

  CCastMemberBase fresh;
  EXPECT_EQ(fresh.boxmin_xyz, CVector(-1, 0, -1));
  EXPECT_EQ(fresh.boxmax_xyz, CVector(1, 6, 1));
  EXPECT_EQ(fresh.onArrivalDistance, 4.0f);
  EXPECT_EQ(fresh.onArrivalKillTime, 1.0f);
  EXPECT_EQ(fresh.pickupKillTime, 1.0f);
  EXPECT_TRUE(fresh.m_bShouldShellRelocate);
  EXPECT_FALSE(fresh.pickupEnable);
  EXPECT_EQ(fresh.m_fBoxScale, 1.0f);
  EXPECT_STREQ(fresh.m_szCharInfoVariantName, "standard");
  EXPECT_EQ(fresh.onClickEvent.frameSize(), 4);
  // A fresh screen box is inverted, with min at 1e37 and max at -1e37, so the first projected
  // point sets both ends.
  EXPECT_EQ(fresh.oGetScreenSpaceBoundingBox().min.x, 1e37f);
  EXPECT_EQ(fresh.oGetScreenSpaceBoundingBox().max.y, -1e37f);
  EXPECT_FALSE(fresh.m_oVoiceInstance.isActive());
  // A fresh inventory counts as dirty until vCleanInventory is called.
  EXPECT_TRUE(fresh.bIsInventoryDirty());
}

// The ten extra keys: the variant always, actors when set, tags when not empty.
TEST_F(CastMember, ExtraLevelKeysRoundTrip) {
  const std::string bare = writeEntityText(member);
  EXPECT_NE(bare.find("charInfoVariantName = standard"), std::string::npos) << bare;
  for (const char* absent : {"mouseOver_Actor", "Attach_Actor", "Shell_Actor", "castmember_facial_animation"})
    EXPECT_EQ(bare.find(absent), std::string::npos) << absent;

  // The key "attach_actor" is written in lower case here and still sets the attach actor. "Nobody"
  // names no listed actor, so it leaves a null.
  ASSERT_EQ(readEntityText(member, "charInfoVariantName = formal\nmouseOver_Actor = Crate\nmouseOver_Tag = hat\n"
                                   "castmember_facial_animation = Player\nattach_actor = Crate\n"
                                   "Attach_Actor_Tag = hand\nAttach_Actor2 = Nobody\n"
                                   "Shell_Actor = Player\nShell_Actor_Bone = d_root\n"),
            "");
  EXPECT_STREQ(member.m_szCharInfoVariantName, "formal");
  EXPECT_EQ(member.m_poMouseOverActor, &prop);
  EXPECT_EQ(member.m_poFacialAnimSource, &hero);
  EXPECT_EQ(member.m_poAttachActor, &prop);
  EXPECT_EQ(member.m_poAttachActor2, nullptr) << "an actor that does not exist";
  EXPECT_EQ(member.getShellActor(), &hero);

  // A member read from the written text of the first one must come back with the same fields.
  CCastMember back;
  ASSERT_EQ(readEntityText(back, writeEntityText(member)), "");
  EXPECT_STREQ(back.m_szCharInfoVariantName, "formal");
  EXPECT_EQ(back.m_poMouseOverActor, &prop);
  EXPECT_STREQ(back.m_szMouseOverTag, "hat");
  EXPECT_EQ(back.m_poFacialAnimSource, &hero);
  EXPECT_EQ(back.m_poAttachActor, &prop);
  EXPECT_STREQ(back.m_szAttachActorTag, "hand");
  // The second attach actor was never found and had no tag, so its tag comes back empty.
  EXPECT_STREQ(back.m_szAttachActorTag2, "");
  EXPECT_EQ(back.getShellActor(), &hero);
  EXPECT_STREQ(back.m_szShellActorBone, "d_root");

  // A facial source that is no cast member stays null.
  ASSERT_EQ(readEntityText(back, "castmember_facial_animation = Crate\n"), "");
  EXPECT_EQ(back.m_poFacialAnimSource, nullptr);
}

TEST_F(CastMember, SetupFlagsBoxAndDefaultAnimation) {
  for (bool noSphere : {false, true}) {
    CCastMember m;
    m.m_oModelInstance.setModelName("hero");
    m.disableSphereTest = noSphere;
    m.defAnimation = "idle";
    // The flags start at eFlag_Collision alone.
    m.flags = CActorBase::eFlag_Collision;
    m.vOnCursorHoverOn();
    String error;
    CStrList warnings;
    ASSERT_TRUE(m.setup(error, warnings)) << static_cast<const char*>(error);
    // Setup sets bit 0x1 and clears bit 0x4. It sets bit 0x100 only when disableSphereTest is on.
    EXPECT_EQ(m.flags & 0x1u, 0x1u);
    EXPECT_EQ(m.flags & 0x4u, 0u);
    EXPECT_EQ((m.flags & 0x100u) != 0, noSphere);
    // Setup consumes defAnimation, leaving it empty. It also drops the hover set before it and
    // binds the click event.
    EXPECT_STREQ(m.defAnimation, "");
    EXPECT_FALSE(m.m_bHovered);
    EXPECT_TRUE(m.m_bOnClickBound);
    EXPECT_EQ(m.oGetScreenSpaceBoundingBox().min.y, 1e37f);
  }
}

TEST_F(CastMember, InventoryCountsAndFeedback) {
  struct Case {
    int item;
    bool valid;
  } cases[] = {{0, false}, {1, true}, {158, true}, {159, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    gRedLines.clear();
    hud.events.clear();
    // Even a query about an invalid item prints the error line, on top of returning 0.
    EXPECT_EQ(member.queryItemInInventory(c.item), 0);
    EXPECT_EQ(!gRedLines.empty(), !c.valid);
    if (!c.valid) EXPECT_TRUE(redLineContains(("ERROR querying item(" + std::to_string(c.item) + ") in the Inventory").c_str()));
    int count = -5;
    EXPECT_EQ(member.bQueryInInventory(c.item, &count), c.valid);
    // A refused query leaves the count untouched at -5.
    EXPECT_EQ(count, c.valid ? 0 : -5);
    EXPECT_EQ(member.bAddToInventory(c.item, false), c.valid);
    // An accepted add with feedback posts exactly one status update carrying the item in
    // m_nParam2.
    EXPECT_EQ(hud.count(eFlashEvent_StatusUpdate), c.valid ? 1 : 0);
    if (const HudEventRecorder::Entry* notice = hud.last(eFlashEvent_StatusUpdate)) {
      EXPECT_EQ(notice->event.m_nParam1, 4);
      EXPECT_EQ(notice->text, "");
      EXPECT_EQ(notice->event.m_fParam1, 3.0f);
      EXPECT_EQ(notice->event.m_nParam2, c.item);
      EXPECT_EQ(member.queryItemInInventory(c.item), 1);
    }
  }
  EXPECT_TRUE(member.bAddToInventory(1, true));
  EXPECT_EQ(hud.count(eFlashEvent_StatusUpdate), 0) << "skipped feedback";
  // The total counts pieces: item 1, item 158 and a second piece of item 1 make 3.
  EXPECT_EQ(member.nGetNumItemsInInventory(), 3) << "pieces, not kinds";
  member.vCleanInventory();
  EXPECT_FALSE(member.bIsInventoryDirty());
  EXPECT_TRUE(member.bRemoveFromInventory(158));
  EXPECT_TRUE(member.bIsInventoryDirty());
  EXPECT_FALSE(member.bRemoveFromInventory(158)) << "none left";
  EXPECT_FALSE(member.bRemoveFromInventory(0));

  // By script: a failed removal reports and keeps the ready item; a removal clears it.
  std::vector<uint8_t> frame(16, 0);
  // Item 158 is already gone, so the removal fails and ready item 7 stays. Removing one piece of
  // item 1 then clears the ready item and leaves one piece.
  member.vSetCurrentReadyItem(7);
  setFrameEntity(frame.data(), 0, &member);
  // The native's frame holds the member at offset 0 and the item at offset 4.
  setFrameInt(frame.data(), 4, 158);
  gRedLines.clear();
  EXPECT_EQ(callNative("void removeItemFromInventory(EInventoryItem eInventoryItem)", frame), "");
  EXPECT_TRUE(redLineContains("ERROR removing item(158) from the Inventory"));
  EXPECT_EQ(member.eGetCurrentReadyItem(), 7);
  setFrameInt(frame.data(), 4, 1);
  callNative("void removeItemFromInventory(EInventoryItem eInventoryItem)", frame);
  EXPECT_EQ(member.eGetCurrentReadyItem(), 0);
  EXPECT_EQ(member.queryItemInInventory(1), 1);
  setFrameInt(frame.data(), 4, 159);
  callNative("void addItemToInventory(EInventoryItem eInventoryItem, bool bSkipPlayerFeedback = false)", frame);
  EXPECT_TRUE(redLineContains("ERROR adding item(159) to the Inventory"));
}

// Interactive type x ready item x fading x hero: the accept sound and the click event.
TEST_F(CastMember, ClickTable) {
  // The click event is bound to countClick so that each click that fires can be counted and its
  // argument read.
  member.onClickEvent.setNativeFunction(countClick);
  String error;
  CStrList warnings;
  struct Case {
    EInteractiveType type;
    int readyItem;
    bool fading;
    bool memberIsHero;
    bool accept;
    // Standard and Eye clicks give no accept sound, while Hand, Mouth and Feet do, and so does a
    // Standard click while the hero holds item 12. A fading member, or a member that is itself the
    // hero, gets neither the sound nor the click.
    bool click;
  } cases[] = {
      {eInteractiveType_Standard, 0, false, false, false, true},
      {eInteractiveType_Eye, 0, false, false, false, true},
      {eInteractiveType_Hand, 0, false, false, true, true},
      {eInteractiveType_Mouth, 0, false, false, true, true},
      {eInteractiveType_Feet, 0, false, false, true, true},
      {eInteractiveType_Standard, 12, false, false, true, true},
      {eInteractiveType_Hand, 0, true, false, false, false},
      {eInteractiveType_Hand, 0, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(&c - cases));
    member.m_eInteractiveType = c.type;
    hero.vSetCurrentReadyItem(c.readyItem);
    member.m_bFading = c.fading;
    gHeroList[0] = c.memberIsHero ? static_cast<CActor*>(&member) : &hero;
    // Each row starts bound, so one row's click cannot leave the next row unbound.
    member.m_bOnClickBound = true;
    gClicks = 0;
    hostAudioTakePostedEvents();
    member.vOnCursorClick();
    EXPECT_EQ(accepted(), c.accept);
    EXPECT_EQ(gClicks, c.click ? 1 : 0);
    if (c.click) EXPECT_EQ(gClickArgument, member.scriptReference()) << "the member is the argument";
  }
  // No hero at all: nothing.
  gHeroList[0] = nullptr;
  member.m_bFading = false;
  gClicks = 0;
  member.vOnCursorClick();
  EXPECT_EQ(gClicks, 0);
}

// Arrival runs the target's event, then the pickup gives the item once; the
// member disappears onArrivalKillTime after 0.1.
TEST_F(CastMember, ArrivalPickupAndDisappearance) {
  // With item 42, autopickup on and a kill time of 0.5, arrival runs the member's event with the
  // hero as argument, then gives the item.
  member.m_eInventoryItemType = 42;
  member.onArrivalAutoPickup = true;
  member.onArrivalKillTime = 0.5f;
  member.onArrivalEvent.setNativeFunction(countClick);
  hero.m_poTargetCastMember = &member;
  hero.vSendNavPathArrivalEvent();
  EXPECT_EQ(gClicks, 1);
  EXPECT_EQ(gClickArgument, hero.scriptReference()) << "the walker is the argument";
  EXPECT_EQ(hero.queryItemInInventory(42), 1);
  ASSERT_NE(hud.last(eFlashEvent_StatusUpdate), nullptr);
  EXPECT_EQ(hud.last(eFlashEvent_StatusUpdate)->event.m_nParam2, 42);
  // A second pickup still returns true but gives nothing more.
  EXPECT_TRUE(member.bPickMeUpToActor(&hero));
  EXPECT_EQ(hero.queryItemInInventory(42), 1) << "given once";

  member.process(0.3f);   // 0.4
  EXPECT_TRUE(member.isEnabled());
  member.process(0.15f);  // 0.55
  // Once the timer, started at 0.1, passes onArrivalKillTime, the member is disabled and the timer
  // goes back to 0.
  EXPECT_FALSE(member.isEnabled());
  EXPECT_EQ(member.m_fDisappearTimer, 0.0f);
}

TEST_F(CastMember, PickupFailuresReportAndStayPickedUp) {
  struct Case {
    CActor* receiver;
    int item;
    const char* line;
  } cases[] = {
      {&prop, 5, "CCastMemberBase::bPickMeup() unable to give to actor type Crate"},
      {nullptr, 5, "CCastMemberBase::bPickMeup() unable to give to actor type NULL"},
      {&hero, 0, "CCastMemberBase::bPickMeup() cannot give type eInventoryNothing to Player"},
      {&hero, 159, "CCastMemberBase::bPickMeup() unable to give to castmember Player"},
  };
  for (const Case& c : cases) {
    CCastMember m;
    m.m_eInventoryItemType = c.item;
    gRedLines.clear();
    EXPECT_FALSE(m.bPickMeUpToActor(c.receiver)) << c.line;
    EXPECT_TRUE(redLineContains(c.line)) << c.line;
    // Each failure still marks the member as picked up, so a retry returns true without giving
    // anything; the hero's count stays 0.
    EXPECT_TRUE(m.bPickMeUpToActor(&hero)) << "a later call only returns true";
    EXPECT_EQ(hero.nGetNumItemsInInventory(), 0);
  }
}

TEST_F(CastMember, TalkingPlaysTheLineUntilItsVoiceEnds) {
  // An unknown tag and a null tag both return 0 and leave the member silent.
  EXPECT_EQ(member.startTalking("NO_SUCH_LINE", true), 0.0f);
  EXPECT_FALSE(member.m_bTalking);
  EXPECT_EQ(member.startTalking(nullptr, true), 0.0f);

  member.startTalking("HELLO", false);
  EXPECT_TRUE(member.m_bTalking);
  EXPECT_TRUE(member.m_bVoicePlaying);
  // Every line is sent to the HUD, which shows its text while the voice plays.
  ASSERT_EQ(hud.count(eFlashEvent_Subtitle), 3) << "the missing lines are sent too";
  const HudEventRecorder::Entry* subtitle = hud.last(eFlashEvent_Subtitle);
  EXPECT_STREQ(static_cast<const char*>(subtitle->event.m_apData[0]), "HELLO");
  EXPECT_EQ(subtitle->event.m_apData[9], &member.m_oVoiceInstance);
  // A nonzero playingID shows that the voice actually started.
  const uint32_t first = member.m_oVoiceInstance.playingID;
  ASSERT_NE(first, 0u);
  // A quarter second of audio output is advanced before the second line starts.
  hostAudioAdvance(kAkOutputRate / 4);
  // A second line stops the first; the member talks until the second ends.
  member.startTalking("AGAIN", false);
  EXPECT_NE(member.m_oVoiceInstance.playingID.load(), first);
  EXPECT_TRUE(member.m_oVoiceInstance.isPlaying());
  // The second line lasts past one such advance; only after a second one, followed by process, are
  // both talking flags cleared.
  hostAudioAdvance(kAkOutputRate / 4 + 2 * kAkFramesPerQuantum);
  member.process(0.0f);
  EXPECT_TRUE(member.m_bTalking) << "the second line plays on";
  hostAudioAdvance(kAkOutputRate / 4 + 2 * kAkFramesPerQuantum);
  member.process(0.0f);
  EXPECT_FALSE(member.m_bTalking);
  EXPECT_FALSE(member.m_bVoicePlaying);

  // The event the HUD's subtitle control reads.
  FlashEvent event;
  // The expected event has type 56, the tag in data slot 0, the voice instance in slot 9, slots 1
  // to 8 null, and return code 9 in slot 9.
  member.buildSubtitleEvent("HELLO", event);
  EXPECT_EQ(event.m_eType, 56);
  EXPECT_STREQ(static_cast<const char*>(event.m_apData[0]), "HELLO");
  EXPECT_EQ(event.m_apData[9], &member.m_oVoiceInstance);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(event.m_apData[i], nullptr);
  EXPECT_EQ(event.m_anReturnCode[9], 9);
}

TEST_F(CastMember, TimedTurnTakesTheShortWayRound) {
  // The member faces 170 degrees and the prop lies at -170. The short way is 20 degrees through
  // 180, so halfway through the two-second turn the heading is at plus or minus 180.
  const float deg = kPi / 180.0f;
  member.orient = CEulerAngles(0, 170 * deg, 0);
  member.buildRotation();
  // Heading 0 faces +z, so a point at (sin h, 0, cos h) lies at heading h; (1, 0, 0) below is 90
  // degrees.
  prop.pos = CVector(std::sin(-170 * deg), 0, std::cos(-170 * deg));
  member.vTurnTo(&prop, 2.0f);
  member.process(1.0f);
  EXPECT_NEAR(std::fabs(member.orient.heading), 180 * deg, 1e-3) << "halfway is through 180 degrees";
  member.process(1.0f);
  // wrapPi is applied because the turned heading may be stored outside minus pi to pi.
  EXPECT_NEAR(wrapPi(member.orient.heading), -170 * deg, 1e-3);
  // The turn target is cleared once the turn completes.
  EXPECT_EQ(member.m_poTurnTarget, nullptr);
  // No time: at once.
  prop.pos = CVector(1, 0, 0);
  member.vTurnTo(&prop, 0.0f);
  EXPECT_NEAR(member.orient.heading, 90 * deg, 1e-4);
}

TEST_F(CastMember, NativesRefuseANullObject) {
  // A zeroed frame means a null object.
  std::vector<uint8_t> frame(16, 0);
  EXPECT_EQ(callNative("void vHide()", frame),
            "CCastMemberBase::vHide - called on NULL object");
  // For a native that returns a value, the object sits at offset 4, as fGetScale's frame below
  // shows.
  setFrameEntity(frame.data(), 4, nullptr);
  EXPECT_EQ(callNative("float velmor_startTalking(String dbEntryTag)", frame),
            "CCastMemberBase::velmor_startTalking - called on NULL object");
  setFrameEntity(frame.data(), 0, &member);
  setFrameFloat(frame.data(), 4, 2.0f);
  callNative("void vSetScale(float fScale)", frame);
  // fGetScale writes its float result into offset 0, which the next check reads back as the 2.0
  // just set.
  setFrameInt(frame.data(), 0, 0);
  setFrameEntity(frame.data(), 4, &member);
  callNative("float fGetScale()", frame);
  EXPECT_EQ(frameFloat(frame.data(), 0), 2.0f);
  setFrameEntity(frame.data(), 0, &member);
  callNative("void vHide()", frame);
  EXPECT_TRUE(member.m_bHidden);
}

namespace {

// A 40 x 40 foot floor round the origin, loaded into the level's mesh.
class CastMemberNavigation : public CastMember {
protected:
  void SetUp() override {
    CastMember::SetUp();
    SNavMeshDesc d;
    // Ten by ten cells of 4 feet, starting at (-20, -20), give the 40-foot floor.
    addNavGridFloor(d, 10, 10, 4.0f, -20.0f, -20.0f, 0.0f, 0);
    d.parts = {navtest::part("Floor")};
    buildNavMeshTopology(d);
    ASSERT_TRUE(navtest::load(*gNavMesh, d));
    // Red lines from loading are cleared so that each test sees only its own.
    gRedLines.clear();
  }
  void TearDown() override {
    // The level's mesh is emptied before the base teardown runs.
    gNavMesh->empty();
    CastMember::TearDown();
  }
  // A straight path of `count` points along +x, 1 foot apart, as if solved.
  void straightPath(int count) {
    // The query is written directly as a solved path, so avoidance and drawing can be tested
    // without a solve.
    SNavMeshPathQuery& q = hero.m_oPathQuery;
    q.status = eSolveSuccess;
    q.pathPointCount = count;
    for (int i = 0; i < count; ++i) q.pathPoints[i] = CVector(float(i), 0, 0);
  }
};

}  // namespace

TEST_F(CastMemberNavigation, AMemberTargetIsApproachedFromTheFront) {
  member.pos = CVector(0, 0, 10);
  member.orient = CEulerAngles(0, 0, 0);   // forward along +z
  member.buildRotation();
  member.navigateOffset = CVector(1, 0, 0);
  member.onArrivalDistance = 3.0f;
  ASSERT_TRUE(hero.bNavigateToActorAndSetup(&member));
  // The goal lies 1 along x from the member, by its offset, and 1.5 along its facing, half the
  // arrival distance of 3: (0+1, 0, 10+1.5).
  EXPECT_EQ(hero.m_oPathQuery.goal, CVector(1, 0, 11.5f));
  EXPECT_EQ(hero.navigateOffset, CVector(1, 0, 0)) << "the walker takes the target's offset";
  EXPECT_EQ(hero.m_poTargetCastMember, &member);
  EXPECT_EQ(hero.m_poTargetActor, nullptr);
  EXPECT_EQ(hero.m_fArrivalDistance, 3.0f);
  EXPECT_EQ(hero.m_vArrivalPoint, member.pos);
  // The remaining length runs from the walker's position through the points
  // still ahead, in x and z only.
  const SNavMeshPathQuery& q = hero.m_oPathQuery;
  ASSERT_GE(q.pathPointCount, 2);
  hero.pos = CVector(0, 5, -3);
  hero.m_nPathPoint = 1;
  // The expected length runs from the hero's position, at x 0 and z -3, to point 1, then along
  // each later segment. y is ignored even though the hero stands at 5.
  float ahead = std::hypot(q.pathPoints[1].x - 0.0f, q.pathPoints[1].z + 3.0f);
  for (int i = 1; i + 1 < q.pathPointCount; ++i)
    ahead += std::hypot(q.pathPoints[i + 1].x - q.pathPoints[i].x, q.pathPoints[i + 1].z - q.pathPoints[i].z);
  EXPECT_NEAR(hero.fGetNavPathLengthRemaining(), ahead, 1e-4);
  // The remaining length can never be shorter than the straight line from point 1 to the goal.
  EXPECT_GE(ahead, std::hypot(1.0f - q.pathPoints[1].x, 11.5f - q.pathPoints[1].z) - 1e-4);
  hero.pos = CVector(0, 0, 0);

  // Any other actor: its own position, arrival at 1.0.
  prop.pos = CVector(-8, 0, -8);
  ASSERT_TRUE(hero.bNavigateToActorAndSetup(&prop));
  EXPECT_EQ(hero.m_oPathQuery.goal, prop.pos);
  EXPECT_EQ(hero.navigateOffset, CVector(0, 0, 0));
  EXPECT_EQ(hero.m_poTargetCastMember, nullptr);
  EXPECT_EQ(hero.m_poTargetActor, &prop);
  EXPECT_EQ(hero.m_fArrivalDistance, 1.0f);
}

TEST_F(CastMemberNavigation, RefusalsKeepThePreviousTarget) {
  prop.pos = CVector(4, 0, 4);
  // A good target is set first, so that the refusals can be shown to keep it.
  ASSERT_TRUE(hero.bNavigateToActorAndSetup(&prop));
  struct Case {
    CVector targetPos;
    bool nullTarget;
    const char* line;
  } cases[] = {
      {CVector(40000, 0, 0), false, "ERROR CastMemberBase::bNavigateToActor: poActor pos is invalid\n"},
      {CVector(0, 0, 0), true, "ERROR CastMemberBase::bNavigateToActor: poActor is NULL\n"},
  };
  for (const Case& c : cases) {
    gRedLines.clear();
    CProp target;
    target.pos = c.targetPos;
    EXPECT_FALSE(hero.bNavigateToActorAndSetup(c.nullTarget ? nullptr : &target));
    EXPECT_TRUE(redLineContains(c.line)) << c.line;
    EXPECT_TRUE(redLineContains("CCastMemberBase::bNavigateTo() unable to navigate to actor NULL"));
    EXPECT_EQ(hero.m_poTargetActor, &prop);
  }
  // A goal off the mesh beyond the search radius is reported and solved as given.
  gRedLines.clear();
  // At 200 along x the goal is off the mesh and outside the search radius. The solve fails and
  // leaves no remaining path.
  prop.pos = CVector(200, 0, 0);
  EXPECT_FALSE(hero.bNavigateToActorAndSetup(&prop));
  EXPECT_TRUE(redLineContains("END is NOT on the nav mesh and NO poly found"));
  EXPECT_EQ(hero.fGetNavPathLengthRemaining(), 0.0f) << "a failed solve leaves no path";
}

// Every examined point is close: midpoints after the 1st, 3rd and 5th close
// point; the ends never move; the sides are searched in full and tie to plus.
TEST_F(CastMemberNavigation, ObstaclesBendThePathAndInsertMidpoints) {
  CGame* castGame = game;
  prop.pos = CVector(3, 0, 0);
  // A radius of 200 puts every path point inside the obstacle. The 8 points grow to 13, which
  // means 5 midpoints were inserted.
  prop.boundingRadius = 200.0f;
  castGame->activeCastList[0] = &prop;
  castGame->activeCastList[1] = &hero;   // the walker never counts itself
  castGame->activeCastCount = 2;
  straightPath(8);
  hero.avoidPathObstacles();
  const SNavMeshPathQuery& q = hero.m_oPathQuery;
  ASSERT_EQ(q.pathPointCount, 13);
  EXPECT_EQ(q.pathPoints[0], CVector(0, 0, 0));
  EXPECT_EQ(q.pathPoints[12], CVector(7, 0, 0));
  EXPECT_EQ(q.pathPoints[2].x, 1.5f) << "the midpoint of points 1 and 2";
  EXPECT_EQ(q.pathPoints[1].x, 1.0f);
  EXPECT_EQ(q.pathPoints[1].z, 7.5f) << "15 steps of 0.5 to the plus side";

  // A path already at 64 points is returned unchanged.
  straightPath(64);
  hero.avoidPathObstacles();
  EXPECT_EQ(q.pathPointCount, 64) << "a full path gets no points";
  EXPECT_EQ(q.pathPoints[63], CVector(63, 0, 0));

  // Ignored actors are no obstacles.
  prop.m_bNavPathIgnore = true;
  straightPath(8);
  hero.avoidPathObstacles();
  EXPECT_EQ(q.pathPointCount, 8);
  EXPECT_EQ(q.pathPoints[3], CVector(3, 0, 0));
  // The cast list is emptied again so that later tests start with no active cast.
  castGame->activeCastCount = 0;
  castGame->activeCastList[0] = castGame->activeCastList[1] = nullptr;
}

// A click on a member set to be walked to and picked up starts the hero's walk
// and locks the member against further clicks, path or not.
TEST_F(CastMemberNavigation, AutoNavigateClickStartsTheWalk) {
  member.pos = CVector(8, 0, 8);
  member.buildRotation();
  member.onClickAutoNavigate = true;
  member.vOnCursorClick();
  EXPECT_EQ(hero.m_poTargetCastMember, &member);
  // Without autopickup the click starts the walk but sets no lock.
  EXPECT_EQ(member.m_bClickInProgress, 0) << "no lock without autopickup";
  member.onArrivalAutoPickup = true;
  member.pos = CVector(500, 0, 500);   // off the mesh: no path
  member.vOnCursorClick();
  // With autopickup the lock is set even though no path exists.
  EXPECT_EQ(member.m_bClickInProgress, 1);
}

// Two members share one mouse-over actor: it stays with the first until the
// first's hover-off; the second still shows itself again on its own hover-off.
TEST_F(CastMember, SharedMouseOverActorStaysWithItsFirstOwner) {
  CCastMember second;
  for (CCastMember* m : {&member, &second}) {
    m->m_poMouseOverActor = &prop;
    m->m_mouseOverAttachedActorHideMe = true;
  }
  // The shared actor starts disabled; a hover-on shows it and the owner's hover-off hides it
  // again.
  game->enableActor(&prop, false);
  ASSERT_FALSE(prop.isEnabled());
  member.vOnCursorHoverOn();
  member.vOnCursorHoverOff();
  member.process(0.0f);
  EXPECT_TRUE(prop.isEnabled()) << "a hover-on first; the hover-off waits a step";
  EXPECT_EQ(prop.getMouseOverOwner(), &member);
  EXPECT_TRUE(member.m_bHidden);
  second.vOnCursorHoverOn();
  second.process(0.0f);
  second.vOnCursorHoverOff();
  second.process(0.0f);
  EXPECT_TRUE(prop.isEnabled()) << "the second member is not its owner";
  EXPECT_EQ(prop.getMouseOverOwner(), &member);
  EXPECT_FALSE(second.m_bHidden);
  member.process(0.0f);
  EXPECT_FALSE(prop.isEnabled());
  EXPECT_EQ(prop.getMouseOverOwner(), nullptr);
  EXPECT_FALSE(member.m_bHidden);
}

// The click box is repaired at the first draw; a hidden member that stands
// behind its mouse-over actor keeps its screen box up to date.
TEST_F(CastMember, DrawRepairsTheBoxAndUpdatesTheScreenBox) {
  const TestProjection projection;
  CDisplayList list;   // nothing is added to it yet
  member.boxmin_xyz = CVector(-1, 0, -1);
  // boxmax's y of -3 lies below boxmin's 0, so the draw repairs it to 0, but only once the member
  // is actually drawn.
  member.boxmax_xyz = CVector(2, -3, 1);
  member.m_bHidden = true;
  member.addToDisplayList(list);
  EXPECT_EQ(member.boxmax_xyz, CVector(2, -3, 1)) << "hidden: nothing done";
  EXPECT_EQ(member.oGetScreenSpaceBoundingBox().min.x, 1e37f);
  // The flag plus a position in front of the camera let the hidden member compute its screen box.
  member.m_mouseOverAttachedActorHideMe = true;
  member.pos = CVector(0, 0, 5);   // in front of the camera
  member.addToDisplayList(list);
  EXPECT_EQ(member.boxmax_xyz, CVector(2, 0, 1));
  EXPECT_LT(member.oGetScreenSpaceBoundingBox().min.x, 9999.0f) << "the screen box was computed";
}

// A member reaching past the screen's top keeps its whole height in the box,
// so the pointer finds it over any of it; corners behind the near plane are
// left out.
TEST_F(CastMember, ScreenBoxSpansCornersOffTheScreenAndSkipsOnesBehindTheCamera) {
  const TestProjection projection;
  const struct {
    CVector pos, boxMin, boxMax;
    float minX, minY, maxX, maxY;
  } rows[] = {
      // Tall, near: its top is far above the screen (y = -360 at depth 4).
      {{0, -2, 5}, {-1, 0, -1}, {1, 12, 1}, 240, -360, 400, 360},
      // Straddling the camera: only the far corners (depth 2) count.
      {{0, 0, 1}, {-1, -1, -1}, {1, 1, 1}, 160, 120, 480, 360},
  };
  CDisplayList list;
  // Each row is drawn hidden with the flag set, so only the screen box is computed and checked.
  for (const auto& r : rows) {
    member.pos = r.pos;
    member.boxmin_xyz = r.boxMin;
    member.boxmax_xyz = r.boxMax;
    member.m_bHidden = true;
    member.m_mouseOverAttachedActorHideMe = true;
    member.addToDisplayList(list);
    const CBoundingBox3D box = member.oGetScreenSpaceBoundingBox();
    EXPECT_FLOAT_EQ(box.min.x, r.minX) << r.pos.z;
    EXPECT_FLOAT_EQ(box.min.y, r.minY) << r.pos.z;
    EXPECT_FLOAT_EQ(box.max.x, r.maxX) << r.pos.z;
    EXPECT_FLOAT_EQ(box.max.y, r.maxY) << r.pos.z;
  }
}

namespace {

// Records each rhythm call as "Name(arg)" in the order made, so a whole sequence can be compared
// at once.
std::vector<std::string> gRhythmCalls;
// Which indexes the three names; each instantiation is a separate function that
// exportNativeFunction can register.
template <int Which>
void rhythmNative(uint8_t* frame) {
  static const char* names[] = {"MeasureBeat", "RhythmFailure", "RhythmSuccess"};
  gRhythmCalls.push_back(std::string(names[Which]) + "(" + std::to_string(frameInt(frame, 0)) + ")");
}

// A song of four measures at base speed 30, the member dancing it.
class CastMemberDancing : public CastMember {
protected:
  void SetUp() override {
    CastMember::SetUp();
    VM::exportNativeFunction(nullptr, "void MeasureBeat(int measure)", rhythmNative<0>);
    VM::exportNativeFunction(nullptr, "void RhythmFailure(int check)", rhythmNative<1>);
    VM::exportNativeFunction(nullptr, "void RhythmSuccess(int check)", rhythmNative<2>);
    gRhythmCalls.clear();
    // Only measures 1 and 2 are filled. The member reads the measure after the song's current one,
    // so current 0 reads measures[1], and current 3 points past the four-entry list.
    song.m_bLoaded = true;
    song.m_fBaseAnimSpeed = 30.0f;
    measures[1].nAnimation = 5;
    measures[1].fAnimationBlendTime = 0.25f;
    measures[1].nMaleFacialAnimation = 7;
    measures[1].fMaleFacialAnimationBlendIn = 0.5f;
    measures[1].nFemaleFacialAnimation = 8;
    measures[2].bCheckEnd = true;
    measures[2].nCheckIndex = 3;
    measures[2].nAnimation = 6;
    measures[2].nFailAnimation = 9;
    measures[2].fFailAnimationBlendIn = 0.75f;
    measures[2].fFailAnimationBaseAnimSpeed = 15.0f;
    // At 60 BPM the rate is 60 over the base speed: 60/30 = 2 on success, and 60/15 = 4 with the
    // failure speed.
    measures[2].fBPM = 60.0f;
    measures[2].nMaleFacialAnimation = 4;
    savedSong = wg_poSongMoveBlock;
    wg_poSongMoveBlock = &song;
    member.m_poSongMeasures = measures;
    member.m_nSongMeasureCount = 4;
    // Only dance slot 0 makes the script calls.
    member.m_nDanceSlot = 0;
  }
  void TearDown() override {
    wg_poSongMoveBlock = savedSong;
    CastMember::TearDown();
  }
  CSongMoveBlockActor song;
  SSongMoveBlock measures[4];
  CSongMoveBlockActor* savedSong = nullptr;
};

}  // namespace

TEST_F(CastMemberDancing, QueriesReadTheComingMeasure) {
  song.currentMeasure = 0;
  EXPECT_EQ(member.nGetAnimFromSongBlock(), 5);
  EXPECT_EQ(member.m_fSongAnimRate, 1.0f) << "the song's own speed over itself";
  EXPECT_EQ(member.fGetAnimBlendInTimeFromSongBlock(), 0.25f);
  EXPECT_EQ(member.nGetMaleFacialAnimFromSongBlock(), 7);
  EXPECT_EQ(member.fGetMaleFacialAnimBlendInTimeFromSongBlock(), 0.5f);
  EXPECT_EQ(member.nGetFemaleFacialAnimFromSongBlock(), 8);
  EXPECT_EQ(gRhythmCalls, std::vector<std::string>{"MeasureBeat(1)"});

  // A check end: success, or the failure variant while failing.
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    gRhythmCalls.clear();
    song.currentMeasure = 1;
    song.m_bFailing = failing;
    // While failing, a check-end measure yields the fail animation 9 and its 0.75 blend; on
    // success it yields 6 with no blend.
    EXPECT_EQ(member.nGetAnimFromSongBlock(), failing ? 9 : 6);
    EXPECT_EQ(gRhythmCalls, (std::vector<std::string>{"MeasureBeat(2)", failing ? "RhythmFailure(3)" : "RhythmSuccess(3)"}));
    EXPECT_EQ(member.m_fSongAnimRate, failing ? 4.0f : 2.0f) << "60 beats over the measure's or the song's speed";
    EXPECT_EQ(member.fGetAnimBlendInTimeFromSongBlock(), failing ? 0.75f : 0.0f);
    EXPECT_EQ(member.nGetMaleFacialAnimFromSongBlock(), failing ? -1 : 4) << "no failure facials in a song";
    EXPECT_EQ(member.fGetMaleFacialAnimBlendInTimeFromSongBlock(), -1.0f);
  }
  // Failing has no effect on a measure without a check end.
  song.currentMeasure = 0;
  EXPECT_EQ(member.nGetAnimFromSongBlock(), 5);

  // Past the list: nothing, and no calls.
  gRhythmCalls.clear();
  song.currentMeasure = 3;
  EXPECT_EQ(member.nGetAnimFromSongBlock(), -1);
  EXPECT_EQ(member.fGetAnimBlendInTimeFromSongBlock(), 0.0f);
  EXPECT_EQ(member.nGetFemaleFacialAnimFromSongBlock(), -1);
  EXPECT_TRUE(gRhythmCalls.empty());

  // Other dancers make no script calls; "named" animations need a skeleton.
  member.m_nDanceSlot = 1;
  song.currentMeasure = 1;
  // A fail animation of -2 means by name. Without a set-up skeleton the name cannot resolve, so
  // the result is -1.
  measures[2].nFailAnimation = -2;
  std::snprintf(measures[2].szFailAnimation, sizeof measures[2].szFailAnimation, "dance_a");
  EXPECT_EQ(member.nGetAnimFromSongBlock(), -1);
  EXPECT_TRUE(gRhythmCalls.empty());
  // With the model set up the name resolves on its skeleton.
  std::snprintf(measures[2].szFailAnimation, sizeof measures[2].szFailAnimation, "jog");
  String error;
  CStrList warnings;
  ASSERT_TRUE(member.setup(error, warnings)) << static_cast<const char*>(error);
  EXPECT_EQ(member.nGetAnimFromSongBlock(), instance_fixture::kJog);
}

TEST_F(CastMemberDancing, NoBaseSpeedKeepsTheLastRate) {
  song.currentMeasure = 0;
  member.nGetAnimFromSongBlock();
  ASSERT_EQ(member.m_fSongAnimRate, 1.0f);
  // With no base speed and the measure's 90 BPM, the rate is not recomputed and stays at the last
  // 1.0.
  song.m_fBaseAnimSpeed = 0.0f;   // and the measure has none of its own
  measures[1].fBPM = 90.0f;
  EXPECT_EQ(member.nGetAnimFromSongBlock(), 5);
  EXPECT_EQ(member.m_fSongAnimRate, 1.0f);
}

TEST_F(CastMember, SetupTakesTheVariantsModelAndAddsTheTwoChannels) {
  {
    // This member asks for variant "standard", which the info file does not hold, so setup fails
    // with that message.
    CCastMember m;
    m.charInfoFilename = "hero";
    String error;
    CStrList warnings;
    EXPECT_FALSE(m.setup(error, warnings));
    EXPECT_NE(std::string(error).find("Error finding variant 'standard' in cit file 'hero'"), std::string::npos)
        << static_cast<const char*>(error);
  }
  member.charInfoFilename = "hero";
  member.m_szCharInfoVariantName = "Plain";
  // The box is preset to -40 so that setup can be seen to replace it with the model's.
  member.localBox.min = CVector(-40, -40, -40);
  String error;
  CStrList warnings;
  ASSERT_TRUE(member.setup(error, warnings)) << static_cast<const char*>(error);
  ASSERT_NE(member.m_oModelInstance.getSkeletonPtr(), nullptr);
  EXPECT_EQ(member.poGetGameModelInstance(), &member.m_oModelInstance);
  // Plain has no cloth, so the fidelity is 0 and no cloth simulation is made.
  EXPECT_EQ(member.getClothFidelity(), 0);
  EXPECT_EQ(member.m_poClothSim, nullptr);
  EXPECT_NE(member.localBox.min.x, -40.0f) << "the actor's box is the model's";
  EXPECT_EQ(member.m_nTorsoChannel, member.m_oModelInstance.findChannelByName("Torso Only"));
  EXPECT_EQ(member.m_nFaceChannel, member.m_oModelInstance.findChannelByName("Face Only"));
  EXPECT_GE(member.m_nTorsoChannel, 0);
  EXPECT_GE(member.m_nFaceChannel, 0);
  EXPECT_NE(member.m_nTorsoChannel, member.m_nFaceChannel);
  // The two channels are found by name, are distinct, and the face channel is a difference
  // channel.
  EXPECT_EQ(member.m_oModelInstance.channel(member.m_nFaceChannel).type, eChannelDifference);

  // The frame: the rig has neither "d_root" nor "d_Head", so the body centre
  // is the member's own position; the shadow lies at its feet with its fade.
  member.pos = CVector(3, 2, -7);
  member.m_fFadeAlpha = 0.5f;
  member.process(1.0f / 30.0f);
  EXPECT_EQ(member.m_vBodyCentre, member.pos);
  EXPECT_TRUE(member.m_oShadow.placed);
  // The shadow takes the member's x and z but sits at y 0.1, whatever the member's height of 2.
  EXPECT_EQ(member.m_oShadow.position, CVector(3, 0.1f, -7));
  EXPECT_EQ(member.m_oShadow.alpha, 0.5f);
  EXPECT_EQ(member.m_oShadow.owner, &member);
  EXPECT_NE(member.m_oShadow.material, nullptr);
}

TEST_F(CastMember, PickupHidesTheMemberOnlyWithACachedEnabledEffect) {
  // Of the four combinations, only a cached and enabled effect hides the member; the disappear
  // timer is 0.1 in all of them.
  for (bool cached : {false, true})
    for (bool enabled : {false, true}) {
      SCOPED_TRACE(std::to_string(cached) + std::to_string(enabled));
      CCastMember m;
      m.m_eInventoryItemType = 7;
      m.m_bPickupEffectCached = cached;
      m.pickupEnable = enabled;
      EXPECT_TRUE(m.bPickMeUpToActor(&hero));
      EXPECT_EQ(m.m_bHidden, cached && enabled);
      EXPECT_EQ(m.m_fDisappearTimer, 0.1f);
    }
}

TEST_F(CastMember, ScriptAnimationsWavingAndEmitterBones) {
  String error;
  CStrList warnings;
  ASSERT_TRUE(member.setup(error, warnings)) << static_cast<const char*>(error);
  EXPECT_EQ(member.nGetAnimationIndexFromName("jog"), instance_fixture::kJog);
  EXPECT_EQ(member.nGetAnimationIndexFromName(nullptr), -1);

  struct Case {
    const char* name;
    int endMode;
    bool starts;
  } cases[] = {{"walk", -1, true}, {"jog", -2, true}, {"run", -3, true}, {"nope", -1, false}, {"nope", -2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.endMode));
    member.m_bAnimationSetByScript = false;
    EXPECT_EQ(member.bSetAnimation(c.name, c.endMode), c.starts);
    EXPECT_EQ(member.m_bAnimationSetByScript, c.starts);
    if (c.starts) {
      // Advancing by zero time makes the newly set animation the current one.
      member.m_oModelInstance.advance(0.0f);
      EXPECT_STREQ(member.m_oModelInstance.szAnimation_GetAnimationCurrent(0), c.name);
    }
  }

  // Starting to wave resets the state timer and stores the time range. An unknown name leaves -1
  // and reports it, and vStopWaving also resets the index to -1.
  member.m_fStateTimer = 5.0f;
  member.vStartWaving("wave", 1.0f, 3.0f);
  EXPECT_EQ(member.m_nWaveAnimation, instance_fixture::kWave);
  EXPECT_EQ(member.m_fStateTimer, 0.0f);
  EXPECT_EQ(member.m_fWaveMinTime, 1.0f);
  EXPECT_EQ(member.m_fWaveMaxTime, 3.0f);
  gRedLines.clear();
  member.vStartWaving("nope", 1.0f, 3.0f);
  EXPECT_EQ(member.m_nWaveAnimation, -1);
  EXPECT_TRUE(redLineContains("ERROR CCastMemberBase Fred with model hero does not have animation nope"));
  member.vStartWaving("wave", 1.0f, 3.0f);
  member.vStopWaving();
  EXPECT_EQ(member.m_nWaveAnimation, -1);

  CEmitter emitter;
  // A 100-character bone name is stored as its first 63 characters. A null emitter clears both the
  // slot and the name.
  const std::string longBone(100, 'b');
  member.vSetMyEmitter(1, &emitter, longBone.c_str());
  EXPECT_EQ(member.m_apoEmitter[1], &emitter);
  EXPECT_EQ(std::string(member.m_aszEmitterBone[1]), longBone.substr(0, 63));
  member.vSetMyEmitter(1, nullptr, nullptr);
  EXPECT_EQ(member.m_apoEmitter[1], nullptr);
  EXPECT_STREQ(member.m_aszEmitterBone[1], "");
}

TEST_F(CastMember, PostPosePlacesShellAttachmentsAndEmitters) {
  String error;
  CStrList warnings;
  ASSERT_TRUE(member.setup(error, warnings)) << static_cast<const char*>(error);
  member.pos = CVector(4, 0, 2);
  // One process poses the rig, so that the head bone has a position.
  member.process(0.0f);
  const int head = member.m_oModelInstance.nBone_GetIndex("head");
  ASSERT_GT(head, 0);
  const CVector headAt = member.m_oModelInstance.vecBone_GetPos(head);

  CProp shell, attached;
  CEmitter onHead, lost;
  member.setShellActor(&shell);
  member.m_szShellActorBone = "head";
  member.m_poAttachActor = &attached;
  member.vSetMyEmitter(0, &onHead, "head");
  member.vSetMyEmitter(1, &lost, "tail");
  gRedLines.clear();
  // The shell and the head emitter go to the head bone, and the attached actor with no tag goes to
  // the member. The emitter on an unknown bone also stays at the member, and that bone is
  // reported.
  member.processPresentationPostPose(0.0f);
  EXPECT_LT((shell.pos - headAt).length(), 1e-4f);
  EXPECT_EQ(attached.pos, member.pos) << "no tag: at the member";
  EXPECT_LT((onHead.pos - headAt).length(), 1e-4f);
  EXPECT_EQ(lost.pos, member.pos);
  EXPECT_TRUE(redLineContains("CCastMemberBase::processPresentationPostPose() bone tail not found in actor Fred"));

  // A shell that does not relocate stays; a missing root bone leaves the box.
  member.m_bShouldShellRelocate = false;
  shell.pos = CVector(-9, 0, 0);
  const CBoundingBox3D box = member.localBox;
  // Scale 2 on a rig without "d_root" leaves the box and m_fBoxScale unchanged and reports the
  // missing bone.
  member.m_fScale = 2.0f;
  gRedLines.clear();
  member.processPresentationPostPose(0.0f);
  EXPECT_EQ(shell.pos, CVector(-9, 0, 0));
  EXPECT_EQ(member.localBox.max, box.max);
  EXPECT_EQ(member.m_fBoxScale, 1.0f);
  EXPECT_TRUE(redLineContains("bone d_root not found in actor Fred for Scaling"));
  member.setShellActor(nullptr);
  member.m_poAttachActor = nullptr;
}

// Set-up and every post-pose step mark the shell and give it its owner, also
// when it does not relocate; a member that is a shell gives up its click box
// and its collisions.
TEST_F(CastMember, ShellIsMarkedAndHandsClicksToItsOwner) {
  CCastMember shell;
  shell.pos = CVector(7, 0, 7);
  member.pos = CVector(1, 0, 2);
  member.setShellActor(&shell);
  String error;
  CStrList warnings;
  ASSERT_TRUE(member.setup(error, warnings)) << static_cast<const char*>(error);
  EXPECT_EQ(shell.pos, member.pos) << "set-up places it";
  EXPECT_EQ(shell.m_bIsShell, 1);
  EXPECT_EQ(shell.getShellOwner(), &member);
  EXPECT_EQ(member.m_bIsShell, 0);

  // The marks are cleared so that the next post-pose can be seen to set them again.
  shell.m_bIsShell = 0;
  shell.setShellOwner(nullptr);
  member.m_bShouldShellRelocate = false;
  shell.pos = CVector(-3, 0, 0);
  member.processPresentationPostPose(0.0f);
  EXPECT_EQ(shell.pos, CVector(-3, 0, 0));
  EXPECT_EQ(shell.m_bIsShell, 1) << "marked whether or not it moves";
  EXPECT_EQ(shell.getShellOwner(), &member);

  // Both start with collision. The member's post-pose marks the shell, then the shell's own
  // post-pose drops its box and its collision.
  shell.flags |= CActorBase::eFlag_Collision;
  member.flags |= CActorBase::eFlag_Collision;
  member.processPresentationPostPose(0.0f);
  shell.processPresentationPostPose(0.0f);
  EXPECT_EQ(shell.boxmin_xyz, CVector(0, 0, 0));
  EXPECT_EQ(shell.boxmax_xyz, CVector(0, 0, 0));
  EXPECT_EQ(shell.flags & CActorBase::eFlag_Collision, 0u);
  EXPECT_NE(member.flags & CActorBase::eFlag_Collision, 0u) << "the owner keeps its own";
  EXPECT_NE(member.boxmax_xyz, CVector(0, 0, 0));
  member.setShellActor(nullptr);
}

// A shell member destroyed before its owner takes the owner's link with it.
TEST_F(CastMember, DestroyedShellClearsItsOwnersLink) {
  auto* shell = new CCastMember;
  member.setShellActor(shell);
  member.processPresentationPostPose(0.0f);
  ASSERT_EQ(shell->getShellOwner(), &member);
  const int32_t stale = member.m_nShellActor;
  // Deleting the shell, whose owner link was set by the post-pose, clears the owner's
  // m_nShellActor.
  delete shell;
  EXPECT_EQ(member.m_nShellActor, 0);
  EXPECT_EQ(member.getShellActor(), nullptr);
  // Even a link that was not cleared reads as empty once its actor is gone.
  member.m_nShellActor = stale;
  EXPECT_EQ(member.getShellActor(), nullptr);
  member.m_nShellActor = 0;
  member.processPresentationPostPose(0.0f);   // nothing left to place
}

namespace {
// These globals record what the inner callback saw while the chained draw had its settings
// applied.
float gSeenOpacity = 0.0f, gSeenBias = 0.0f;
void* gSeenData = nullptr;
void innerDraw(SDisplayListCallbackInfo* info) {
  // gOpacity is held on a 0 to 255 scale, so it is divided back into a fraction.
  gSeenOpacity = float(gOpacity) / 255.0f;
  gSeenBias = CMini3D::depthBias;
  gSeenData = info->node->userData;
}
}  // namespace

// The chained draw sets the member's fade and bias around the model's own
// callback and puts the renderer's back; an opacity above 1 is clamped.
TEST_F(CastMember, ChainedDrawSetsAndRestoresOpacityAndDepthBias) {
  const int32_t savedOpacity = gOpacity;
  const float savedBias = CMini3D::depthBias;
  int modelData = 0;
  for (float fade : {0.5f, 3.0f}) {
    // The record holds the model's callback, its data, the fade and a depth bias of 2. A fade of
    // 3.0 must reach the callback as 1.
    CCastMemberBase::SChainRecord record{&innerDraw, &modelData, fade, 2.0f};
    CDisplayListNode node{};
    node.userData = &record;
    SDisplayListCallbackInfo info;
    info.node = &node;
    // The renderer's own values are set first, so their restoration afterwards can be checked.
    CMini3D::setOpacity(0.8f);
    CMini3D::setDepthBias(0.25f);
    const int32_t before = gOpacity;
    CCastMemberBase::vChainDataCallBack(&info);
    EXPECT_NEAR(gSeenOpacity, std::fmin(fade, 1.0f), 0.01f);
    EXPECT_EQ(gSeenBias, 2.0f);
    EXPECT_EQ(gSeenData, &modelData) << "the model's callback sees its own data";
    EXPECT_EQ(node.userData, &record);
    EXPECT_EQ(gOpacity, before);
    EXPECT_EQ(CMini3D::depthBias, 0.25f);
  }
  gOpacity = savedOpacity;
  CMini3D::setDepthBias(savedBias);
}

TEST_F(CastMember, ClothStepsByFidelityAndAfterACinematicWithTheGameFrame) {
  const float savedFrame = game->m_fFrameTime;
  CVector swung[3];
  for (int fidelity = 1; fidelity <= 3; ++fidelity) {
    SCOPED_TRACE(fidelity);
    // Two members of the same caped variant: one posed by a cinematic, the
    // other stepped by hand with the frame time the game holds.
    CCastMember posed, stepped;
    for (CCastMember* m : {&posed, &stepped}) {
      m->m_oModelInstance.setModelName("hero");
      m->charInfoFilename = "hero";
      m->m_szCharInfoVariantName = ("Caped" + std::to_string(fidelity)).c_str();
      String error;
      CStrList warnings;
      ASSERT_TRUE(m->setup(error, warnings)) << static_cast<const char*>(error);
      ASSERT_NE(m->m_poClothSim, nullptr);
      ASSERT_EQ(m->getClothFidelity(), fidelity);
      // Forty steps of 1/30 settle both cloths the same way before the move.
      for (int i = 0; i < 40; ++i) m->processClothSim(1.0f / 30.0f);
    }
    const CVector still = posed.m_poClothSim->boneSims[0].tip;
    ASSERT_EQ(stepped.m_poClothSim->boneSims[0].tip, still);
    // A 1/60 s frame: the cloth clamps steps to [1/60, 1/30], so a step of
    // any other length would land elsewhere.
    game->m_fFrameTime = 1.0f / 60.0f;
    const CVector there(5, 0, 0);
    posed.setPos(&there, nullptr);
    stepped.setPos(&there, nullptr);
    // After a cinematic the cloth is stepped with the game's frame time, so it must match a hand
    // step of 1/60.
    posed.onCinematApplied(true);
    stepped.processClothSim(1.0f / 60.0f);
    EXPECT_NE(posed.m_poClothSim->boneSims[0].tip, still) << "the move swings the cloth";
    EXPECT_EQ(posed.m_poClothSim->boneSims[0].tip, stepped.m_poClothSim->boneSims[0].tip);
    swung[fidelity - 1] = posed.m_poClothSim->boneSims[0].tip;
    game->m_fFrameTime = savedFrame;
    // The model pointers are cleared before the members go out of scope.
    for (CCastMember* m : {&posed, &stepped}) m->m_oModelInstance.setModelPtr(nullptr);
  }
  // One whole step, two half steps and one step in two sub-steps differ.
  EXPECT_NE(swung[0], swung[1]);
  EXPECT_NE(swung[0], swung[2]);
  EXPECT_NE(swung[1], swung[2]);
}

TEST_F(CastMember, ClothOfAnUnknownFidelityStopsTheProgram) {
  member.charInfoFilename = "hero";
  member.m_szCharInfoVariantName = "Caped4";
  String error;
  CStrList warnings;
  ASSERT_TRUE(member.setup(error, warnings)) << static_cast<const char*>(error);
  ASSERT_EQ(member.getClothFidelity(), 4);
  // Fidelity 4 stops the program, from the hand step and from the cinematic path alike;
  // fatalMessageOf captures the message.
  EXPECT_EQ(fatalMessageOf([&] { member.processClothSim(1.0f / 30.0f); }),
            "CCharacter::processClothSim - Don't know how to handle cloth sim");
  EXPECT_EQ(fatalMessageOf([&] { member.onCinematApplied(true); }),
            "CCharacter::processClothSim - Don't know how to handle cloth sim");
  // Without the variant there is no cloth to step.
  member.m_poCharacterVariant = nullptr;
  // With no variant the fidelity reads 0 and the cinematic path does nothing.
  EXPECT_EQ(member.getClothFidelity(), 0);
  EXPECT_EQ(fatalMessageOf([&] { member.onCinematApplied(true); }), "");
}

namespace {

// Reduces each drawn primitive to its kind, colour, one point and one size, so that a whole list
// can be compared with == against a table.
struct SDrawnPrim {
  int32_t kind;
  uint32_t colour;
  CVector at;      // a sphere's centre, a cylinder's first end, a box's position
  float size;      // a sphere's or cylinder's radius, a box's max x
  bool operator==(const SDrawnPrim&) const = default;
};

// The first int32 of each node's userData is read as the primitive's kind. An unknown kind is kept
// with its kind alone.
std::vector<SDrawnPrim> drawnPrims(const CDisplayList& list) {
  std::vector<SDrawnPrim> out;
  for (int i = 0; i < list.nodeCount; ++i) {
    const void* data = list.nodes[i].userData;
    switch (*static_cast<const int32_t*>(data)) {
      case ePrimSphere: {
        const auto* p = static_cast<const CDisplayListPrim_Sphere*>(data);
        out.push_back({ePrimSphere, p->colour, p->centre, p->radius});
        break;
      }
      case ePrimCylinder: {
        const auto* p = static_cast<const CDisplayListPrim_Cylinder*>(data);
        out.push_back({ePrimCylinder, p->colour, p->end1, p->radius});
        // Each path cylinder must lie flat, with both ends at the same height.
        EXPECT_EQ(p->end2.y, p->end1.y);
        break;
      }
      case ePrimBoxSolid3D: {
        const auto* p = static_cast<const CDisplayListPrim_BoxSolid3D*>(data);
        out.push_back({ePrimBoxSolid3D, p->colour, p->position, p->box.max.x});
        break;
      }
      default:
        out.push_back({*static_cast<const int32_t*>(data), 0, CVector(0, 0, 0), 0});
    }
  }
  return out;
}

// Puts back the developer switches and the path tweaks a test changes.
struct SDebugSwitches {
  // The switches and tweaks are captured on construction and restored in the destructor, so a
  // failed ASSERT still puts them back.
  bool boxes = sGVarGameDebugGreenBoxes, paths = sGVarGameDebugGreenNavPaths, names = sGVarGameDebugNameNavPaths;
  float threshold = sGVar_fNavPathCollisionThreshold, actorRadius = sGVar_fNavPathCollisionAdjustmentActorRadius;
  ~SDebugSwitches() {
    sGVarGameDebugGreenBoxes = boxes;
    sGVarGameDebugGreenNavPaths = paths;
    sGVarGameDebugNameNavPaths = names;
    sGVar_fNavPathCollisionThreshold = threshold;
    sGVar_fNavPathCollisionAdjustmentActorRadius = actorRadius;
  }
};

}  // namespace

TEST_F(CastMemberNavigation, DeveloperSwitchesDrawTheClickBoxAndTheWalkPath) {
  SDebugSwitches saved;
  sGVar_fNavPathCollisionThreshold = 0.5f;
  sGVar_fNavPathCollisionAdjustmentActorRadius = 1.0f;
  // Drawn behind its mouse-over actor, so only the developer shapes are added.
  hero.m_bHidden = true;
  hero.m_mouseOverAttachedActorHideMe = true;
  hero.pos = CVector(0, 0, -3);
  hero.boxmin_xyz = CVector(-1, 0, -1);
  // boxmax's x of -2 is below boxmin's -1; the drawn box has max x -1, showing it was repaired.
  hero.boxmax_xyz = CVector(-2, 6, 1);
  straightPath(3);
  prop.pos = CVector(2, 0, 0);
  prop.boundingRadius = 0.8f;
  member.pos = CVector(10, 0, 10);
  member.boundingRadius = 0.1f;
  member.m_bNavPathIgnore = true;
  game->activeCastList[0] = &prop;
  game->activeCastList[1] = &hero;   // never drawn as its own obstacle
  game->activeCastList[2] = &member;
  game->activeCastCount = 3;
  {
    CDisplayList list;
    hero.addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0) << "switches off: nothing drawn";
  }
  sGVarGameDebugGreenBoxes = true;
  for (bool hovered : {false, true}) {
    hero.m_bHovered = hovered;
    CDisplayList list;
    hero.addToDisplayList(list);
    EXPECT_EQ(drawnPrims(list), (std::vector<SDrawnPrim>{
                                    {ePrimBoxSolid3D, hovered ? 0x80787878u : 0x80007800u, hero.pos, -1.0f}}))
        << "the box is repaired before it is drawn";
  }
  hero.m_bHovered = false;
  sGVarGameDebugGreenBoxes = false;
  sGVarGameDebugGreenNavPaths = true;
  {
    CDisplayList list;
    hero.addToDisplayList(list);
    const uint32_t path = 0x80007800u, blocked = 0x80780000u, ignored = 0x80000078u;
    // Each of the two segments draws a cylinder from its start. Points 1 and 2 get spheres, and
    // point 2 is marked blocked by the prop at x 2. The prop and the ignored member are drawn too,
    // while the hero is not; all shapes sit 2 above the path.
    EXPECT_EQ(drawnPrims(list), (std::vector<SDrawnPrim>{
                                    {ePrimCylinder, path, CVector(0, 2, 0), 0.25f},
                                    {ePrimCylinder, path, CVector(1, 2, 0), 0.25f},
                                    {ePrimSphere, path, CVector(1, 2, 0), 0.5f},
                                    {ePrimSphere, blocked, CVector(2, 2, 0), 0.5f},
                                    {ePrimSphere, blocked, prop.pos, 0.8f},
                                    {ePrimSphere, ignored, member.pos, 0.5f},
                                }));
    EXPECT_EQ(list.node2DCount, 0);
  }
  sGVarGameDebugNameNavPaths = true;
  {
    CDisplayList list;
    hero.addToDisplayList(list);
    // Name labels are added only for the prop and the member, in that order, not for the walker.
    ASSERT_EQ(list.node2DCount, 2);
    const auto* name = static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[0].userData);
    EXPECT_EQ(name->kind, ePrimText3DPos);
    EXPECT_STREQ(name->text, "Crate");
    EXPECT_EQ(name->position, CVector(2, 0.4f, 0)) << "raised by half the radius";
    EXPECT_STREQ(static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[1].userData)->text, "Fred");
  }
  // Without a path of two points nothing is drawn, the cast neither.
  hero.m_oPathQuery.pathPointCount = 1;
  {
    CDisplayList list;
    hero.addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0);
    EXPECT_EQ(list.node2DCount, 0);
  }
  // The cast list is emptied so that later tests start with no active cast.
  game->activeCastCount = 0;
  game->activeCastList[0] = game->activeCastList[1] = game->activeCastList[2] = nullptr;
}

namespace {

// A rig whose root is "d_root", which scaling looks for: the root and a spine
// a foot above it, one body part of a 2-foot cube.
void addScaledRig(DiscTestTree& tree) {
  initAnimationSystemClasses();
  SSkbFile skb;
  // The skeleton file lists every registered blend class with its latest version.
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    skb.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                           gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  const char* names[] = {"d_root", "spine"};
  for (int i = 0; i < 2; ++i) {
    SSkbBone b;
    b.name = names[i];
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    // d_root has parent -1 and spine has parent 0, with bone 1 as the last descendant of both.
    b.parent = i - 1;
    b.lastDescendant = 1;
    skb.bones.push_back(b);
  }
  skb.outputs.push_back(instance_fixture::graph("base", "walk.ani", -3));
  tree.add("skeletal/scaled.skb", writeSkbFile(skb));
  SBfmFile bfm;
  bfm.skeletonName = "scaled.skl";
  SBfmPartDesc body;
  body.name = "body";
  for (int i = 0; i < 3; ++i) {
    body.boxMin[i] = -1;
    body.boxMax[i] = 1;
  }
  bfm.parts = {body};
  bfm.bones.resize(2);
  // The root is offset 0.5 up and the spine 1.0 up from it.
  bfm.bones[0].offset[1] = 0.5f;
  bfm.bones[1].offset[1] = 1.0f;
  tree.add("skeletal/scaled.bfm", writeBfmFile(bfm));
}

class CastMemberScaled : public CastMember {
protected:
  void SetUp() override {
    addScaledRig(tree_);   // on the disc before it is mounted
    CastMember::SetUp();
  }
};

}  // namespace

TEST_F(CastMemberScaled, ScaleGrowsTheRootEveryFrameAndTheBoxOncePerScale) {
  CCastMember m;
  m.m_oModelInstance.setModelName("scaled");
  String error;
  CStrList warnings;
  ASSERT_TRUE(m.setup(error, warnings)) << static_cast<const char*>(error);
  const int root = m.m_oModelInstance.nBone_GetIndex("d_root");
  ASSERT_EQ(root, 0);
  // One frame at scale 1 records the plain box and the root's pose, to measure against.
  m.process(0.0f);
  m.processPresentationPostPose(0.0f);
  const CBoundingBox3D plain = m.localBox;
  const CVector origin = m.m_oModelInstance.getOneBonePose(root).position;
  ASSERT_NE(plain.max.x, 0.0f);
  ASSERT_NE(origin.y, 0.0f);
  struct Step {
    float scale;
    float box;   // the box's size against the plain one
  } steps[] = {{2.0f, 2.0f}, {2.0f, 2.0f}, {1.0f, 2.0f}, {2.0f, 2.0f}, {3.0f, 6.0f}, {3.0f, 6.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scale);
    m.m_fScale = s.scale;
    m.process(0.0f);   // posing rebuilds the bones
    m.processPresentationPostPose(0.0f);
    const SPoseBone pose = m.m_oModelInstance.getOneBonePose(root);
    // At scale 1 the root's pose is not checked, only the box.
    if (s.scale != 1.0f) {
      EXPECT_EQ(pose.scale, CVector(s.scale, s.scale, s.scale));
      EXPECT_NEAR(pose.position.y, s.scale * origin.y, 1e-5f);
    }
    // The box is multiplied as it stands, once for each new scale: 2.0
    // doubles it (a second frame does not double it again), back to 1.0
    // leaves it and the scale it was given, 3.0 then triples the doubled box.
    EXPECT_NEAR(m.localBox.max.x, plain.max.x * s.box, 1e-4f);
    EXPECT_NEAR(m.localBox.min.y, plain.min.y * s.box, 1e-4f);
  }
  // The box scale ends at the last new scale given, 3.
  EXPECT_EQ(m.m_fBoxScale, 3.0f);
  m.m_oModelInstance.setModelPtr(nullptr);
}

namespace {

// The render API on the recording back end, with the stock materials the
// debug shapes draw with.
class CastMemberGreenBox : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    // The stock materials must be on the tree before it is mounted and the cache loads them.
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(SMaterialRecord{}));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CMaterialCache::cacheStockMaterials();
  }
  void TearDown() override {
    // The material cache is killed before the render API's teardown.
    CMaterialCache::kill();
    RenderApiTest::TearDown();
  }
  DiscTestTree tree;
};

}  // namespace

// The developer box reaches the render API in its colour, hovered or not.
TEST_F(CastMemberGreenBox, DrawsInTheHoverColour) {
  SDebugSwitches saved;
  sGVarGameDebugGreenBoxes = true;
  CCastMember m;
  m.m_bHidden = true;   // behind its mouse-over actor: the model is not drawn
  m.m_mouseOverAttachedActorHideMe = true;
  for (bool hovered : {false, true}) {
    m.m_bHovered = hovered;
    CDisplayList list;
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
    m.addToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 1);
    gCalls.clear();
    SDisplayListCallbackInfo info;
    info.mode = 4;
    info.node = &list.nodes[0];
    info.displayList = &list;
    // The node's callback is run directly, and the recorded calls are searched for the colour and
    // then the solid box after it.
    list.nodes[0].callback(&info);
    const std::string colour = hovered ? "setConstantColor(0.501961,0.470588,0.470588,0.470588)"
                                       : "setConstantColor(0.501961,0,0.470588,0)";
    const auto set = std::find(gCalls.begin(), gCalls.end(), colour);
    ASSERT_NE(set, gCalls.end()) << (hovered ? "hovered" : "idle");
    const auto box =
        std::find_if(set, gCalls.end(), [](const std::string& c) { return c.rfind("polyListV(8,12,", 0) == 0; });
    EXPECT_NE(box, gCalls.end()) << "a solid box: 8 corners, 12 triangles, in that colour";
  }
}
