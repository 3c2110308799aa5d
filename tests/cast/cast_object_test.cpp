// Cast objects and simple cast objects: class records and level text,
// set-up and evolution levels, the frame step, drawing, hover, clicks and
// shine tokens, pick-up, talking and the jaw, animation events, attachments,
// the song camera, master sync, the material swap and the script natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "anim/character_info.h"
#include "anim/instance_fixture.h"
#include "cast/cast_member.h"
#include "cast/songmoveblockactor.h"
#include "framework/dialog_database.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "cast/save_data.h"
#include "cast/tutorial_system.h"
#include "platform/sound_fixture.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/render_records.h"
#include "tools/cib_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/pyb_writer.h"
#include "cast/flash_event.h"
#include "ui/overlay.h"
#include "test_projection.h"

using VM = VelmorVirtualMachine;

namespace {

using namespace instance_fixture;

// The prop rig: "d_root", "d_jaw" and "spine"; animations base, idle, walk,
// cam_a, cam_b; a model with an opaque and a translucent part, two "c_"
// look-alikes, and the tags "sync" (on the root, 2 feet up) and "hand".
std::vector<uint8_t> propSkeleton() {
  // The class registry is filled by this call, and the loop below copies each registered class's
  // name hash and latest file version into the file header, so it must run first.
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  const char* names[3] = {"d_root", "d_jaw", "spine"};
  for (int i = 0; i < 3; ++i) {
    SSkbBone b;
    b.name = names[i];
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    // Every bone but the root hangs off bone 0; the root's last descendant is index 2, so its span
    // covers all three bones, while d_jaw (1) and spine (2) each end at themselves.
    b.parent = i == 0 ? -1 : 0;
    b.lastDescendant = i == 0 ? 2 : i;
    f.bones.push_back(b);
  }
  // Order sets the animation indices: base is 0 and idle is 1, which set-up is expected to start;
  // cam_a and cam_b are found by name in the song tests.
  f.outputs = {graph("base", "walk.ani"), graph("idle", "walk.ani", -3), graph("walk", "walk.ani", -3),
               graph("cam_a", "walk.ani"), graph("cam_b", "walk.ani")};
  return writeSkbFile(f);
}

std::vector<uint8_t> propModel() {
  SBfmFile f;
  f.skeletonName = "prop.skl";
  // Only the lowercase "c_" prefix is hidden by set-up; "C_shown" and "xc_shown" show the match is
  // case-sensitive and anchored at the start of the name.
  const char* parts[5] = {"body", "c_hidden", "C_shown", "glass", "xc_shown"};
  for (const char* name : parts) {
    SBfmPartDesc p;
    p.name = name;
    for (int i = 0; i < 3; ++i) {
      p.boxMin[i] = -1;
      p.boxMax[i] = 1;
    }
    f.parts.push_back(p);
  }
  f.bones.resize(3);
  // The jaw bone sits 1.5 up and the spine 1.0 up; the attachment test expects an emitter on d_jaw
  // at a height of 1.5.
  f.bones[1].offset[1] = 1.5f;
  f.bones[2].offset[1] = 1.0f;
  f.materials.resize(2);
  // Material 1 is the one the translucent packet below uses, so the model has both an opaque and a
  // translucent pass for the drawing test.
  f.materials[1].alphaMode = 8;
  SBfmTagDesc sync, hand;
  sync.name = "sync";
  // Index 13 of the 16-float offset carries the translation's y, giving the 2 feet the sync and
  // emitter tests rely on: a master at y 1 puts its slave at y 3.
  sync.offset[13] = 2.0f;
  hand.name = "hand";
  hand.bone = 2;
  // The hand tag hangs off the spine bone (2), half a unit along x.
  hand.offset[12] = 0.5f;
  f.tags = {sync, hand};
  f.palettes = {{0, 1, 2}};
  SBfmLodDesc lod;
  SBfmPacketDesc opaque = packet(1, {0}), translucent = packet(1, {3});
  translucent.materialIndex = 1;
  lod.packets = {opaque, translucent};
  f.lods = {lod};
  return writeBfmFile(f);
}

// A rigid drum of two parts, made of the named materials "wood" and "metal".
std::vector<uint8_t> drumModel() {
  SModelDesc desc;
  for (const char* name : {"wood", "metal"}) {
    SModelMaterialRef ref;
    // The materials are referenced by name, not stored inline; SetUp adds a material record for
    // "wood", "metal" and "shiny".
    ref.inlineRecord = false;
    ref.name = name;
    desc.materials.push_back(ref);
  }
  for (int part = 0; part < 2; ++part) {
    SModelPartDesc p;
    p.name = part == 0 ? "staves" : "hoops";
    p.materialIndex = part;
    std::vector<SPacketVertex> v(3);
    for (int i = 0; i < 3; ++i) {
      p.boxMin[i] = -1;
      p.boxMax[i] = 2;
      // Vertex i has 2 on axis i and -1 elsewhere: (2,-1,-1), (-1,2,-1), (-1,-1,2), matching the
      // box of -1 to 2 that the drum set-up expects as localBox.max (2,2,2).
      for (int a = 0; a < 3; ++a) v[size_t(i)].position[a] = i == a ? 2.0f : -1.0f;
    }
    p.packet.vertexType = CRenderPacket::kGCPacket;
    p.packet.vertexCount = 3;
    p.packet.faceCount = 1;
    p.packet.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2});
    desc.parts.push_back(p);
  }
  for (int a = 0; a < 3; ++a) {
    desc.boxMin[a] = -1;
    desc.boxMax[a] = 2;
  }
  return writeModelFile(desc);
}

// A plain actor class of its own, derived from CActor and registered under its own name; used as
// the Crate and as driven actors that are not cast objects.
class CTestProp : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastObjectTestProp", nullptr, &fileVersion, 1,
                                               &CActor::registryEntry, int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// Records every move and switch of the actors a cast object drives.
std::vector<std::string> gSequence;
// Wraps any actor class so that each setPos appends the tag and each enable change appends the tag
// plus " on" or " off" to gSequence, then defers to the base so behaviour is unchanged.
template <class Base>
class CLogged : public Base {
public:
  explicit CLogged(const char* tag) : tag_(tag) {}
  void setPos(const CVector* position, const CMatrix* matrix) override {
    gSequence.push_back(tag_);
    Base::setPos(position, matrix);
  }
  void onEnabled(bool enabled) override {
    gSequence.push_back(std::string(tag_) + (enabled ? " on" : " off"));
    Base::onEnabled(enabled);
  }
  const char* tag_;
};

// The HUD as the speakers see it: the events it was sent.
class CSubtitleRecorder : public OmbrelHudContainer {
public:
  // Keeps the event type, the first data pointer as the title ("" when null), data slot 9 as the
  // voice, and the last return code of slot 9.
  void vHandleEvent(const FlashEvent& event) override {
    types.push_back(event.m_eType);
    titles.push_back(event.m_apData[0] ? static_cast<const char*>(event.m_apData[0]) : "");
    voices.push_back(event.m_apData[9]);
    returnCode9 = event.m_anReturnCode[9];
  }
  std::vector<int> types;
  std::vector<std::string> titles;
  std::vector<void*> voices;
  int returnCode9 = -1;
};

class CTalkGame : public CGame {
public:
  // Only the tag "HELLO" finds an entry; any other tag yields null, which the talk tests use for a
  // line that does not exist.
  CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
    return std::strcmp(tag, static_cast<const char*>(hello.tag)) == 0 ? &hello : nullptr;
  }
  CDialogDatabaseEntry hello;
};

int gCalls = 0;
uint32_t gCallArgument = 0;
// Installed as the native of script event slots: counts calls and keeps the frame's first int,
// which the tests compare with the script reference of the object or walker the event was raised
// for.
void countCall(uint8_t* frame) {
  ++gCalls;
  gCallArgument = uint32_t(frameInt(frame, 0));
}

class CastObjects : public SoundEngine {
protected:
  void SetUp() override {
    // The files are added to the tree before any system starts, so every later load reads from
    // this set.
    tree_.add("skeletal/prop.skb", propSkeleton());
    tree_.add("skeletal/prop.bfm", propModel());
    tree_.add("animations/walk.ani", rootFile(0));
    tree_.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    SCibFile info;
    info.name = "prop";
    std::vector<SCibPart> body;
    for (const char* partName : {"body", "c_hidden", "C_shown", "glass", "xc_shown"}) {
      SCibPart p;
      p.name = partName;
      // The same part flags are given to all five parts; only the part names differ.
      p.flags = 0x2000 | 2;
      p.variants = {SCibPartVariant{}};
      p.variants[0].name = partName;
      body.push_back(p);
    }
    // Three variants, two differing only by case, in this order: the evolution test relies on
    // standard, Gold and gold becoming levels 0, 1 and 2.
    for (const char* name : {"standard", "Gold", "gold"}) {
      SCibVariant v;
      v.modelName = "prop";
      v.variantName = name;
      v.parts = body;
      info.variants.push_back(v);
    }
    tree_.add("data/prop.cib", writeCibFile(info));
    SCibFile many;
    many.name = "many";
    // Seventy variants, more than the 64 evolution levels an object keeps, so the cap can be
    // checked.
    for (int i = 0; i < 70; ++i) {
      SCibVariant v;
      v.modelName = "prop";
      v.variantName = "v" + std::to_string(i);
      v.parts = body;
      many.variants.push_back(v);
    }
    tree_.add("data/many.cib", writeCibFile(many));
    tree_.add("models/drum.smb", drumModel());
    for (const char* material : {"wood", "metal", "shiny"})
      tree_.add(std::string("materials/") + material + ".mtb", writeMaterialRecord(SMaterialRecord{}));
    // A bank holding the one event posted when a click is refused.
    tree_.add(kPlatform + "CastTest.bnk",
              CSoundBankWriter("CastTest").playEvent("Play_InvalidOperation", writeToneWav(220, 0.05, 0.5, 24000)).bytes());
    hostGXSetGpuMode(kGXGpuManual);
    // The GX fifo is a fixture member so its memory outlives GX until hostGXShutdown in TearDown.
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    SoundEngine::SetUp();
    ASSERT_TRUE(gSound->loadBank("CastTest"));
    VM::init();
    // Entity classes are registered from base to derived, down the chain the class-record test
    // checks.
    CEntity::initClass(&registry);
    CActorBase::initClass(&registry);
    CActor::initClass(&registry);
    CCharacterBase::initClass(&registry);
    CCastMemberBase::initClass(&registry);
    CCastObject::initClass(&registry);
    CCastObjectSimple::initClass(&registry);
    game = new CTalkGame;
    // The hello entry must find its sound event; a failed ASSERT here ends SetUp early.
    ASSERT_TRUE(game->hello.sound.find("Play_Line"));
    game->hello.tag = "HELLO";
    // Listing the actors in the game lets level text name them: "Crate" and "Player" resolve
    // through this list.
    for (CActor* a : std::initializer_list<CActor*>{&object, &simple, &hero, &prop}) game->addActorToList(a);
    std::snprintf(object.name, sizeof object.name, "Vase");
    std::snprintf(simple.name, sizeof simple.name, "Drum");
    std::snprintf(hero.name, sizeof hero.name, "Player");
    std::snprintf(prop.name, sizeof prop.name, "Crate");
    object.modelInstance = "prop";
    // The hero list, persistent data and progress counter are global; they are saved here and
    // restored in TearDown, and the cast member becomes hero 0 for clicks and pick-ups.
    savedHero = gHeroList[0];
    savedHeroCount = gHeroCount;
    gHeroList[0] = &hero;
    gHeroCount = 1;
    saved = *gPersistentData;
    savedProgressWrite = gSessionData->m_nProgressWrite;
    gTutorialSystem.m_eCurrentState = eTutorialState_None;
    gPyrelle->init();
    savedSerial = gPyrelle->m_nLastSerial;
    // An empty effect is loaded and cached as "glint" so hover and pick-up effects have something
    // to start.
    const PybBytes bytes = writePyb(SPybEffect{});
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CPyrelle::packageHandler__pyl(0, "glint", in);
    ASSERT_TRUE(gPyrelle->cacheEffectUngracefully("glint"));
    gCalls = 0;
    gSequence.clear();
    // Drains the audio events posted during set-up so each test counts only its own.
    hostAudioTakePostedEvents();
  }
  void TearDown() override {
    // Effects are cleared and the serial counter restored before the globals they touch are reset.
    gPyrelle->resetEffectInstances();
    gPyrelle->resetEffectCache();
    gPyrelle->m_nLastSerial = savedSerial;
    gTutorialSystem.m_eCurrentState = eTutorialState_None;
    *gPersistentData = saved;
    gSessionData->m_nProgressWrite = savedProgressWrite;
    gHeroList[0] = savedHero;
    gHeroCount = savedHeroCount;
    for (CActor* a : std::initializer_list<CActor*>{&object, &simple, &hero, &prop}) a->detachFromList();
    delete game;
    VM::kill();
    SoundEngine::TearDown();
    // The vase's model is dropped before the caches are purged.
    object.m_oModel.setModelPtr(nullptr);
    CCharacterInfoManager::kill();
    // Reference counts are forced to zero so removeUnused(0) empties each cache and the next test
    // loads everything afresh.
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
  bool posted(const char* event) {
    const AkUniqueID id = AK::SoundEngine::GetIDFromString(event);
    for (AkUniqueID e : hostAudioTakePostedEvents())
      if (e == id) return true;
    return false;
  }
  void setUp(CCastObject& o) {
    String error;
    CStrList warnings;
    ASSERT_TRUE(o.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // Calls the native of `declaration` on `className` with `frame`; the exception text.
  std::string callNative(const char* className, const char* declaration, std::vector<uint8_t>& frame) {
    // The class and declaration are turned into the canonical export name, which the VM looks up.
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(className, declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "no export";
    // The exception message is cleared before the call and again after copying it, with the code
    // reset, so each call reports only its own exception; a missing export yields "no export".
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }

  std::vector<uint8_t> fifo;
  CEntityClassTypeRegistry registry{16};
  CTalkGame* game = nullptr;
  CCastObject object;
  CCastObjectSimple simple;
  CCastMember hero;
  CTestProp prop;
  CActor* savedHero = nullptr;
  int savedHeroCount = 0;
  CPersistData saved;
  int32_t savedProgressWrite = 0;
  int savedSerial = 0;
};

// Returns "" when the text reads without error, otherwise the error text.
std::string readEntityText(CEntity& entity, const std::string& text) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  String error;
  return entity.readText(reader, error) ? std::string() : std::string(error);
}

std::string writeEntityText(CEntity& entity) {
  COutStreamMemory out;
  {
    // The writer lives in its own scope so it is destroyed before the buffer is read; the result
    // is the first tell() bytes.
    CWriter writer(out);
    String error;
    EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
}

}  // namespace

// Each class must have its name, a create function, CActor as parent and file version 2, with its
// own property keys following the inherited ones in exactly the listed order.
TEST_F(CastObjects, ClassRecordsPropertiesAndDefaults) {
  struct Case {
    const CEntityClassType* type;
    const char* name;
    std::vector<const char*> keys;
  } cases[] = {
      {&CCastObject::registryEntry,
       "CCastObject",
       {"m_eCastName", "m_eInventoryItemType", "boxmin_xyz", "boxmax_xyz", "ignoreMissingAnims", "onClickAutoNavigate",
        "onClickEvent", "onArrivalAutoPickup", "onArrivalDistance", "onArrivalEvent", "onArrivalKillTime",
        "navigateOffset", "mouseOverFxName", "mouseOverOffset", "mouseOverKillTime", "mouseOverEnable", "pickupFxName",
        "pickupOffset", "pickupKillTime", "pickupEnable", "bRenderAlways", "m_bShouldShellRelocate",
        "m_mouseOverAttachedActorHideMe", "modelInstance", "charInfoFilename", "useCollision",
        "eventToRaiseAtSignal"}},
      {&CCastObjectSimple::registryEntry,
       "CCastObjectSimple",
       {"m_eCastName", "m_eInventoryItemType", "boxmin_xyz", "boxmax_xyz", "m_nShineTokenID", "onClickAutoNavigate",
        "onClickEvent", "onArrivalAutoPickup", "onArrivalDistance", "onArrivalEvent", "onArrivalKillTime",
        "navigateOffset", "mouseOverFxName", "mouseOverOffset", "mouseOverKillTime", "mouseOverEnable", "pickupFxName",
        "pickupOffset", "pickupKillTime", "pickupEnable", "bRenderAlways", "m_bShouldShellRelocate",
        "m_mouseOverAttachedActorHideMe", "m_szMaterial1_Stage1", "m_szMaterial1_Stage2",
        "mouseOverEnableMaterialSwap", "modelName"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.type->name, c.name);
    EXPECT_NE(c.type->createFunction, nullptr);
    EXPECT_EQ(c.type->parent, &CActor::registryEntry);
    EXPECT_EQ(c.type->latestFileVersion, 2);
    const int inherited = CActor::registryEntry.propertyCount;
    // Both tables list 27 keys, so each class's property count is CActor's count plus 27.
    ASSERT_EQ(c.type->propertyCount, inherited + int(c.keys.size()));
    for (size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_STREQ(c.type->getPropertyByIndex(inherited + int(i))->key, c.keys[i]) << i;
  }
  // Default values of a freshly built object of each class.
  CCastObject fresh;
  EXPECT_EQ(fresh.boxmin_xyz, CVector(-1, 0, -1));
  EXPECT_EQ(fresh.boxmax_xyz, CVector(1, 3, 1));
  EXPECT_STREQ(fresh.modelInstance, "props\\pot_plant_vase.dfm");
  EXPECT_STREQ(fresh.m_oModel.modelName, "props\\pot_plant_vase.dfm");
  EXPECT_STREQ(fresh.m_szVariantName, "standard");
  EXPECT_EQ(fresh.mouseOverKillTime, 3.0f);
  EXPECT_EQ(fresh.m_fCameraAnimSpeed, 120.0f);
  EXPECT_EQ(fresh.useCollision, 1);
  EXPECT_EQ(fresh.m_eCastName, 14);
  EXPECT_FALSE(fresh.pickupEnable);
  EXPECT_EQ(fresh.m_fBoxScale, 1.0f);
  EXPECT_EQ(fresh.m_nSavedProcessPriority, 100);
  EXPECT_EQ(fresh.onClickEvent.frameSize(), 4);
  // An empty screen box has min above max (1e37 against -1e37), so no point has been added to it.
  EXPECT_EQ(fresh.oGetScreenSpaceBoundingBox().min.x, 1e37f);
  EXPECT_EQ(fresh.oGetScreenSpaceBoundingBox().max.y, -1e37f);
  CCastObjectSimple plain;
  EXPECT_STREQ(plain.modelName, "50GallonDrumGreen.smf");
  EXPECT_EQ(plain.boxmax_xyz, CVector(1, 3, 1));
  EXPECT_EQ(plain.m_nSwapState, 1);
  EXPECT_EQ(plain.m_nSwapMaterialIndex, -1);
  EXPECT_FALSE(plain.pickupEnable);
  EXPECT_EQ(plain.mouseOverKillTime, 3.0f);
}

TEST_F(CastObjects, NativesResolveByDeclarationAndRefuseANullObject) {
  const struct {
    const char* className;
    std::vector<std::pair<const char*, const char*>> natives;   // declaration, name
  } classes[] = {
      {"CCastObject",
       {{"void vPlayerHover()", "vPlayerHover"},
        {"bool bPickMeup(@CActor poActorToGiveMeTo)", "bPickMeup"},
        {"float velmor_startTalking(string dbEntryTag)", "velmor_startTalking"},
        {"void vSetVariant(string variantname)", "vSetVariant"},
        {"int nGetEvolutionLevel()", "nGetEvolutionLevel"},
        {"int nGetEvolutionCount()", "nGetEvolutionCount"},
        {"void vIncreaseEvolutionLevel()", "vIncreaseEvolutionLevel"},
        {"void vResetEvolutionLevel()", "vResetEvolutionLevel"},
        {"void vSetScale(float fScale)", "vSetScale"},
        {"float fGetScale()", "fGetScale"},
        {"void vSetMyVollite1(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite1"},
        {"void vClearMyVollite1()", "vClearMyVollite1"},
        {"void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite2"},
        {"void vClearMyVollite2()", "vClearMyVollite2"},
        {"void vSetMyVollite3(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite3"},
        {"void vClearMyVollite3()", "vClearMyVollite3"},
        {"void vSetMyVollite4(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite4"},
        {"void vClearMyVollite4()", "vClearMyVollite4"},
        {"void vSetMyEmitter1(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter1"},
        {"void vClearMyEmitter1()", "vClearMyEmitter1"},
        {"void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter2"},
        {"void vClearMyEmitter2()", "vClearMyEmitter2"},
        {"void vSetMyEmitter3(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter3"},
        {"void vClearMyEmitter3()", "vClearMyEmitter3"},
        {"void vSetMyEmitter4(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter4"},
        {"void vClearMyEmitter4()", "vClearMyEmitter4"},
        {"string szGetAnimationCurrent()", "szGetAnimationCurrent"},
        {"void setAnimation(string animationName)", "setAnimation"},
        {"void setAnimationEx(string animationName, float framenumber, int channelNum, float entryTweenOverride, "
         "float exitTweenOverride)",
         "setAnimationEx"},
        {"float getAnimationPct()", "getAnimationPct"},
        {"void vHide()", "vHide"},
        {"void vShow()", "vShow"},
        {"bool syncWith(@CCastObject withWhom, string animationName)", "syncWith"},
        {"void stopSync()", "stopSync"}}},
      {"CCastObjectSimple",
       {{"bool bPickMeup(@CActor poActorToGiveMeTo)", "bPickMeup"},
        {"float velmor_startTalking(string dbEntryTag)", "velmor_startTalking"},
        {"void vPlayerHover()", "vPlayerHover"},
        {"void vActivateMaterialSwap()", "vActivateMaterialSwap"},
        {"void vDeactivateMaterialSwap()", "vDeactivateMaterialSwap"},
        {"void vSetMyVollite1(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite1"},
        {"void vClearMyVollite1()", "vClearMyVollite1"},
        {"void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite2"},
        {"void vClearMyVollite2()", "vClearMyVollite2"},
        {"void vSetMyVollite3(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite3"},
        {"void vClearMyVollite3()", "vClearMyVollite3"},
        {"void vSetMyVollite4(@CVolLite poVollite, string szTagToAttachTo)", "vSetMyVollite4"},
        {"void vClearMyVollite4()", "vClearMyVollite4"},
        {"void vSetMyEmitter1(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter1"},
        {"void vClearMyEmitter1()", "vClearMyEmitter1"},
        {"void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter2"},
        {"void vClearMyEmitter2()", "vClearMyEmitter2"},
        {"void vSetMyEmitter3(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter3"},
        {"void vClearMyEmitter3()", "vClearMyEmitter3"},
        {"void vSetMyEmitter4(@CEmitter poEmitter, string szTagToAttachTo)", "vSetMyEmitter4"},
        {"void vClearMyEmitter4()", "vClearMyEmitter4"},
        {"void vHide()", "vHide"},
        {"void vShow()", "vShow"}}},
  };
  // The counts guard the tables: 34 natives for CCastObject and 23 for CCastObjectSimple.
  ASSERT_EQ(classes[0].natives.size(), 34u);
  ASSERT_EQ(classes[1].natives.size(), 23u);
  for (const auto& c : classes)
    for (const auto& n : c.natives) {
      // An all-zero frame holds a null object, so each native must refuse with "<class>::<name> -
      // called on NULL object" as its exception text.
      std::vector<uint8_t> frame(32, 0);
      EXPECT_EQ(callNative(c.className, n.first, frame),
                std::string(c.className) + "::" + n.second + " - called on NULL object");
    }

  // A few through the frame: results first, then the object.
  std::vector<uint8_t> frame(32, 0);
  // With no result the object sits at offset 0 and the float argument at 4; for fGetScale the
  // float result takes offset 0 and the object moves to 4.
  setFrameEntity(frame.data(), 0, &object);
  setFrameFloat(frame.data(), 4, 2.5f);
  EXPECT_EQ(callNative("CCastObject", "void vSetScale(float fScale)", frame), "");
  setFrameEntity(frame.data(), 4, &object);
  callNative("CCastObject", "float fGetScale()", frame);
  EXPECT_EQ(frameFloat(frame.data(), 0), 2.5f);
  setFrameEntity(frame.data(), 0, &simple);
  callNative("CCastObjectSimple", "void vHide()", frame);
  EXPECT_EQ(simple.m_fVisibility, 0.0f);
  callNative("CCastObjectSimple", "void vPlayerHover()", frame);
  // vPlayerHover only marks the hover timer with -10; the drawing step turns it into a timed
  // hover.
  EXPECT_EQ(simple.m_fHoverTimer, -10.0f);
}

// The seven extra keys: the variant always, actors when set, strings when not empty.
TEST_F(CastObjects, ExtraLevelKeysRoundTripInOrder) {
  // A bare object writes charInfoVariantName but none of the actor or tag keys.
  const std::string bare = writeEntityText(object);
  EXPECT_NE(bare.find("charInfoVariantName = standard"), std::string::npos) << bare;
  for (const char* absent : {"mouseOver_Actor", "mouseOver_Tag", "Attach_Actor", "Shell_Actor"})
    EXPECT_EQ(bare.find(absent), std::string::npos) << absent;

  // The keys are read in any order and any letter case ("SHELL_ACTOR", "shell_actor_bone"), and
  // actor names resolve through the game's actor list.
  ASSERT_EQ(readEntityText(object, "shell_actor_bone = d_jaw\nSHELL_ACTOR = Crate\nAttach_Actor_Tag = hand\n"
                                   "attach_actor = Player\nmouseOver_Tag = hat\nmouseOver_Actor = Crate\n"
                                   "charInfoVariantName = Gold\n"),
            "");
  EXPECT_EQ(object.m_poMouseOverActor, &prop);
  EXPECT_EQ(object.m_poAttachActor, &hero);
  EXPECT_EQ(object.getShellActor(), &prop);
  const std::string text = writeEntityText(object);
  // Written in a fixed order and with fixed capitals, whatever order they were read in.
  const char* order[] = {"charInfoVariantName = Gold", "mouseOver_Actor = Crate", "mouseOver_Tag = hat",
                         "Attach_Actor = Player", "Attach_Actor_Tag = hand", "Shell_Actor = Crate",
                         "Shell_Actor_Bone = d_jaw"};
  size_t at = 0;
  for (const char* key : order) {
    // Each search starts where the last key was found, so a key out of order is not found.
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << "\n" << text;
    at = found;
  }
  // An unknown actor name is not a read error; the pointer just becomes null.
  ASSERT_EQ(readEntityText(object, "mouseOver_Actor = Nobody\n"), "");
  EXPECT_EQ(object.m_poMouseOverActor, nullptr) << "an actor that does not exist";

  // The simple class writes the same keys, with the mouse-over actor before the shell.
  ASSERT_EQ(readEntityText(simple, "mouseOver_Actor = Player\nShell_Actor = Crate\n"), "");
  const std::string simpleText = writeEntityText(simple);
  EXPECT_NE(simpleText.find("mouseOver_Actor = Player"), std::string::npos) << simpleText;
  EXPECT_LT(simpleText.find("mouseOver_Actor"), simpleText.find("Shell_Actor"));
  // The shells are unlinked before the fixture's actors are detached and destroyed.
  object.setShellActor(nullptr);
  simple.setShellActor(nullptr);
}

TEST_F(CastObjects, SetupStartsAnimationOneHidesCPartsAndCollides) {
  // Collision is cleared first so the test shows set-up turns it back on.
  object.flags &= ~uint32_t(CActorBase::eFlag_Collision);
  setUp(object);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), 1);
  const struct {
    const char* part;
    bool shown;
  } parts[] = {{"body", true}, {"c_hidden", false}, {"C_shown", true}, {"xc_shown", true}};
  for (const auto& p : parts) {
    char error[256] = "";
    const int index = object.m_oModel.findPartByName(p.part, error);
    ASSERT_GE(index, 0) << p.part;
    EXPECT_EQ(object.m_oModel.getPartStatus(index), p.shown) << p.part;
  }
  EXPECT_TRUE(object.flags & CActorBase::eFlag_Collision);
  EXPECT_TRUE(object.m_bClickEventReady);
  // Without a character-info file there are no evolution levels, so raising the level leaves it at
  // 0.
  EXPECT_EQ(object.m_nEvolutionCount, 0) << "no character info";
  EXPECT_EQ(object.getClothFidelity(), 0);
  object.vIncreaseEvolutionLevel();
  EXPECT_EQ(object.m_nEvolutionLevel, 0);

  // A variant missing from the character-info file fails set-up, with an error naming both the
  // variant and the file.
  CCastObject lost;
  lost.modelInstance = "prop";
  lost.charInfoFilename = "prop";
  lost.m_szVariantName = "Silver";
  String error;
  CStrList warnings;
  EXPECT_FALSE(lost.setup(error, warnings));
  EXPECT_NE(std::string(error).find("Error finding variant 'Silver' in cit file 'prop'"), std::string::npos)
      << static_cast<const char*>(error);
  // The model pointer is dropped before the object goes out of scope, as with every object set up
  // here.
  lost.m_oModel.setModelPtr(nullptr);
}

TEST_F(CastObjects, EvolutionLevelsFollowTheVariantsInFileOrder) {
  object.charInfoFilename = "prop";
  object.m_szVariantName = "GOLD";   // matched without regard to case; the last match is the level
  setUp(object);
  // "GOLD" matches Gold (1) and gold (2) regardless of case; the last match, 2, becomes the level
  // and its own spelling replaces the name.
  ASSERT_EQ(object.m_nEvolutionCount, 3);
  EXPECT_EQ(object.m_nEvolutionLevel, 2);
  EXPECT_STREQ(object.m_szVariantName, "gold") << "the level's own name is applied";
  // vSetVariant matches case exactly: "Gold" is level 1.
  object.vSetVariant("Gold");
  EXPECT_EQ(object.m_nEvolutionLevel, 1);

  object.vSetVariant("gold");   // exact case
  EXPECT_EQ(object.m_nEvolutionLevel, 2);
  object.vSetVariant("GOLD");   // no entry of that case: nothing changes
  EXPECT_EQ(object.m_nEvolutionLevel, 2);
  // Raising past the last level keeps it at count minus one, here 2.
  object.vIncreaseEvolutionLevel();
  EXPECT_EQ(object.m_nEvolutionLevel, 2) << "the last level stays";
  // Reset returns to level 0 and applies that level's name.
  object.vResetEvolutionLevel();
  EXPECT_EQ(object.m_nEvolutionLevel, 0);
  EXPECT_STREQ(object.m_szVariantName, "standard");
  object.vIncreaseEvolutionLevel();
  EXPECT_EQ(object.m_nEvolutionLevel, 1);

  std::vector<uint8_t> frame(16, 0);
  // An int result goes at offset 0 with the object at offset 4.
  setFrameEntity(frame.data(), 4, &object);
  callNative("CCastObject", "int nGetEvolutionCount()", frame);
  EXPECT_EQ(frameInt(frame.data(), 0), 3);
  object.m_oModel.setModelPtr(nullptr);

  // Of 70 variants only the first 64 become levels, v0 to v63.
  CCastObject crowded;
  crowded.modelInstance = "prop";
  crowded.charInfoFilename = "many";
  crowded.m_szVariantName = "v0";
  setUp(crowded);
  EXPECT_EQ(crowded.m_nEvolutionCount, 64) << "the first 64 of 70";
  EXPECT_STREQ(crowded.m_aszEvolutionNames[63], "v63");
  crowded.m_oModel.setModelPtr(nullptr);
}

// One frame with every driven actor set: the shell, the object's own shell
// flag, the attached actor, the mouse-over actor, then lights and emitters.
TEST_F(CastObjects, ProcessRunsItsStepsInOrder) {
  CLogged<CTestProp> shell("shell"), attached("attached"), mouseOver("mouse-over");
  CLogged<CVolLite> light("light");
  CLogged<CEmitter> emitter("emitter");
  for (CActor* a : std::initializer_list<CActor*>{&shell, &attached, &mouseOver, &light, &emitter})
    game->addActorToList(a);
  // The mouse-over actor starts disabled so the step that enables it shows in the log as
  // "mouse-over on".
  game->enableActor(&mouseOver, false);
  setUp(object);
  object.setShellActor(&shell);
  object.m_poAttachActor = &attached;
  object.m_poMouseOverActor = &mouseOver;
  // The light takes slot 2 with a known tag; the emitter takes slot 0 with an empty tag, which is
  // not found, so the emitter sits on the object.
  object.vSetMyVollite(2, &light, "hand");
  object.vSetMyEmitter(0, &emitter, "");
  // With the object's own shell flag set, a frame marks the shell actor as a shell owned by the
  // object and zeroes the object's click box and collision, as checked below.
  object.m_bIsShell = 1;
  // A hover of 0.5 seconds runs out within the 1-second frame, leaving the -20 marker.
  object.m_fHoverTimer = 0.5f;
  object.vOnCursorHoverOn();
  gSequence.clear();
  gRedLines.clear();
  object.process(1.0f);
  EXPECT_EQ(gSequence, (std::vector<std::string>{"shell", "attached", "mouse-over on", "light", "emitter"}));
  EXPECT_EQ(object.m_fHoverTimer, -20.0f) << "the scripted hover ran out";
  EXPECT_EQ(shell.m_bIsShell, 1);
  EXPECT_EQ(shell.getShellOwner(), &object);
  EXPECT_EQ(object.boxmax_xyz, CVector(0, 0, 0)) << "a shell's click box is zeroed";
  EXPECT_FALSE(object.flags & CActorBase::eFlag_Collision);
  EXPECT_EQ(mouseOver.getMouseOverOwner(), &object);
  // The emitter slot's empty tag is reported as a red line, which is why the name between "E" and
  // "not" is blank.
  EXPECT_TRUE(redLineContains("CCastObject::process() tag and bone E  not found in actor Vase"));
  EXPECT_EQ(emitter.pos, object.pos);
  // Under cinematic control nothing is posed or advanced.
  const float frame = object.m_oModel.channel(0).frame;
  object.flags |= CActorBase::eFlag_CinematControl;
  object.process(0.1f);
  EXPECT_EQ(object.m_oModel.channel(0).frame, frame);
  object.flags &= ~uint32_t(CActorBase::eFlag_CinematControl);
  object.process(0.1f);
  EXPECT_NE(object.m_oModel.channel(0).frame, frame);
  object.setShellActor(nullptr);
  // Every link to the local actors is cleared before they are detached and destroyed.
  object.m_poAttachActor = object.m_poMouseOverActor = nullptr;
  for (CActor* a : std::initializer_list<CActor*>{&shell, &attached, &mouseOver, &light, &emitter}) a->detachFromList();
  object.m_oModel.setModelPtr(nullptr);
}

TEST_F(CastObjects, ScaleStepScalesTheRootEachFrameAndTheBoxOnce) {
  setUp(object);
  object.process(0.0f);
  const CBoundingBox3D before = object.localBox;
  // A scale of 2 sets the root bone's pose scale to (2,2,2) and records 2 as the box scale, while
  // the applied scale stays 1.
  object.m_fScale = 2.0f;
  object.process(0.0f);
  const int root = object.m_oModel.nBone_GetIndex("d_root");
  EXPECT_EQ(object.m_oModel.getOneBonePose(root).scale, CVector(2, 2, 2));
  EXPECT_EQ(object.m_fBoxScale, 2.0f);
  EXPECT_EQ(object.m_fAppliedScale, 1.0f);
  // The box comes from the model again each frame, then widens by s / 1.
  EXPECT_NEAR(object.localBox.max.x, before.max.x * 2.0f, 1e-4f);
  // The next frame poses the root at 2 again, but the box is rebuilt from the model and not
  // widened, since the box scale already equals the scale.
  object.process(0.0f);
  EXPECT_EQ(object.m_oModel.getOneBonePose(root).scale, CVector(2, 2, 2)) << "posing rebuilt it: scaled again";
  EXPECT_NEAR(object.localBox.max.x, before.max.x, 1e-4f) << "the box widens only in the frame the scale changed";
  object.m_fScale = 1.0f;
  // Setting the scale back to 1 returns the root's pose scale to (1,1,1).
  object.process(0.0f);
  EXPECT_EQ(object.m_oModel.getOneBonePose(root).scale, CVector(1, 1, 1));
  object.m_oModel.setModelPtr(nullptr);
}

// Opaque first pass; with shadows it is kept for shadows and the translucent
// pass is chained to it.
TEST_F(CastObjects, DrawingAddsOneOrTwoChainedEntries) {
  setUp(object);
  // bRenderAlways is set so the entries are added in this test.
  object.bRenderAlways = true;
  for (bool shadows : {false, true}) {
    SCOPED_TRACE(shadows);
    auto list = std::make_unique<CDisplayList>();
    list->reset();
    object.castShadows = shadows;
    ASSERT_TRUE(object.addToDisplayList(*list));
    ASSERT_EQ(list->nodeCount, shadows ? 2 : 1);
    const CDisplayListNode& first = list->nodes[0];
    // Flag 0x800 is set on the first entry only with shadows and 0x2 only without; 0x1 is always
    // set on it and never on the chained translucent entry.
    EXPECT_EQ((first.flags & 0x800u) != 0, shadows);
    EXPECT_EQ((first.flags & 0x2u) != 0, !shadows);
    EXPECT_TRUE(first.flags & 0x1u);
    if (shadows) {
      EXPECT_EQ(first.chainedNode, &list->nodes[1]);
      EXPECT_FALSE(list->nodes[1].flags & 0x1u);
    } else {
      EXPECT_EQ(first.chainedNode, nullptr);
    }
    // The instance depth is back to 0 once the object has added its entries, and the frame it was
    // drawn in is stamped.
    EXPECT_EQ(list->instanceDepth, 0);
    EXPECT_EQ(object.lastVisibleFrame, int32_t(gFrameNumber));
  }
  // Hidden: nothing drawn, but with the hide-me switch the screen box still follows.
  const TestProjection projection;
  object.pos = CVector(0, 0, 5);   // in front of the camera
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  // At zero visibility nothing is drawn and the empty screen box is left as it was.
  object.m_fVisibility = 0.0f;
  object.m_oScreenBox.setEmpty();
  EXPECT_FALSE(object.addToDisplayList(*list));
  EXPECT_EQ(object.oGetScreenSpaceBoundingBox().min.x, 1e37f);
  // With the hide-me switch a hidden object still builds its screen box; the click box's negative
  // max y of -5 is raised to 0 first.
  object.m_mouseOverAttachedActorHideMe = true;
  object.boxmax_xyz = CVector(0, -5, 2);
  EXPECT_FALSE(object.addToDisplayList(*list));
  EXPECT_EQ(list->nodeCount, 0);
  EXPECT_EQ(object.boxmax_xyz, CVector(0, 0, 2)) << "the click box repaired";
  EXPECT_LT(object.oGetScreenSpaceBoundingBox().min.x, 9999.0f);
  object.m_oModel.setModelPtr(nullptr);
}

// vPlayerHover: -10, then 2 seconds of the shell's swap, -20, idle; no cursor.
TEST_F(CastObjects, ScriptedHoverDrivesTheShellsSwap) {
  // The shell is a simple object whose swap is on, with material index 0 and two names, so its
  // swap state can be watched.
  CCastObjectSimple shell;
  shell.mouseOverEnableMaterialSwap = true;
  shell.m_nSwapMaterialIndex = 0;
  std::snprintf(shell.m_szSwapName1, sizeof shell.m_szSwapName1, "plain");
  std::snprintf(shell.m_szSwapName2, sizeof shell.m_szSwapName2, "lit");
  object.setShellActor(&shell);
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  std::vector<uint8_t> frame(16, 0);
  setFrameEntity(frame.data(), 0, &object);
  // Trace: the native marks -10; the first draw starts 2 seconds and swaps the shell to state 2;
  // 1.5 and then 0.5 seconds run it out to -20; the next draw sets 0 and swaps back to 1.
  callNative("CCastObject", "void vPlayerHover()", frame);
  EXPECT_EQ(object.m_fHoverTimer, -10.0f);
  object.addToDisplayList(*list);
  EXPECT_EQ(object.m_fHoverTimer, 2.0f);
  EXPECT_EQ(shell.m_nSwapState, 2);
  object.process(1.5f);
  object.addToDisplayList(*list);
  EXPECT_EQ(shell.m_nSwapState, 2);
  object.process(0.5f);
  EXPECT_EQ(object.m_fHoverTimer, -20.0f);
  object.addToDisplayList(*list);
  EXPECT_EQ(object.m_fHoverTimer, 0.0f);
  EXPECT_EQ(shell.m_nSwapState, 1);
  // The cursor: on while hovered, off after.
  object.vOnCursorHoverOn();
  object.addToDisplayList(*list);
  EXPECT_EQ(shell.m_nSwapState, 2);
  EXPECT_TRUE(object.m_bShellSwapOn);
  object.vOnCursorHoverOff();
  object.addToDisplayList(*list);
  EXPECT_EQ(shell.m_nSwapState, 1);
  EXPECT_FALSE(object.m_bShellSwapOn);
  object.setShellActor(nullptr);
}

TEST_F(CastObjects, MouseOverEffectOutlivesHoverByItsKillTime) {
  for (float killTime : {0.0f, 3.0f}) {
    SCOPED_TRACE(killTime);
    CCastObject o;
    o.mouseOverFxName = "glint";
    o.mouseOverKillTime = killTime;
    // The effect is named and marked ready by hand, so no set-up is needed.
    o.m_oMouseOverFx.setEffectName(o.mouseOverFxName);
    o.m_bMouseOverFxReady = true;
    auto list = std::make_unique<CDisplayList>();
    list->reset();
    o.vOnCursorHoverOn();
    o.addToDisplayList(*list);
    ASSERT_TRUE(o.m_oMouseOverFx.bIsActive());
    // With kill time 3 the effect is still active 2 seconds after the hover ends and stopped at
    // 3.5; with kill time 0 it is still active at 3.5.
    o.vOnCursorHoverOff();
    o.process(2.0f);
    o.addToDisplayList(*list);
    EXPECT_TRUE(o.m_oMouseOverFx.bIsActive());
    o.process(1.5f);
    o.addToDisplayList(*list);
    EXPECT_EQ(o.m_oMouseOverFx.bIsActive(), killTime == 0.0f);
  }
}

// Interactive type x ready item, both classes.
TEST_F(CastObjects, ClickTable) {
  // Both click events count calls, so the table can check when the event is raised.
  object.onClickEvent.setNativeFunction(countCall);
  simple.onClickEvent.setNativeFunction(countCall);
  object.m_bClickEventReady = simple.m_bClickEventReady = true;
  struct Case {
    bool simpleClass;
    EInteractiveType type;
    int readyItem;
    const char* sound;   // null: none
    bool event;
  } cases[] = {
      {false, eInteractiveType_Standard, 0, nullptr, true},
      {false, eInteractiveType_Hand, 0, "Play_Accept", true},
      {false, eInteractiveType_Eye, 12, "Play_Accept", true},
      {false, eInteractiveType_Hand, 12, "Play_Accept", true},
      {true, eInteractiveType_Standard, 0, nullptr, true},
      {true, eInteractiveType_Hand, 12, "Play_InvalidOperation", false},
      {true, eInteractiveType_Feet, 12, "Play_InvalidOperation", false},
      {true, eInteractiveType_Mouth, 12, "Play_Accept", true},
      {true, eInteractiveType_Feet, 0, "Play_Accept", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(&c - cases));
    CActor& target = c.simpleClass ? static_cast<CActor&>(simple) : object;
    target.m_eInteractiveType = c.type;
    // The hero's ready item is what the click is judged against.
    hero.vSetCurrentReadyItem(c.readyItem);
    gCalls = 0;
    hostAudioTakePostedEvents();
    target.vOnCursorClick();
    const std::vector<AkUniqueID> events = hostAudioTakePostedEvents();
    EXPECT_EQ(events.size(), c.sound ? 1u : 0u);
    if (c.sound && !events.empty()) {
      EXPECT_EQ(events[0], AK::SoundEngine::GetIDFromString(c.sound));
    }
    EXPECT_EQ(gCalls, c.event ? 1 : 0);
    if (c.event) {
      // The event is raised with the clicked object's script reference as its first argument.
      EXPECT_EQ(gCallArgument, target.scriptReference());
    }
  }
  // A walk-to object sends the hero walking and, with the auto pick-up, is
  // locked against further clicks whether or not a path was found.
  object.m_eInteractiveType = eInteractiveType_Standard;
  hero.vSetCurrentReadyItem(0);
  // With auto-navigate and auto pick-up, a click that finds no path is reported as a red line yet
  // still marks the click in progress.
  object.onClickAutoNavigate = object.onArrivalAutoPickup = true;
  gRedLines.clear();
  object.vOnCursorClick();
  EXPECT_TRUE(redLineContains("CCastMemberBase::bNavigateTo() unable to navigate to actor Vase"));
  EXPECT_EQ(object.m_bClickInProgress, 1);
  object.m_bClickInProgress = 0;
  // The hero itself, or no hero: nothing.
  gHeroList[0] = &object;
  gCalls = 0;
  object.vOnCursorClick();
  gHeroList[0] = nullptr;
  simple.vOnCursorClick();
  EXPECT_EQ(gCalls, 0);
}

TEST_F(CastObjects, ShineTokensAwardOnceAndLeave) {
  struct Case {
    int id;
    bool effect;
    int flag;   // -1: none saved
  } cases[] = {{150, false, 50}, {100, true, 0}, {249, false, 149}, {300, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CCastObjectSimple token;
    game->addActorToList(&token);
    token.m_nShineTokenID = c.id;
    // Auto-navigate is on, yet the token is collected where it stands without a walk being tried.
    token.onClickAutoNavigate = true;
    if (c.effect) {
      token.pickupFxName = "glint";
      token.m_oPickupFx.setEffectName(token.pickupFxName);
      token.m_bPickupFxReady = token.pickupEnable = true;
    }
    *gPersistentData = saved;
    // The count starts at 7 so the award shows as 8; the progress counter becomes 1 only when a
    // flag is saved.
    gPersistentData->m_nShineTokenCount = 7;
    gSessionData->m_nProgressWrite = 0;
    gTutorialSystem.m_eCurrentState = eTutorialState_None;
    hero.m_poTargetActor = nullptr;
    gRedLines.clear();
    token.vOnCursorClick();
    EXPECT_FALSE(redLineContains("bNavigateTo")) << "collected without walking";
    EXPECT_EQ(gPersistentData->m_nShineTokenCount, 8);
    if (c.flag >= 0) {
      EXPECT_EQ(gPersistentData->m_bShineTokenClicked[c.flag], 1);
      EXPECT_EQ(gSessionData->m_nProgressWrite, 1);
    }
    int clicked = 0;
    for (uint8_t f : gPersistentData->m_bShineTokenClicked) clicked += f;
    EXPECT_EQ(clicked, c.flag >= 0 ? 1 : 0);
    EXPECT_EQ(token.m_fVisibility, 0.0f);
    // With a pick-up effect the token starts the shine-token tutorial step and stays enabled while
    // the effect runs; without one it switches off at once.
    EXPECT_EQ(gTutorialSystem.eGetCurrentState(), c.effect ? eTutorialState_ShineToken : eTutorialState_None);
    EXPECT_EQ(token.isEnabled(), c.effect) << "without an effect it leaves at once";
    // A second click awards nothing.
    token.vOnCursorClick();
    EXPECT_EQ(gPersistentData->m_nShineTokenCount, 8) << "a token awards once";
    if (c.effect) {
      EXPECT_TRUE(token.m_bShineTokenTaken);
      // Once the effect runs past its kill time, the next frame switches the token off and clears
      // its taken flag.
      token.process(2.0f);   // the effect runs past its kill time
      token.process(0.0f);
      EXPECT_FALSE(token.isEnabled());
      EXPECT_FALSE(token.m_bShineTokenTaken);
    }
    token.detachFromList();
  }
  // The tutorial step only when not yet complete and no other step runs.
  CCastObjectSimple token;
  token.m_nShineTokenID = 120;
  token.pickupFxName = "glint";
  token.m_oPickupFx.setEffectName(token.pickupFxName);
  token.m_bPickupFxReady = token.pickupEnable = true;
  gTutorialSystem.m_eCurrentState = eTutorialState_None;
  // With that tutorial step already complete, collecting a token starts no step.
  gPersistentData->vSetTutorialComplete(eTutorialState_ShineToken, true);
  token.vOnCursorClick();
  EXPECT_EQ(gTutorialSystem.eGetCurrentState(), eTutorialState_None);
}

TEST_F(CastObjects, PickupGivesOnceFadesAndHidesOnlyWithAnEffect) {
  const struct {
    CActor* receiver;
    int item;
    const char* line;
  } failures[] = {
      {&prop, 5, "CCastMemberBase::bPickMeup() unable to give to actor type Crate"},
      {nullptr, 5, "CCastMemberBase::bPickMeup() unable to give to actor type NULL"},
      {&hero, 0, "CCastMemberBase::bPickMeup() cannot give type eInventoryNothing to Player"},
      {&hero, 159, "CCastMemberBase::bPickMeup() unable to give to castmember Player"},
  };
  for (const auto& f : failures) {
    CCastObjectSimple o;
    o.m_eInventoryItemType = f.item;
    gRedLines.clear();
    EXPECT_FALSE(o.bPickMeUpToActor(f.receiver)) << f.line;
    EXPECT_TRUE(redLineContains(f.line)) << f.line;
    // After a failure a later call returns true without giving anything, so the hero's inventory
    // stays empty.
    EXPECT_TRUE(o.bPickMeUpToActor(&hero)) << "a later call only returns true";
    EXPECT_EQ(hero.nGetNumItemsInInventory(), 0);
  }
  for (bool cached : {false, true})
    for (bool enabled : {false, true}) {
      SCOPED_TRACE(std::to_string(cached) + std::to_string(enabled));
      CCastObject o;
      o.m_eInventoryItemType = 7;
      o.m_bPickupFxReady = cached;
      o.pickupEnable = enabled;
      EXPECT_TRUE(o.bPickMeUpToActor(&hero));
      // Visibility drops to 0 only when the pick-up effect is both cached and enabled; the fade
      // time is set to 0.1 either way.
      EXPECT_EQ(o.m_fVisibility, cached && enabled ? 0.0f : 1.0f);
      EXPECT_EQ(o.m_fPickupFadeTime, 0.1f);
    }
  // Each of the four calls gave one item 7, so the hero holds 4.
  EXPECT_EQ(hero.queryItemInInventory(7), 4);

  // The walk's arrival: the event with the walker, then the pick-up; the
  // object switches off onArrivalKillTime after 0.1.
  object.m_eInventoryItemType = 42;
  object.onArrivalAutoPickup = true;
  object.onArrivalKillTime = 0.5f;
  object.onArrivalEvent.setNativeFunction(countCall);
  object.m_bClickInProgress = 1;
  // The arrival goes to the object the hero targeted, raising the arrival event with the hero's
  // script reference and then giving item 42.
  hero.m_poTargetCastObject = &object;
  hero.vSendNavPathArrivalEvent();
  hero.m_poTargetCastObject = nullptr;
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gCallArgument, hero.scriptReference());
  EXPECT_EQ(hero.queryItemInInventory(42), 1);
  // With a kill time of 0.5 the object is still enabled 0.3 seconds on and switched off by 0.45,
  // with the click no longer in progress.
  object.process(0.3f);
  EXPECT_TRUE(object.isEnabled());
  object.process(0.15f);
  EXPECT_FALSE(object.isEnabled());
  EXPECT_EQ(object.m_bClickInProgress, 0);
}

TEST_F(CastObjects, EveryLineSendsItsSubtitleToTheHud) {
  CSubtitleRecorder hud;
  // The HUD container is swapped for the recorder for both lines and restored straight after.
  OmbrelHudContainer* const savedContainer = gOverlay->container;
  gOverlay->container = &hud;
  object.startTalking("HELLO");
  simple.startTalking("NO_SUCH_LINE");   // no sound, but still the subtitle
  gOverlay->container = savedContainer;
  // Both lines send an event of the same type, carrying their tag as title and their own voice;
  // only the line that exists starts the voice.
  EXPECT_EQ(hud.types, (std::vector<int>{56, 56}));
  EXPECT_EQ(hud.titles, (std::vector<std::string>{"HELLO", "NO_SUCH_LINE"}));
  EXPECT_EQ(hud.voices, (std::vector<void*>{&object.m_oVoice, &simple.m_oVoice}));
  EXPECT_EQ(hud.returnCode9, 9);
  EXPECT_TRUE(object.m_oVoice.isActive());
  EXPECT_FALSE(simple.m_oVoice.isActive());
}

TEST_F(CastObjects, TalkingTimesTheLineAndSwingsTheJaw) {
  setUp(object);
  // Under cinematic control the line is started without the pending timer.
  object.flags |= CActorBase::eFlag_CinematControl;
  object.startTalking("HELLO");
  EXPECT_FALSE(object.m_bTalkPending) << "a cinematic times its own lines";
  object.flags &= ~uint32_t(CActorBase::eFlag_CinematControl);
  // A missing line returns 0 but still sets the pending timer, with a talk time of 0.
  EXPECT_EQ(object.startTalking("NO_SUCH_LINE"), 0.0f);
  EXPECT_TRUE(object.m_bTalkPending) << "a missing line still starts the timer";
  EXPECT_EQ(object.m_fTalkTime, 0.0f);

  object.startTalking("HELLO");
  ASSERT_TRUE(object.m_oVoice.isActive());
  const float dt = 1.0f / 64.0f;
  // The length arrives from the sound engine a little later.
  int frames = 0;
  while (object.m_bTalkPending && frames < 8) {
    hostAudioAdvance(kAkFramesPerQuantum);
    object.processPresentationPostPose(dt);
    ++frames;
  }
  ASSERT_FALSE(object.m_bTalkPending);
  ASSERT_GT(object.m_fTalkTime, 0.0f);
  const int jaw = object.m_oModel.nBone_GetIndex("d_jaw");
  ASSERT_GE(jaw, 0);
  EXPECT_EQ(object.m_nJawBone, jaw);
  // 22.5 degrees in radians, the widest the jaw opens.
  const float maximum = 22.5f * 0.0174532924f;
  // 1/16 s per half swing: four frames of 1/64 s open it fully, four close it.
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
  for (float fraction : expected) {
    object.processPresentationPostPose(dt);
    EXPECT_NEAR(object.m_fJawAngle, fraction * maximum, 1e-4f);
  }
  // The line plays out and the jaw closes.
  for (int i = 0; i < 200 && object.m_fTalkTime > 0.0f; ++i) {
    hostAudioAdvance(kAkFramesPerQuantum);
    object.processPresentationPostPose(dt);
  }
  EXPECT_EQ(object.m_fTalkTime, 0.0f);
  EXPECT_EQ(object.m_fJawAngle, 0.0f);
  object.m_oModel.setModelPtr(nullptr);
}

// A lip-sync speed far out of range swings the jaw by a huge angle in one
// frame: it folds back into its reach (or rests shut for an angle that is no
// number) rather than folding for ever or posing the bone with no number. A
// child process: a fold that never ends is the failure.
TEST_F(CastObjects, AJawSwungFarOutOfRangeFoldsBackAtOnce) {
  setUp(object);
  object.startTalking("HELLO");
  // Waits, at most 8 frames, for the line's length so the jaw is swinging.
  for (int i = 0; i < 8 && object.m_bTalkPending; ++i) {
    hostAudioAdvance(kAkFramesPerQuantum);
    object.processPresentationPostPose(1.0f / 64.0f);
  }
  ASSERT_GT(object.m_fTalkTime, 0.0f);
  const float maximum = 22.5f * 0.0174532924f;
  // Each speed runs in a forked child: a huge positive, a huge negative, NaN and infinity.
  for (float speed : {1e30f, -3e28f, 1e9f, NAN, INFINITY}) {
    auto swing = [&] {
      // The alarm ends a child that is still folding after 5 seconds, which counts as a failure
      // rather than a hang.
      alarm(5);
      // The speed is set only in the child, so the parent's global is untouched.
      sGVar_fLipSyncOpenCloseSpeed = speed;
      object.processPresentationPostPose(1.0f / 64.0f);
      const float angle = object.m_fJawAngle;
      const bool inReach = angle >= 0.0f && angle <= maximum;
      // For a NaN speed the angle must be exactly 0; for the others any angle within 0 to the
      // maximum passes.
      const bool shutForNoNumber = !std::isnan(speed) || angle == 0.0f;
      // _Exit ends the child at once with 0 or 3, without running destructors.
      std::_Exit(inReach && shutForNoNumber ? 0 : 3);
    };
    EXPECT_EXIT(swing(), ::testing::ExitedWithCode(0), "") << "speed " << speed;
  }
  object.m_oModel.setModelPtr(nullptr);
}

TEST_F(CastObjects, SignalsAndSoundEventsDrawTheirChance) {
  object.eventToRaiseAtSignal.setNativeFunction(countCall);
  SAnimationEvent signal;
  signal.kind = 0;
  // Signals 1, 2 and 320 are raised; only signal 1 raises the event, with the object's script
  // reference.
  for (int number : {1, 2, 320}) {
    signal.data = number;
    object.animationEventHandler(&signal);
  }
  EXPECT_EQ(gCalls, 1) << "signal 1 only; no \"void EndLoop()\" is loaded";
  EXPECT_EQ(gCallArgument, object.scriptReference());

  SSoundEventRecord record;
  ASSERT_TRUE(record.sound.find("Play_Accept"));
  SAnimationEvent sound;
  sound.kind = 1;
  sound.data = reinterpret_cast<intptr_t>(&record);
  // A chance of 0 never plays in 20 tries and a chance of 1 always does.
  for (float chance : {0.0f, 1.0f}) {
    record.probability = chance;
    int played = 0;
    for (int i = 0; i < 20; ++i) {
      object.animationEventHandler(&sound);
      played += int(hostAudioTakePostedEvents().size());
    }
    EXPECT_EQ(played, chance > 0.0f ? 20 : 0) << chance;
  }
  // A tag the model lacks plays at the actor's centre.
  std::snprintf(record.tag, sizeof record.tag, "nowhere");
  object.animationEventHandler(&sound);
  EXPECT_EQ(hostAudioTakePostedEvents().size(), 1u);
}

TEST_F(CastObjects, AttachedLightsAndEmittersFollowTagsBonesOrTheObject) {
  setUp(object);
  object.pos = CVector(3, 0, -2);
  object.orient = CEulerAngles(0, 0.5f, 0);
  object.buildRotation();
  auto light = std::make_unique<CVolLite>();
  CEmitter emitter, boned;
  // A 100-character tag is kept as its first 63 characters.
  const std::string longTag(100, 't');
  object.vSetMyVollite(3, light.get(), longTag.c_str());
  EXPECT_EQ(std::string(object.m_aszVolLiteTags[3]), longTag.substr(0, 63));
  // The same light also fills slot 0 with an unknown tag, so it sits at the object's position and
  // heading and a "V" red line names the tag.
  object.vSetMyVollite(0, light.get(), "nothing");
  object.vSetMyEmitter(1, &emitter, "sync");
  object.vSetMyEmitter(2, &boned, "d_jaw");
  gRedLines.clear();
  object.process(0.0f);
  EXPECT_EQ(light->pos, object.pos);
  EXPECT_EQ(light->orient.heading, 0.5f);
  EXPECT_TRUE(redLineContains("CCastObject::process() tag and bone V nothing not found in actor Vase"));
  CXForm localToWorld;
  localToWorld.setupLocalToParent(object.pos, object.orient);
  // The emitter on "sync" must sit at that tag's (0,2,0) carried through the object's position and
  // heading.
  const CVector tag = CVector(0, 2, 0) * localToWorld;
  EXPECT_NEAR(emitter.pos.y, tag.y, 1e-4f);
  EXPECT_NEAR(emitter.pos.x, tag.x, 1e-4f);
  EXPECT_NEAR(boned.pos.y, 1.5f, 1e-3f) << "the jaw bone sits 1.5 feet up";
  // A light that is destroyed empties its slots.
  light.reset();
  EXPECT_EQ(object.getVollite(0), nullptr);
  EXPECT_EQ(object.getVollite(3), nullptr);
  object.process(0.0f);
  // Null tags clear the name but keep the actor.
  std::vector<uint8_t> frame(16, 0);
  setFrameEntity(frame.data(), 0, &object);
  setFrameEntity(frame.data(), 4, &emitter);
  setFrameInt(frame.data(), 8, 0);
  callNative("CCastObject", "void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", frame);
  EXPECT_EQ(object.getEmitter(1), &emitter);
  EXPECT_STREQ(object.m_aszEmitterTags[1], "");
  callNative("CCastObject", "void vClearMyEmitter2()", frame);
  EXPECT_EQ(object.getEmitter(1), nullptr);

  // The simple object finds no tags: everything sits on it.
  simple.pos = CVector(-4, 1, 0);
  simple.vSetMyEmitter(3, &emitter, "sync");
  simple.modelName = "";
  simple.process(0.0f);
  EXPECT_EQ(emitter.pos, simple.pos);
  object.m_oModel.setModelPtr(nullptr);
}

namespace {

// A song of three measures; measure 2 is a check end with a fail camera.
class CastObjectSong : public CastObjects {
protected:
  void SetUp() override {
    CastObjects::SetUp();
    song.m_bLoaded = true;
    song.m_fBaseAnimSpeed = 60.0f;
    // Each measure keeps camera index -2 and a name; the song test shows the name is resolved
    // without storing the index.
    for (SSongMoveBlock& m : measures) m.nCameraAnimation = -2;
    // Measure 0 names an animation the skeleton lacks; measure 1 names cam_a at 120 beats against
    // the song's base of 60.
    std::snprintf(measures[0].szCameraAnimation, sizeof measures[0].szCameraAnimation, "none_here");
    std::snprintf(measures[1].szCameraAnimation, sizeof measures[1].szCameraAnimation, "cam_a");
    measures[1].fBPM = 120.0f;
    measures[1].fCameraAnimationBlendIn = 0.25f;
    std::snprintf(measures[2].szCameraAnimation, sizeof measures[2].szCameraAnimation, "cam_a");
    // Measure 2 is a check end whose fail camera cam_b runs at a base speed of 30.
    measures[2].bCheckEnd = true;
    measures[2].nFailCameraAnimation = -2;
    std::snprintf(measures[2].szFailCameraAnimation, sizeof measures[2].szFailCameraAnimation, "cam_b");
    measures[2].fFailCameraAnimationBaseAnimSpeed = 30.0f;
    song.m_poMeasures = measures;
    song.m_nNumMeasures = 3;
    // The song is made the global song block and the old one restored in TearDown before the base
    // teardown.
    savedSong = wg_poSongMoveBlock;
    wg_poSongMoveBlock = &song;
  }
  void TearDown() override {
    song.m_poMeasures = nullptr;
    song.m_nNumMeasures = 0;
    wg_poSongMoveBlock = savedSong;
    CastObjects::TearDown();
  }
  CSongMoveBlockActor song;
  SSongMoveBlock measures[3];
  CSongMoveBlockActor* savedSong = nullptr;
};

}  // namespace

TEST_F(CastObjectSong, TheCameraPlaysTheComingMeasureOnTheLastBeat) {
  setUp(object);
  const int camA = object.m_oModel.getSkeletonPtr()->findAnimationByName("cam_a");
  const int camB = object.m_oModel.getSkeletonPtr()->findAnimationByName("cam_b");
  // Control by song starts the first measure camera the skeleton knows; measure 0's is unknown, so
  // cam_a of measure 1, and the object keeps the song's 3 measures.
  object.vControlBySong(true);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), camA) << "the first camera the skeleton knows";
  EXPECT_EQ(object.m_nSongMeasureCount, 3);

  song.currentMeasure = 0;
  song.currentBeat = 3;
  song.m_bBeatCrossed = true;
  // Animation 1 is started first so a camera start by the frame shows.
  object.m_oModel.setAnimation(1, 0.0f, 0.0f, 0);
  object.process(0.0f);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), camA);
  EXPECT_EQ(object.m_fCameraAnimSpeed, 2.0f) << "120 beats over the song's 60";
  // The channel speed is the camera speed times the global slow-motion factor.
  EXPECT_EQ(object.m_oModel.channel(0).speed, 2.0f * sGVar_fSlowMotion);
  EXPECT_EQ(measures[1].nCameraAnimation, -2) << "the resolved index is not stored";

  // Not on the last beat, or no beat crossed: nothing starts.
  object.m_oModel.setAnimation(1, 0.0f, 0.0f, 0);
  song.currentBeat = 2;
  object.process(0.0f);
  song.currentBeat = 3;
  song.m_bBeatCrossed = false;
  object.process(0.0f);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), 1);

  // The fail camera only with the check end while failing.
  song.m_bBeatCrossed = true;
  // From measure 1 the coming measure is 2: failing picks cam_b at speed 2, the song's 60 over the
  // fail speed's 30; otherwise cam_a at speed 1, since measure 2 sets no BPM.
  song.currentMeasure = 1;
  for (bool failing : {false, true}) {
    song.m_bFailing = failing;
    EXPECT_EQ(object.nGetCameraAnimFromSongBlock(), failing ? camB : camA);
    EXPECT_EQ(object.m_fCameraAnimSpeed, failing ? 2.0f : 1.0f);
  }
  song.currentMeasure = 2;
  // From measure 2 there is no coming measure, so -1.
  EXPECT_EQ(object.nGetCameraAnimFromSongBlock(), -1) << "past the last measure";

  // Ending song control clears the flag and the measure count.
  object.vControlBySong(false);
  EXPECT_FALSE(object.m_bControlledBySong);
  EXPECT_EQ(object.m_nSongMeasureCount, 0);
  object.m_oModel.setModelPtr(nullptr);
}

TEST_F(CastObjectSong, ASongWithoutKnownCamerasStartsNothing) {
  // No measure names a camera the skeleton has and there is no check end, so control starts but
  // animation 1 stays, even on a crossed last beat.
  for (SSongMoveBlock& m : measures) std::snprintf(m.szCameraAnimation, sizeof m.szCameraAnimation, "elsewhere");
  measures[2].bCheckEnd = false;
  setUp(object);
  object.vControlBySong(true);
  EXPECT_TRUE(object.m_bControlledBySong);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), 1);
  song.currentMeasure = 0;
  song.currentBeat = 3;
  song.m_bBeatCrossed = true;
  object.process(0.0f);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), 1);
  object.m_oModel.setModelPtr(nullptr);
}

TEST_F(CastObjects, MasterSyncCopiesTheFrameAndSitsOnTheSyncTag) {
  setUp(object);
  auto slave = std::make_unique<CCastObject>();
  slave->modelInstance = "prop";
  setUp(*slave);
  // Sync is refused with no slave, an animation the skeleton lacks, or the master itself.
  EXPECT_FALSE(object.syncWith(nullptr, "walk"));
  EXPECT_FALSE(object.syncWith(slave.get(), "nope"));
  EXPECT_FALSE(object.syncWith(&object, "walk")) << "no object follows itself";
  // The slave's priority becomes the master's plus one, 71, and its own 120 is saved.
  object.processPriority = 70;
  slave->processPriority = 120;
  ASSERT_TRUE(object.syncWith(slave.get(), "walk"));
  EXPECT_EQ(slave->processPriority, 71) << "the slave runs after its master";
  EXPECT_EQ(slave->m_nSavedProcessPriority, 120);
  EXPECT_EQ(slave->getSyncMaster(), &object);
  EXPECT_EQ(object.getSyncSlave(), slave.get());
  EXPECT_FALSE(slave->syncWith(&object, "walk")) << "nor round a circle of two";

  object.pos = CVector(5, 1, 5);
  object.orient = CEulerAngles(0, 1.0f, 0);
  object.buildRotation();
  // The master runs two frames and the slave one, yet the slave's frame matches, so it copies the
  // master's frame rather than advancing on its own.
  object.process(0.1f);
  object.process(0.1f);
  slave->process(0.1f);
  EXPECT_NEAR(slave->m_oModel.channel(0).frame, object.m_oModel.channel(0).frame, 1e-4f);
  // The slave takes the master's heading and sits on its sync tag: master y 1 plus 2 is 3.
  EXPECT_NEAR(slave->pos.y, 3.0f, 1e-4f) << "on the master's sync tag, 2 feet up";
  EXPECT_NEAR(slave->orient.heading, 1.0f, 1e-4f);

  // Ended by the slave: the order stays; by the master: it returns.
  slave->orient = CEulerAngles(0.3f, 1.0f, 0.2f);
  slave->stopSync();
  EXPECT_EQ(slave->processPriority, 71);
  EXPECT_EQ(slave->orient.pitch, 0.0f);
  EXPECT_EQ(slave->orient.bank, 0.0f);
  EXPECT_EQ(object.getSyncSlave(), nullptr);
  // The second sync saves 71 as the slave's priority, so the master's stopSync restores 71,
  // keeping the heading and zeroing pitch.
  ASSERT_TRUE(object.syncWith(slave.get(), "walk"));
  slave->orient = CEulerAngles(0.3f, 1.0f, 0.2f);
  object.stopSync();
  EXPECT_EQ(slave->processPriority, 71) << "the priority saved by the second sync";
  EXPECT_EQ(slave->orient.pitch, 0.0f);
  EXPECT_EQ(slave->orient.heading, 1.0f);
  EXPECT_EQ(slave->getSyncMaster(), nullptr);

  // A master that goes away leaves its slave unlinked and in its own order.
  slave->processPriority = 100;
  {
    CCastObject master;
    master.modelInstance = "prop";
    setUp(master);
    ASSERT_TRUE(master.syncWith(slave.get(), "walk"));
    master.m_oModel.setModelPtr(nullptr);
  }
  EXPECT_EQ(slave->getSyncMaster(), nullptr);
  EXPECT_EQ(slave->processPriority, 100);
  slave->process(0.1f);
  slave->m_oModel.setModelPtr(nullptr);
  object.m_oModel.setModelPtr(nullptr);
}

// The swap's name resolution, as a table of model materials and settings.
TEST(CastObjectSimpleSwap, NamesResolveAgainstTheModelsMaterials) {
  struct Case {
    bool glow;
    const char* first;
    const char* second;
    std::vector<const char*> model;
    int index;
    const char* resolvedFirst;
    const char* resolvedSecond;
  } cases[] = {
      {false, "Metal.mtl", "Shiny", {"wood", "metal"}, 1, "Metal", "Shiny"},
      {false, "Shiny", "metal.mtl", {"wood", "metal"}, 1, "metal", "Shiny"},
      {false, "Shiny", "Dull", {"wood", "metal"}, -1, "Shiny", "Dull"},
      {false, "wood", "x", {"wood", "metal", "WOOD"}, 2, "wood", "x"},
      {true, "", "", {"a", "props\\OBJECTS\\Object_Glow_02", "b"}, 1, "Objects\\object_glow", "Objects\\object_shimmer"},
      {true, "", "", {"plain"}, -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(&c - cases));
    const auto r = CCastObjectSimple::resolveSwapNames(c.glow, c.first, c.second, c.model.data(), int(c.model.size()));
    EXPECT_EQ(r.index, c.index);
    EXPECT_STREQ(r.first, c.resolvedFirst);
    EXPECT_STREQ(r.second, c.resolvedSecond);
  }
}

// The swap steps: ordinary, glow with its start due, glow running.
TEST(CastObjectSimpleSwap, StepsMoveBetweenTheTwoStates) {
  struct Case {
    bool glow, startDue;
    bool activate;
    int from, to;
  } cases[] = {
      {false, false, true, 1, 2}, {false, false, true, 2, 2}, {false, false, false, 2, 1}, {false, false, false, 1, 1},
      {true, true, true, 1, 2},   {true, false, true, 2, 1},  {true, false, true, 1, 1},   {true, false, false, 1, 2},
      {true, true, false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(&c - cases));
    CCastObjectSimple o;
    o.mouseOverEnableMaterialSwap = true;
    o.m_nSwapMaterialIndex = 0;
    std::snprintf(o.m_szSwapName1, sizeof o.m_szSwapName1, "one");
    std::snprintf(o.m_szSwapName2, sizeof o.m_szSwapName2, "two");
    o.m_bGlowSwap = c.glow;
    o.m_bGlowSwapStart = c.startDue;
    o.m_nSwapState = c.from;
    c.activate ? o.vActivateMaterialSwap() : o.vDeactivateMaterialSwap();
    EXPECT_EQ(o.m_nSwapState, c.to);
  }
  // Off, no index, or no name for the state it goes to: no step.
  CCastObjectSimple o;
  o.mouseOverEnableMaterialSwap = true;
  o.m_nSwapMaterialIndex = 0;
  std::snprintf(o.m_szSwapName1, sizeof o.m_szSwapName1, "one");
  o.vActivateMaterialSwap();
  EXPECT_EQ(o.m_nSwapState, 1);
  std::snprintf(o.m_szSwapName2, sizeof o.m_szSwapName2, "two");
  o.m_nSwapMaterialIndex = -1;
  o.vActivateMaterialSwap();
  EXPECT_EQ(o.m_nSwapState, 1);
  o.m_nSwapMaterialIndex = 0;
  o.mouseOverEnableMaterialSwap = false;
  o.vActivateMaterialSwap();
  EXPECT_EQ(o.m_nSwapState, 1);
}

// The glow pair shimmers from the first frame and glows while hovered.
TEST_F(CastObjects, GlowSwapShimmersUntilHovered) {
  simple.mouseOverEnableMaterialSwap = true;
  simple.m_nSwapMaterialIndex = 0;
  std::snprintf(simple.m_szSwapName1, sizeof simple.m_szSwapName1, "Objects\\object_glow");
  std::snprintf(simple.m_szSwapName2, sizeof simple.m_szSwapName2, "Objects\\object_shimmer");
  simple.m_bGlowSwap = simple.m_bGlowSwapStart = true;
  // An empty model name lets the object process with no model.
  simple.modelName = "";
  // The first frame makes the due glow start, state 2, and clears the start flag.
  simple.process(0.0f);
  EXPECT_EQ(simple.m_nSwapState, 2);
  EXPECT_FALSE(simple.m_bGlowSwapStart);
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  // Hovering takes the glow pair to 1 and leaving takes it back to 2.
  simple.vOnCursorHoverOn();
  simple.addToDisplayList(*list);
  EXPECT_EQ(simple.m_nSwapState, 1) << "its own swap: it has no shell";
  simple.vOnCursorHoverOff();
  simple.addToDisplayList(*list);
  EXPECT_EQ(simple.m_nSwapState, 2);
  // With a shell of another class nobody's swap moves.
  simple.setShellActor(&prop);
  simple.vOnCursorHoverOn();
  simple.addToDisplayList(*list);
  EXPECT_EQ(simple.m_nSwapState, 2);
  simple.setShellActor(nullptr);
}

// Set-up on a real drum: the box, the token's walk hint, and a swap named the
// other way round that still replaces the model's own material while hovered.
TEST_F(CastObjects, SimpleSetupResolvesTheSwapOnTheModelAndDrawsIt) {
  // The model cache is started here and killed at the end; the drum's objects live in the inner
  // scope so they are gone before the kill.
  CModelCache::init();
  {
    CCastObjectSimple drum;
    drum.modelName = "drum";
    // A shine-token id sets the object to be ignored by the nav path.
    drum.m_nShineTokenID = 120;
    drum.mouseOverEnableMaterialSwap = true;
    // Only "Metal" is among the drum's materials, so the names trade places: name 1 becomes
    // "Metal", name 2 "shiny", at index 1, and material 1 is the model's own palette entry.
    drum.m_szMaterial1_Stage1 = "shiny.mtl";
    drum.m_szMaterial1_Stage2 = "Metal";
    drum.bRenderAlways = true;
    String error;
    CStrList warnings;
    ASSERT_TRUE(drum.setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_TRUE(drum.m_bNavPathIgnore);
    EXPECT_EQ(drum.localBox.max, CVector(2, 2, 2));
    EXPECT_EQ(drum.m_nSwapMaterialIndex, 1);
    EXPECT_STREQ(drum.m_szSwapName1, "Metal");
    EXPECT_STREQ(drum.m_szSwapName2, "shiny");
    ASSERT_NE(drum.m_poSwapMaterial1, nullptr);
    ASSERT_NE(drum.m_poSwapMaterial2, nullptr);
    EXPECT_EQ(drum.m_poSwapMaterial1, drum.m_oModel.modelPtr->materialPal[1]) << "the shared material";
    EXPECT_FALSE(drum.m_bGlowSwap);
    auto list = std::make_unique<CDisplayList>();
    list->reset();
    // While hovered, slot 1 takes the second material and slot 0 keeps the model's own; after,
    // slot 1 takes the first material.
    drum.vOnCursorHoverOn();
    ASSERT_TRUE(drum.addToDisplayList(*list));
    EXPECT_EQ(drum.m_nSwapState, 2);
    EXPECT_EQ(drum.m_apoMaterials[1], drum.m_poSwapMaterial2);
    EXPECT_EQ(drum.m_apoMaterials[0], drum.m_oModel.modelPtr->materialPal[0]);
    drum.vOnCursorHoverOff();
    drum.addToDisplayList(*list);
    EXPECT_EQ(drum.m_apoMaterials[1], drum.m_poSwapMaterial1);

    // The slot is filled once: a second caching keeps the first material.
    CMaterial* kept = drum.m_poSwapMaterial2;
    // Caching into a slot that is already filled keeps the material already there.
    drum.vCacheMemberMaterial("wood", drum.m_poSwapMaterial2, false, error, warnings);
    EXPECT_EQ(drum.m_poSwapMaterial2, kept);

    // Without a model name the click box is the actor's box.
    CCastObjectSimple bare;
    bare.modelName = "";
    bare.boxmax_xyz = CVector(2, 5, 2);
    ASSERT_TRUE(bare.setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_EQ(bare.localBox.max, CVector(2, 5, 2));
    EXPECT_FALSE(bare.m_bNavPathIgnore);
  }
  CModelCache::kill();   // nothing may be left holding the drum
}

TEST_F(CastObjects, ScriptAnimationsByName) {
  setUp(object);
  // With no script animation started, the percentage is 1.
  EXPECT_EQ(object.getAnimationPct(), 1.0f) << "nothing started by script";
  std::vector<uint8_t> frame(32, 0);
  setFrameEntity(frame.data(), 0, &object);
  // An unknown name leaves no current animation, -1; "walk" sets it to walk's index, and a frame
  // later its name is reported.
  setFrameString(frame.data(), 4, "nope");
  callNative("CCastObject", "void setAnimation(string animationName)", frame);
  EXPECT_EQ(object.m_nCurrentAnimation, -1);
  setFrameString(frame.data(), 4, "walk");
  callNative("CCastObject", "void setAnimation(string animationName)", frame);
  const int walk = object.m_oModel.getSkeletonPtr()->findAnimationByName("walk");
  EXPECT_EQ(object.m_nCurrentAnimation, walk);
  object.process(0.0f);
  EXPECT_STREQ(object.szGetAnimationCurrent(), "walk");
  const float pct = object.getAnimationPct();
  EXPECT_GE(pct, 0.0f);
  EXPECT_LE(pct, 1.0f);
  // Channel -1 puts the animation on channel 0 and starts it at frame 4.
  object.vSetAnimationByNameEx("cam_b", 4.0f, -1, 0.0f, 0.0f);
  EXPECT_EQ(object.m_oModel.nAnimation_GetAnimationIndexCurrent(0), object.m_nCurrentAnimation);
  EXPECT_EQ(object.m_oModel.channel(0).frame, 4.0f);
  // Sets the string slot at offset 4 back to handle 0 before the frame is freed.
  VM::assignStringSlotHandle(frame.data() + 4, 0);
  object.m_oModel.setModelPtr(nullptr);
}
