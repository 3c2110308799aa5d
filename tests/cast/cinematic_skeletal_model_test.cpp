// The cinematic skeleton model: class and level text, set-up with the
// character info, evolution and cloth, the frame (attachments, scaling,
// cinematic control), drawing, sync, talking with the jaw, animation events
// and signals, and the script natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/instance_fixture.h"
#include "cast/cinematic_skeletal_model.h"
#include "framework/dialog_database.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "core/memory_stream.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "platform/sound_fixture.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "tools/cib_writer.h"
#include "tools/material_writer.h"
#include "tools/pyb_writer.h"
#include "tools/velmor_assembler.h"
#include "cast/flash_event.h"
#include "ui/overlay.h"

using VM = VelmorVirtualMachine;
using CSM = CCinematicSkeletonModel;

namespace {

// ---- the rig: "csm" has the root "d_root", "spine" and the jaw "d_jaw"; a
// body part, a collision part "c_box" and a translucent head; the tags "hand"
// (on the spine) and "sync" (3 feet along z of the root). Its animations are
// "base", "idle", "walk" and "dance"; the fixture's "hero" has "walk" but no
// "dance".

std::vector<uint8_t> csmAnimation() {
  // 11 frames, 0 to 10. The root track is keyed only at its ends: x follows the frame number and y
  // stays 1, which gives the root a nonzero origin for the scaling test.
  SAniFile f;
  f.frameCount = 11;
  SAniTrack root{"d_root", {0, {}, -1}};
  for (int k : {0, 10}) {
    SAniKey key;
    key.frame = k;
    key.vec[0] = float(k);
    key.vec[1] = 1.0f;
    root.list.keys.push_back(key);
  }
  f.tracks.push_back(root);
  return writeAniFile(f);
}

// The blend classes must be registered before their names and versions can be listed in the file.
std::vector<uint8_t> csmSkeleton() {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  const char* names[] = {"d_root", "spine", "d_jaw"};
  for (int i = 0; i < 3; ++i) {
    SSkbBone b;
    b.name = names[i];
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    // Parents i - 1 chain the bones root, spine, jaw. Every bone's last descendant is 2 because
    // the chain ends at the jaw.
    b.parent = i - 1;
    b.lastDescendant = 2;
    f.bones.push_back(b);
  }
  // Output order sets the indices: base 0, idle 1, walk 2, dance 3. The tests expect idle on
  // set-up, walk as 2 and dance as 3.
  for (const char* name : {"base", "idle", "walk", "dance"})
    f.outputs.push_back(instance_fixture::graph(name, "csm_move.ani", -3));
  return writeSkbFile(f);
}

std::vector<uint8_t> csmModel() {
  SBfmFile f;
  f.skeletonName = "csm.skl";
  SBfmPartDesc body, box, head;
  body.name = "body";
  box.name = "c_box";
  // The parts are body on bone 0, c_box on the spine and head on the jaw. The set-up test expects
  // part 1, the collision part, to be hidden.
  box.bone = 1;
  head.name = "head";
  head.bone = 2;
  for (int i = 0; i < 3; ++i) {
    body.boxMin[i] = box.boxMin[i] = -1;
    body.boxMax[i] = box.boxMax[i] = 1;
    head.boxMin[i] = -0.25f;
    head.boxMax[i] = 0.25f;
  }
  f.parts = {body, box, head};
  f.bones.resize(3);
  // The spine and the jaw each sit one unit up y from their parent.
  f.bones[1].offset[1] = 1.0f;
  f.bones[2].offset[1] = 1.0f;
  f.materials.resize(2);
  f.materials[1].alphaMode = 2;   // the head is drawn in the translucent pass
  SBfmTagDesc hand, sync;
  hand.name = "hand";
  hand.bone = 1;
  // Offsets 12 to 14 are the translation of the tag's 4x4 matrix. The hand sits 0.5 along x from
  // the spine, and the sync tag 3 along z from the root.
  hand.offset[12] = 0.5f;
  sync.name = "sync";
  sync.bone = 0;
  sync.offset[14] = 3.0f;
  f.tags = {hand, sync};
  f.palettes = {{0, 1, 2}};
  SBfmLodDesc lod;
  SBfmPacketDesc headPacket = instance_fixture::packet(2, {2});
  headPacket.materialIndex = 1;
  // Two packets in one LOD: the body with material 0, and the head with material 1, the
  // translucent one.
  lod.packets = {instance_fixture::packet(1, {0}), headPacket};
  f.lods = {lod};
  return writeBfmFile(f);
}

SCibVariant variant(const char* name, int cloth = 0) {
  SCibVariant v;
  v.modelName = "csm";
  v.variantName = name;
  v.cloth = cloth;
  for (const char* part : {"Body", "Box", "Head"}) {
    SCibPart p;
    p.name = part;
    // Each part in the variant carries the same flags and a single part variant named like the
    // part.
    p.flags = 0x2000 | 2;
    p.variants = {SCibPartVariant{}};
    p.variants[0].name = part;
    v.parts.push_back(p);
  }
  return v;
}

std::vector<uint8_t> cib(const char* name, const std::vector<SCibVariant>& variants) {
  SCibFile f;
  f.name = name;
  f.variants = variants;
  return writeCibFile(f);
}

// A cloth of one bone: the spine's tip hangs a foot out along x.
const char* const kJug =
    "version\n17\ncount\n1\nbones\nspine\n1,1,32,0,0,1,0,0,0,0,0.0625,-1,1,-1,1,0.5,0.75,0,0,0.0625,0\n"
    "collide\n0\nlinks\n0\nspare\n0\nscale\n1\n";

// A volumetric light to pin to the model.
class CTestLite : public CVolLite {};

// A game that answers one dialog line.
class CTalkGame : public CGame {
public:
  // Only the tag stored in `line` is found. Any other tag gets null, which startTalking treats as
  // a missing line.
  CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
    return std::strcmp(tag, static_cast<const char*>(line.tag)) == 0 ? &line : nullptr;
  }
  CDialogDatabaseEntry line;
};

// Records the events the HUD is sent.
struct SSeen {
  int type;
  std::string title;
  void* value;
};
std::vector<SSeen> gSeen;
class CRecordingControl : public FlashControlBase {
public:
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
  void vHandleEvent(const FlashEvent& event) override {
    // Keeps the event type, the text in data slot 0 (empty when null) and the pointer in slot 9.
    gSeen.push_back({event.m_eType, event.m_apData[0] ? static_cast<const char*>(event.m_apData[0]) : "",
                     event.m_apData[9]});
  }
};

class CinematicModel : public SoundEngine {
protected:
  void SetUp() override {
    // Every asset the tests load is mounted before any system that reads files is started.
    tree_.add("skeletal/csm.skb", csmSkeleton());
    tree_.add("skeletal/csm.bfm", csmModel());
    tree_.add("animations/csm_move.ani", csmAnimation());
    tree_.add("skeletal/hero.skb", instance_fixture::skeleton(true));
    tree_.add("skeletal/hero.bfm", instance_fixture::model("hero.skl"));
    tree_.add("animations/walk.ani", instance_fixture::rootFile(0));
    // The hero rig's animations: the hero has "walk" but no "dance", and no d_root or d_jaw bone.
    tree_.add("animations/run.ani", instance_fixture::rootFile(100, 0.0f, true));
    tree_.add("animations/jog.ani", instance_fixture::rootFile(300));
    tree_.add("animations/lids.ani", instance_fixture::rootFile(0, 7.0f));
    tree_.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    // The cloth file for model "csm". "bare" has none, which the lost variant relies on.
    tree_.add("skeletal/csm.jug", std::vector<uint8_t>(kJug, kJug + std::strlen(kJug)));
    tree_.add("data/trio.cib", cib("trio", {variant("standard"), variant("Teen"), variant("Adult")}));
    std::vector<SCibVariant> many;
    // Twelve variants, with the first renamed "standard". This is more looks than evolution names
    // kept, for the evolution test.
    for (int i = 0; i < 12; ++i) many.push_back(variant(("Stage" + std::to_string(i)).c_str()));
    many[0].variantName = "standard";
    tree_.add("data/many.cib", cib("many", many));
    tree_.add("data/cloth.cib", cib("cloth", {variant("standard"), variant("Caped", 1)}));
    // "bare" is the same model without a cloth file.
    tree_.add("skeletal/bare.bfm", csmModel());
    std::vector<SCibVariant> lost = {variant("standard"), variant("Lost", 2)};
    for (SCibVariant& v : lost) v.modelName = "bare";
    tree_.add("data/lost.cib", cib("lost", lost));
    // Looks on two models: the last is on "bare".
    std::vector<SCibVariant> mixed = {variant("standard"), variant("Teen"), variant("Outer")};
    mixed[2].modelName = "bare";
    tree_.add("data/mixed.cib", cib("mixed", mixed));
    // GX is put in manual mode and given a 256 KB FIFO before the skeletal system starts.
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    SoundEngine::SetUp();
    VM::init();
    for (auto init : {&CEntity::initClass, &CActorBase::initClass, &CActor::initClass, &CSM::initClass})
      init(&registry);
    game = new CTalkGame;
    // The talk line's sound is looked up in the sound engine, so this has to follow
    // SoundEngine::SetUp.
    ASSERT_TRUE(game->line.sound.find("Play_Line"));
    game->line.tag = "HELLO";
    // The sound and effect tests set gRandomNumber to 99. The seed is saved here and restored in
    // TearDown.
    savedSeed = gRandomNumber.load();
    gSeen.clear();
  }
  void TearDown() override {
    // Models go before the game and the VM they were registered with.
    for (CSM* m : made) delete m;
    made.clear();
    delete game;
    gRandomNumber = savedSeed;
    VM::kill();
    SoundEngine::TearDown();
    CCharacterInfoManager::kill();
    CSkeletalSimFileCache::reset();
    // Reference counts are forced to zero so that removeUnused(0) empties each cache. The next
    // test then loads its assets again.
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
  // A model of the rig (or of `info`'s variants), named, set up.
  CSM* model(const char* name, const char* info = "", const char* variantName = "standard") {
    // Recorded in `made` so TearDown deletes it. snprintf cuts a long name to the field's size.
    CSM* m = new CSM;
    made.push_back(m);
    std::snprintf(m->name, sizeof m->name, "%s", name);
    m->modelInstance = "csm";
    m->charInfoFilename = info;
    m->charInfoVariantName = variantName;
    String error;
    CStrList warnings;
    // EXPECT rather than ASSERT, so the model is returned even when setup fails.
    EXPECT_TRUE(m->setup(error, warnings)) << static_cast<const char*>(error);
    return m;
  }
  // The model's native of `declaration` called with `frame`; the exception text.
  std::string callNative(const char* declaration, std::vector<uint8_t>& frame) {
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CCinematicSkeletonModel", declaration, canonical, sizeof canonical,
                                            &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    // Unlike the gizmo's helper, a missing export also fails the test here.
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "no export";
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }
  SPoseBone bonePose(CSM* m, const char* bone) {
    // The current pose of the named bone, looked up in the model's skeleton.
    return m->m_oModelInstance.getOneBonePose(m->m_oModelInstance.getSkeletonPtr()->findBoneByName(bone));
  }

  std::vector<uint8_t> fifo;
  CEntityClassTypeRegistry registry{8};
  CTalkGame* game = nullptr;
  std::vector<CSM*> made;
  int32_t savedSeed = 0;
};

std::string writeEntityText(CEntity& entity) {
  COutStreamMemory out;
  {
    // The writer goes out of scope before the buffer is read.
    CWriter writer(out);
    String error;
    EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
  }
  // tell() gives the byte count written so far.
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
}

}  // namespace

TEST_F(CinematicModel, ClassPropertiesDefaultsAndLevelText) {
  const CEntityClassType& t = CSM::registryEntry;
  EXPECT_STREQ(t.name, "CCinematicSkeletonModel");
  EXPECT_EQ(t.parent, &CActor::registryEntry);
  EXPECT_EQ(t.latestFileVersion, 2);
  const int inherited = CActor::registryEntry.propertyCount;
  // Exactly four properties of its own, after all the inherited ones and in this order.
  ASSERT_EQ(t.propertyCount, inherited + 4);
  const char* keys[] = {"modelInstance", "charInfoFilename", "useCollision", "eventToRaiseAtSignal"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(t.getPropertyByIndex(inherited + i)->key, keys[i]);

  String error;
  // Created through the registry by class name, then cast by the registry entry's name hash.
  std::unique_ptr<CEntity> made(registry.createByClassName("CCinematicSkeletonModel", error));
  auto* fresh = static_cast<CSM*>(CEntity::cast(made.get(), t.nameHash));
  ASSERT_NE(fresh, nullptr) << static_cast<const char*>(error);
  EXPECT_STREQ(fresh->modelInstance, "props\\pot_plant_vase.dfm");
  EXPECT_STREQ(fresh->charInfoVariantName, "standard");
  EXPECT_EQ(fresh->useCollision, 1);
  // A frame size of 4 fits a handler that takes one object reference, as in the signal test.
  EXPECT_EQ(fresh->eventToRaiseAtSignal.frameSize(), 4);
  EXPECT_EQ(fresh->m_fScale, 1.0f);
  EXPECT_EQ(fresh->m_fVisibility, 1.0f);
  EXPECT_EQ(fresh->m_nScriptAnimation, -1);
  EXPECT_EQ(fresh->m_nSavedProcessPriority, 100);
  // With no scripted animation (index -1) the progress reads as 1.
  EXPECT_EQ(fresh->getAnimationPct(), 1.0f) << "before any scripted animation";

  // The variant key follows everything the actor base writes, and reads back.
  fresh->charInfoVariantName = "Teen";
  const std::string text = writeEntityText(*fresh);
  const size_t at = text.find("charInfoVariantName = Teen");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(at, text.find("modelInstance")) << text;
  CSM back;
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  ASSERT_TRUE(back.readText(reader, error)) << static_cast<const char*>(error);
  EXPECT_STREQ(back.charInfoVariantName, "Teen");
  EXPECT_STREQ(back.modelInstance, "props\\pot_plant_vase.dfm");
}

TEST_F(CinematicModel, SetupWithoutCharacterInfoUsesTheModelFile) {
  // With no character info the model file is used directly: no evolution, no cloth, and the
  // instance poses itself.
  CSM* m = model("Vase");
  ASSERT_NE(m->m_oModelInstance.getSkeletonPtr(), nullptr);
  EXPECT_EQ(m->m_poCharacterInfo, nullptr);
  EXPECT_EQ(m->m_nEvolutionCount, 0);
  EXPECT_EQ(m->m_poClothSim, nullptr);
  EXPECT_EQ(m->getClothFidelity(), 0);
  EXPECT_EQ(m->getDFMInstancePtr(), &m->m_oModelInstance);
  EXPECT_EQ(m->m_oModelInstance.getPoser(), static_cast<IDeformableModelPoser*>(&m->m_oModelInstance));
  EXPECT_EQ(m->m_oModelInstance.m_hActor_This.ptr(), m);
  // Set-up plays animation 1, "idle", from the start on channel 0.
  EXPECT_EQ(m->m_oModelInstance.channel(0).animation, 1) << "animation 1 plays from the start";
  EXPECT_STREQ(m->szGetAnimationCurrent(), "idle");
  EXPECT_TRUE(m->m_oModelInstance.getPartStatus(0));
  EXPECT_FALSE(m->m_oModelInstance.getPartStatus(1)) << "collision parts are hidden";
  EXPECT_TRUE(m->m_oModelInstance.getPartStatus(2));
  EXPECT_EQ(m->localBox.min, m->m_oModelInstance.getGoodBoundingBox().min);
  EXPECT_NE(m->flags & CActorBase::eFlag_Collision, 0u);
  EXPECT_FALSE(m->m_bJawReady);
  EXPECT_EQ(m->m_nJawBone, -1);
  // The reported memory counts more than the object less its embedded instance.
  EXPECT_GT(m->getMemorySizeInBytes(), int(sizeof(CSM)) - int(sizeof(CGameDefModelInstance)));
  // A cinematic's pose gives the box again.
  m->setBoundingBox(CBoundingBox3D{{-40, -40, -40}, {40, 40, 40}});
  m->onCinematApplied(true);
  EXPECT_EQ(m->localBox.max, m->m_oModelInstance.getGoodBoundingBox().max);

  CSM still;
  still.modelInstance = "csm";
  // With useCollision 0, set-up leaves the collision flag off.
  still.useCollision = 0;
  String error;
  CStrList warnings;
  ASSERT_TRUE(still.setup(error, warnings)) << static_cast<const char*>(error);
  EXPECT_EQ(still.flags & CActorBase::eFlag_Collision, 0u);

  CSM missing;
  missing.modelInstance = "csm";
  missing.charInfoFilename = "trio";
  missing.charInfoVariantName = "Elder";
  // An unknown variant fails set-up. The error ends with the variant and the file named.
  EXPECT_FALSE(missing.setup(error, warnings));
  const std::string text(error);
  const std::string tail = "Error finding variant 'Elder' in cit file 'trio'";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(CinematicModel, EvolutionStepsThroughTheVariantsAndTheTenthHasNoName) {
  // trio holds standard, Teen and Adult, so the count is 3 and Teen is level 1.
  CSM* m = model("Kid", "trio", "Teen");
  ASSERT_NE(m->m_poCharacterInfo, nullptr);
  EXPECT_EQ(m->m_nEvolutionCount, 3);
  EXPECT_STREQ(m->m_aszEvolutionNames[0], "standard");
  EXPECT_STREQ(m->m_aszEvolutionNames[2], "Adult");
  EXPECT_EQ(m->m_nEvolutionLevel, 1) << "set-up starts at the configured variant's level";
  EXPECT_STREQ(m->charInfoVariantName, "Teen");
  // From level 1, one step reaches Adult (2). A second step stays on Adult because the count of 3
  // caps the level at 2.
  const std::string steps[] = {"Adult", "Adult"};
  for (const std::string& expected : steps) {
    m->vIncreaseEvolutionLevel();
    EXPECT_STREQ(m->charInfoVariantName, expected.c_str());
    EXPECT_STREQ(static_cast<const char*>(m->m_poVariant->variantName), expected.c_str());
  }
  EXPECT_EQ(m->m_nEvolutionLevel, 2);
  m->vResetEvolutionLevel();
  EXPECT_EQ(m->m_nEvolutionLevel, 0);
  EXPECT_STREQ(m->charInfoVariantName, "standard");

  // many holds twelve variants but names are kept only up to index 9. Level 9 is Stage9.
  CSM* big = model("Big", "many");
  EXPECT_EQ(big->m_nEvolutionCount, 12);
  EXPECT_STREQ(big->m_aszEvolutionNames[9], "Stage9");
  for (int i = 0; i < 9; ++i) big->vIncreaseEvolutionLevel();
  EXPECT_STREQ(big->charInfoVariantName, "Stage9");
  gRedLines.clear();
  // Level 10 is reached but has no name. The variant stays Stage9 and a red line reports an empty
  // name.
  big->vIncreaseEvolutionLevel();
  EXPECT_EQ(big->m_nEvolutionLevel, 10);
  EXPECT_STREQ(big->charInfoVariantName, "Stage9") << "level 10 has no name to apply";
  EXPECT_TRUE(redLineContains("vIncreaseEvolutionLevel:Unable to set evo(10) variant to ")) << gRedLines.size();
  big->vIncreaseEvolutionLevel();
  EXPECT_EQ(big->m_nEvolutionLevel, 11);
  big->vIncreaseEvolutionLevel();
  // The count of 12 stops the level at 11.
  EXPECT_EQ(big->m_nEvolutionLevel, 11) << "the count bounds the level";
  gRedLines.clear();
  // A reset goes back to level 0 and applies "standard" without any red line.
  big->vResetEvolutionLevel();
  EXPECT_STREQ(big->charInfoVariantName, "standard");
  EXPECT_TRUE(gRedLines.empty());

  // Without a character info a step succeeds and changes nothing.
  CSM* plain = model("Plain");
  // Without character info, applyEvolutionLevel returns true and a step leaves the level at 0.
  EXPECT_TRUE(plain->applyEvolutionLevel("test"));
  plain->vIncreaseEvolutionLevel();
  EXPECT_EQ(plain->m_nEvolutionLevel, 0);
}

// The configured variant dresses the model and is the level it starts at,
// whatever look the character info lists last (here one on another model,
// which could not dress this one).
TEST_F(CinematicModel, TheConfiguredVariantDressesTheModelAndStartsTheEvolution) {
  // Both starting looks must dress the model on "csm" and start the evolution at their own level.
  // No evolution error is logged, and the count of 3 still includes the look on "bare".
  for (const auto& [variantName, level] : {std::pair<const char*, int>{"standard", 0}, {"Teen", 1}}) {
    SCOPED_TRACE(variantName);
    gRedLines.clear();
    CSM* m = model("Mixed", "mixed", variantName);
    ASSERT_NE(m->m_poVariant, nullptr);
    EXPECT_STREQ(static_cast<const char*>(m->m_poVariant->variantName), variantName);
    EXPECT_STREQ(m->charInfoVariantName, variantName);
    EXPECT_EQ(m->m_nEvolutionLevel, level);
    EXPECT_EQ(m->m_nEvolutionCount, 3);
    EXPECT_FALSE(redLineContains("Unable to set evo"));
    EXPECT_STREQ(m->m_oModelInstance.modelName, "csm");
  }
}

TEST_F(CinematicModel, ClothComesFromTheJugFileOfTheModel) {
  // The Caped variant's cloth flag (1) loads the jug file of the model "csm": one bone sim at
  // fidelity 1.
  CSM* m = model("Caped", "cloth", "Caped");
  ASSERT_NE(m->m_poClothSim, nullptr);
  EXPECT_EQ(m->m_nClothFidelity, 1);
  EXPECT_EQ(m->m_poClothSim->boneSimCount, 1);
  // The cloth adds to the reported memory compared with a model without it.
  EXPECT_GT(m->getMemorySizeInBytes(), model("Bare")->getMemorySizeInBytes());
  // The cloth follows the body's motion: moving the model wakes and swings it.
  for (int i = 0; i < 40; ++i) m->process(1.0f / 30.0f);
  const CVector still = m->m_poClothSim->boneSims[0].tip;
  const CVector there(5, 0, 0);
  m->setPos(&there, nullptr);
  m->process(1.0f / 30.0f);
  EXPECT_NE(m->m_poClothSim->boneSims[0].tip, still);

  CSM lost;
  lost.modelInstance = "csm";
  lost.charInfoFilename = "lost";
  lost.charInfoVariantName = "Lost";
  String error;
  CStrList warnings;
  // The Lost variant wants cloth on "bare", which has no jug file. Set-up fails and names
  // bare.jug.
  EXPECT_FALSE(lost.setup(error, warnings)) << "the variant's cloth has no file";
  EXPECT_NE(std::string(error).find("bare.jug"), std::string::npos) << static_cast<const char*>(error);
}

TEST_F(CinematicModel, ScalingTheRootBoneAndTheBoxOnlyOnTheFirstFrameOfANewScale) {
  CSM* m = model("Vase");
  // One frame with no scale change gives the box every later step is compared against.
  m->process(0.1f);
  const CBoundingBox3D plain = m->localBox;
  const int root = 0;
  struct Step {
    float scale;
    bool boxDoubled;
  } steps[] = {{2.0f, true}, {2.0f, false}, {1.0f, false}, {2.0f, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scale);
    m->m_fScale = s.scale;
    m->process(0.0f);
    const SPoseBone pose = m->m_oModelInstance.getOneBonePose(root);
    // The root bone's pose takes the scale on every frame, whatever happens to the box.
    EXPECT_EQ(pose.scale, CVector(s.scale, s.scale, s.scale));
    EXPECT_NEAR(m->localBox.max.y, plain.max.y * (s.boxDoubled ? 2.0f : 1.0f), 1e-4f);
  }
  EXPECT_EQ(m->m_fBoxScale, 2.0f);
  // The root's origin is scaled too.
  m->m_fScale = 1.0f;
  m->process(0.0f);
  const CVector origin = m->m_oModelInstance.getOneBonePose(root).position;
  ASSERT_NE(origin.y, 0.0f);
  m->m_fScale = 3.0f;
  m->process(0.0f);
  // The origin's y scales with it: scale 3 gives three times its value at scale 1.
  EXPECT_NEAR(m->m_oModelInstance.getOneBonePose(root).position.y, 3.0f * origin.y, 1e-5f);

  CSM* hero = model("Hero");
  hero->modelInstance = "hero";
  String error;
  CStrList warnings;
  ASSERT_TRUE(hero->setup(error, warnings));
  hero->m_fScale = 2.0f;
  gRedLines.clear();
  hero->process(0.0f);
  // The hero rig has no d_root, so scaling logs the bone and actor names instead.
  EXPECT_TRUE(redLineContains("CCinematicSkeletonModel::process() bone d_root not found in actor Hero for Scaling"));
}

TEST_F(CinematicModel, AttachmentsRideTagsBonesOrTheModelItself) {
  CSM* m = model("Vase");
  m->pos = CVector(10, 0, 0);
  // A heading of a quarter turn, so the placements check rotation as well as offset.
  m->orient = CEulerAngles(0, 1.5707964f, 0);
  m->buildRotation();
  m->process(0.0f);
  CTestLite onTag, onBone, onNothing;
  CEmitter emitter;
  // Slot 0 follows the hand tag. Slot 1 names the bone "SPINE", which still finds "spine". Slot 2
  // has no name, and emitter slot 3 names nothing the model has.
  m->vSetMyVollite(0, &onTag, "hand");
  m->vSetMyVollite(1, &onBone, "SPINE");
  m->vSetMyVollite(2, &onNothing, "");
  m->vSetMyEmitter(3, &emitter, "no_such_bone");
  gRedLines.clear();
  m->process(0.0f);
  CXForm tag;
  ASSERT_TRUE(m->getTagToBodyMatrix("hand", &tag));
  CXForm world;
  world.setupLocalToParent(m->pos, m->orient);
  // The tag's body matrix times the model's world transform gives where the light must be.
  const CVector expected = (tag * world).getTrans();
  EXPECT_NEAR((onTag.pos - expected).length(), 0.0f, 1e-4f);
  const CVector spine = m->m_oModelInstance.getCanonicalToWorldTransform(1, m->pos, m->rotation).getTrans();
  EXPECT_NEAR((onBone.pos - spine).length(), 0.0f, 1e-4f);
  // A bone attachment also takes the model's heading.
  EXPECT_NEAR(onBone.orient.heading, 1.5707964f, 1e-4f);
  EXPECT_EQ(onNothing.pos, m->pos);
  EXPECT_EQ(emitter.pos, m->pos);
  // An unmatched name falls back to the model's position and logs a line. V marks a light and E an
  // emitter.
  EXPECT_TRUE(redLineContains("tag and bone V  not found in actor Vase"));
  EXPECT_TRUE(redLineContains("tag and bone E no_such_bone not found in actor Vase"));

  // Under cinematic control the attachments are still placed, but the
  // model neither advances nor re-poses.
  m->beginCinematControl();
  const float frame = m->m_oModelInstance.channel(0).frame;
  const CVector moved(20, 0, 0);
  m->setPos(&moved, nullptr);
  m->process(0.5f);
  // Half a second passes, yet the animation frame does not move while under cinematic control.
  EXPECT_EQ(m->m_oModelInstance.channel(0).frame, frame);
  // The empty-named light still follows the moved model.
  EXPECT_EQ(onNothing.pos, moved);
  m->endCinematControl();
  m->process(0.5f);
  EXPECT_NE(m->m_oModelInstance.channel(0).frame, frame);

  // A long tag is cut to the slot; a destroyed light leaves the slot empty;
  // clearing empties both the slot and its name.
  const std::string longTag(100, 'x');
  auto* doomed = new CTestLite;
  m->vSetMyVollite(0, doomed, longTag.c_str());
  // The tag buffer keeps 63 characters plus its terminator.
  EXPECT_EQ(std::strlen(m->m_aszVolLiteTags[0]), 63u);
  EXPECT_EQ(m->getVollite(0), doomed);
  delete doomed;
  // The slot holds a handle, so deleting the light makes it read null.
  EXPECT_EQ(m->getVollite(0), nullptr);
  m->process(0.0f);   // nothing to place, nothing touched
  m->vSetMyEmitter(3, nullptr, nullptr);
  EXPECT_EQ(m->getEmitter(3), nullptr);
  // Clearing a slot with null also empties its tag name.
  EXPECT_STREQ(m->m_aszEmitterTags[3], "");
}

TEST_F(CinematicModel, DrawingHidesShadowsAndChainsTheTranslucentPass) {
  CSM* m = model("Vase");
  m->process(0.0f);
  struct Case {
    float visibility;
    bool shadows;
    int nodes;
  } cases[] = {{0.0f, true, 0}, {-1.0f, true, 0}, {1.0f, true, 2}, {1.0f, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.visibility) + (c.shadows ? " shadows" : ""));
    CDisplayList list;
    m->m_fVisibility = c.visibility;
    m->castShadows = c.shadows;
    // The -5 sentinel shows whether drawing stamped the frame number.
    m->lastVisibleFrame = -5;
    EXPECT_EQ(m->addToDisplayList(list), c.nodes > 0);
    ASSERT_EQ(list.nodeCount, c.nodes);
    EXPECT_EQ(m->lastVisibleFrame, c.nodes ? int32_t(gFrameNumber) : -5);
    if (c.nodes == 0) continue;
    const CDisplayListNode& first = list.nodes[0];
    if (c.nodes == 2) {
      EXPECT_NE(first.flags & kNodeKeepForShadows, 0u);
      EXPECT_EQ(first.flags & kNodeTransparent, 0u);
      EXPECT_EQ(first.chainedNode, &list.nodes[1]);
      EXPECT_EQ(list.nodes[1].flags & kNodeOpaque, 0u);
    } else {
      EXPECT_EQ(first.flags & kNodeKeepForShadows, 0u);
      EXPECT_EQ(first.chainedNode, nullptr);
    }
  }
}

TEST_F(CinematicModel, ASlaveShowsItsMastersFrameOnTheSyncTag) {
  CSM* master = model("Master");
  CSM* slave = model("Slave");
  CSM* hero = model("Hero");
  // Re-set on the hero rig, which has "walk" but no "dance".
  hero->modelInstance = "hero";
  {
    String error;
    CStrList warnings;
    ASSERT_TRUE(hero->setup(error, warnings));
  }
  master->pos = CVector(4, 0, 2);
  master->orient = CEulerAngles(0, 0.5f, 0);
  master->buildRotation();
  master->processPriority = 120;

  // An animation only one of them has: refused, nothing changed.
  EXPECT_FALSE(master->syncWith(hero, "dance"));
  EXPECT_FALSE(master->syncWith(nullptr, "walk"));
  EXPECT_EQ(hero->getMaster(), nullptr);
  EXPECT_EQ(master->getSlave(), nullptr);
  EXPECT_EQ(hero->processPriority, 100);

  // The name is matched ignoring case. The slave's priority becomes the master's plus one (120 +
  // 1), and its old 100 is saved.
  ASSERT_TRUE(master->syncWith(slave, "WALK"));
  EXPECT_EQ(master->getSlave(), slave);
  EXPECT_EQ(slave->getMaster(), master);
  EXPECT_EQ(slave->processPriority, 121);
  EXPECT_EQ(slave->m_nSavedProcessPriority, 100);
  EXPECT_STREQ(slave->szGetAnimationCurrent(), "walk");
  for (float dt : {0.1f, 0.25f, 0.05f}) {
    master->process(dt);
    // A different dt for the slave shows that its frame and place come from the master alone.
    slave->process(dt * 3.0f);   // its own clock is not used
    EXPECT_EQ(slave->m_oModelInstance.channel(0).frame, master->m_oModelInstance.channel(0).frame);
    CXForm tag;
    ASSERT_TRUE(master->m_oModelInstance.getTagToBodyMatrix("sync", &tag, nullptr, -1));
    CXForm world;
    world.setupLocalToParent(master->pos, master->orient);
    // The slave stands on the master's sync tag in world space, with the master's heading.
    EXPECT_NEAR((slave->pos - (tag * world).getTrans()).length(), 0.0f, 1e-4f);
    EXPECT_NEAR(slave->orient.heading, 0.5f, 1e-4f);
  }

  // Ended by the slave: its raised priority stays, it stands upright.
  slave->orient = CEulerAngles(0.3f, 0.5f, 0.2f);
  slave->buildRotation();
  slave->stopSync();
  EXPECT_EQ(slave->getMaster(), nullptr);
  EXPECT_EQ(master->getSlave(), nullptr);
  EXPECT_EQ(slave->processPriority, 121);
  EXPECT_EQ(slave->orient.pitch, 0.0f);
  EXPECT_EQ(slave->orient.bank, 0.0f);
  EXPECT_NEAR(slave->orient.heading, 0.5f, 1e-6f);

  // Ended by the master: the slave's priority comes back.
  slave->processPriority = 100;
  ASSERT_TRUE(master->syncWith(slave, "walk"));
  master->stopSync();
  EXPECT_EQ(slave->processPriority, 100);
  EXPECT_EQ(slave->getMaster(), nullptr);

  // A master destroyed while linked: the slave reads it as gone and goes
  // back to its own clock.
  ASSERT_TRUE(master->syncWith(slave, "walk"));
  // Removed from `made` first, so TearDown does not delete it a second time.
  made.erase(made.begin());
  delete master;
  EXPECT_EQ(slave->getMaster(), nullptr);
  slave->process(0.1f);
  // The first process after the master is gone zeroes the handle. The next one advances on the
  // slave's own clock.
  EXPECT_EQ(slave->m_hMaster.index, 0);
  const float frame = slave->m_oModelInstance.channel(0).frame;
  slave->process(0.1f);
  EXPECT_GT(slave->m_oModelInstance.channel(0).frame, frame);
}

TEST_F(CinematicModel, TalkingTellsTheHudAndMovesTheJawOnceTheLengthIsKnown) {
  OmbrelHudContainer container;
  container.vAddControl(new CRecordingControl);
  struct SHudSwap {
    OmbrelHudContainer* saved;
    ~SHudSwap() { gOverlay->container = saved; }
  } restore{gOverlay->container};
  gOverlay->container = &container;
  CSM* m = model("Singer");

  // A missing line still sends its subtitle, and speaks for no time.
  EXPECT_EQ(m->startTalking("NO_SUCH_LINE"), 0.0f);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].type, 56);
  EXPECT_EQ(gSeen[0].title, "NO_SUCH_LINE");
  EXPECT_EQ(gSeen[0].value, &m->m_oTalkSound);
  EXPECT_FALSE(m->m_oTalkSound.isActive());

  const float length = m->startTalking("HELLO");
  EXPECT_EQ(length, m->m_oTalkSound.getLengthInSeconds());
  EXPECT_TRUE(m->m_oTalkSound.isActive());
  EXPECT_TRUE(m->m_bTalkLengthPending);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[1].title, "HELLO");

  // The length arrives once the sound engine reports it; the jaw then
  // opens at 16 x 22.5 degrees a second and folds back at the top.
  m->process(0.0f);
  // The first post-pose pass finds the jaw bone d_jaw, index 2.
  m->processPresentationPostPose(0.0f);
  EXPECT_TRUE(m->m_bJawReady);
  EXPECT_EQ(m->m_nJawBone, 2);
  // The sound engine reports a line's length only after it has started.
  ASSERT_EQ(length, 0.0f);
  EXPECT_EQ(m->m_fTalkTimeLeft, 0.0f);
  EXPECT_TRUE(m->m_bTalkLengthPending);
  // Two audio quanta let the sound engine report the length. The next post-pose pass takes it and
  // clears the pending flag.
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  m->processPresentationPostPose(0.0f);
  ASSERT_GT(m->m_fTalkTimeLeft, 0.0f) << "the line's length became known";
  EXPECT_FALSE(m->m_bTalkLengthPending);
  // 22.5 degrees in radians. At 16 x 22.5 degrees a second, a step of 1/48 s turns 7.5 degrees, a
  // third of the way. Four steps give a third, two thirds, the top, then two thirds on the way
  // back down.
  const float maximum = 22.5f * 0.017453292f;
  const float dt = 1.0f / 48.0f;   // a third of the way up
  const float angles[] = {maximum / 3, 2 * maximum / 3, maximum, 2 * maximum / 3};
  for (float expected : angles) {
    m->process(0.0f);
    const SPoseBone animated = bonePose(m, "d_jaw");
    m->processPresentationPostPose(dt);
    EXPECT_NEAR(m->m_fJawAngle, expected, 1e-4f);
    // The jaw's pose is its animated orientation turned about x by the jaw angle.
    const CQuat want = animated.orientation * quatRotX(m->m_fJawAngle);
    const CQuat got = bonePose(m, "d_jaw").orientation;
    EXPECT_NEAR(got.w, want.w, 1e-5f);
    EXPECT_NEAR(got.x, want.x, 1e-5f);
  }
  EXPECT_EQ(m->m_fJawDirection, -1.0f);
  // A tweak with no room to open in leaves the jaw shut rather than folding for ever.
  const float savedMaximum = sGVar_fLipSyncMaxRotationDegrees;
  // A negative maximum leaves no room to open, so the jaw must rest at 0.
  sGVar_fLipSyncMaxRotationDegrees = -10.0f;
  m->processPresentationPostPose(dt);
  sGVar_fLipSyncMaxRotationDegrees = savedMaximum;
  EXPECT_EQ(m->m_fJawAngle, 0.0f);

  // The voice ends: the jaw goes back to its animated pose.
  m->m_oTalkSound.stop();
  // Once the stopped voice is seen as ended, the talk time, the angle and the direction reset, and
  // the bone is back to its animated pose.
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  m->process(0.0f);
  const SPoseBone animated = bonePose(m, "d_jaw");
  m->processPresentationPostPose(dt);
  EXPECT_EQ(m->m_fTalkTimeLeft, 0.0f);
  EXPECT_EQ(m->m_fJawAngle, 0.0f);
  EXPECT_EQ(m->m_fJawDirection, 1.0f);
  EXPECT_NEAR(bonePose(m, "d_jaw").orientation.x, animated.orientation.x, 1e-6f);

  // Under cinematic control the line plays but sets no talking time.
  m->m_bTalkLengthPending = false;
  m->beginCinematControl();
  m->startTalking("HELLO");
  EXPECT_FALSE(m->m_bTalkLengthPending);
  m->m_oTalkSound.stop();
}

// A lip-sync speed that is no number leaves the jaw shut and its bone's pose
// a number, rather than turning the bone by an angle that is no number.
TEST_F(CinematicModel, AJawSwungByNoNumberRestsShut) {
  CSM* m = model("Singer");
  m->startTalking("HELLO");
  m->process(0.0f);
  m->processPresentationPostPose(0.0f);
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  m->processPresentationPostPose(0.0f);
  ASSERT_GT(m->m_fTalkTimeLeft, 0.0f);
  const float saved = sGVar_fLipSyncOpenCloseSpeed;
  // A NaN speed must leave the angle at 0 and the bone's orientation a number.
  sGVar_fLipSyncOpenCloseSpeed = NAN;
  m->process(0.0f);
  m->processPresentationPostPose(1.0f / 48.0f);
  sGVar_fLipSyncOpenCloseSpeed = saved;
  EXPECT_EQ(m->m_fJawAngle, 0.0f);
  EXPECT_FALSE(std::isnan(bonePose(m, "d_jaw").orientation.w));
  m->m_oTalkSound.stop();
}

TEST_F(CinematicModel, AJawlessModelTalksWithoutMovingAnything) {
  CSM* hero = model("Hero");
  hero->modelInstance = "hero";
  String error;
  CStrList warnings;
  ASSERT_TRUE(hero->setup(error, warnings));
  // The talk time is set by hand. The hero has no d_jaw, so no bone is found and, with no voice
  // playing, the time is cleared.
  hero->m_fTalkTimeLeft = 1.0f;
  hero->processPresentationPostPose(0.1f);
  EXPECT_EQ(hero->m_nJawBone, -1);
  EXPECT_EQ(hero->m_fJawAngle, 0.0f);
  EXPECT_EQ(hero->m_fTalkTimeLeft, 0.0f) << "no voice plays";
}

namespace {

// A script whose handler is declared with the signal's template: it keeps
// the object it is given in "int gSignalled"; "void EndLoop()" counts in
// "int gEnded".
const char* const kSignalScript =
    ".data 16\n.export D 4 \"int gSignalled\"\n.export D 8 \"int gEnded\"\n"
    ".export C onSignal \"void Vase_onSignal(@CCinematicSkeletalModel)\"\nonSignal:\n"
    "MOV [D\"int gSignalled\"+0], fp[-4]\nRET\n"
    ".export C endLoop \"void EndLoop()\"\nendLoop:\nADDI [D\"int gEnded\"+0], [D\"int gEnded\"+0], #1\nRET\n"
    "__init:\n RET\n.export C __init \"void __signals_init()\"\n";

}  // namespace

TEST_F(CinematicModel, SignalsRaiseAHandlerDeclaredWithTheTemplate) {
  std::string object, assembleError;
  // The signal script is assembled and loaded as a program, so its handler and EndLoop exist as
  // exports.
  ASSERT_TRUE(velmorAssemble(kSignalScript, object, assembleError)) << assembleError;
  String error;
  VelmorProgram* program = VM::createProgram("signals", nullptr, error);
  ASSERT_NE(program, nullptr);
  CInStreamMemory in(object.data(), int(object.size()));
  ASSERT_TRUE(program->loadFromStream(in, error)) << static_cast<const char*>(error);

  // The template names the handler as a level binds it.
  char canonical[256];
  int bytes = 0;
  // The template's canonical form takes 4 frame bytes, the single object reference the handler
  // receives.
  ASSERT_TRUE(velmorCanonicalFunctionName(nullptr, "void Vase_onSignal(@CCinematicSkeletalModel csm)", canonical,
                                          sizeof canonical, &bytes));
  EXPECT_EQ(bytes, 4);
  CSM* m = new CSM;
  made.push_back(m);
  std::snprintf(m->name, sizeof m->name, "Vase");
  m->modelInstance = "csm";
  // Bound from the level's text, as a designer's level binds it.
  const std::string text = std::string("eventToRaiseAtSignal = ") + canonical + "\n";
  CInStreamMemory levelText(text.data(), int(text.size()));
  CReader reader(levelText);
  // Bound the way a level binds it, through the text key, before set-up resolves it.
  ASSERT_TRUE(m->readText(reader, error)) << static_cast<const char*>(error);
  EXPECT_STREQ(m->eventToRaiseAtSignal.functionName(), canonical);
  CStrList warnings;
  ASSERT_TRUE(m->setup(error, warnings)) << static_cast<const char*>(error);
  // Set-up turns the bound name into a script event.
  ASSERT_EQ(m->eventToRaiseAtSignal.kind(), eEventKind_Script);

  // Reads a 4-byte int from the program's data segment: gSignalled at 4, gEnded at 8.
  auto word = [&](int offset) {
    int32_t v;
    std::memcpy(&v, VM::data + program->dataOffset + offset, 4);
    return v;
  };
  SAnimationEvent event;
  event.kind = 0;
  // Data values that are not signals the model knows raise nothing, so gSignalled stays 0.
  for (intptr_t value : {0, 2, 319}) {
    event.data = value;
    m->animationEventHandler(&event);
  }
  EXPECT_EQ(word(4), 0);
  event.data = CSM::kSignalRaiseEvent;
  m->animationEventHandler(&event);
  // kSignalRaiseEvent calls the handler with the model as its argument, which it stores.
  EXPECT_EQ(VM::entityFromReference(uint32_t(word(4))), m);

  event.data = CSM::kSignalEndLoop;
  m->animationEventHandler(&event);
  // EndLoop starts on a thread. Running every active thread to completion lets gEnded be checked.
  for (int i = 0; i < VM::kMaxThreads; ++i)
    if (VM::thread(i).isActive()) VM::processThreadSynchronously(i, error);
  EXPECT_EQ(word(8), 1) << "EndLoop ran on a thread of its own";

  // Signal handling is for signal events only.
  event.kind = 3;
  event.data = CSM::kSignalEndLoop;
  m->processAnimationSignal(&event);
  m->animationEventHandler(&event);
  for (int i = 0; i < VM::kMaxThreads; ++i) EXPECT_FALSE(VM::thread(i).isActive());
}

TEST_F(CinematicModel, SoundEventsPlayByTheSharedDrawAtTheirBoneOrTag) {
  CSM* m = model("Vase");
  m->pos = CVector(5, 0, 0);
  m->buildRotation();
  m->process(0.0f);
  hostAudioTakePostedEvents();
  SSoundEventRecord record;
  ASSERT_TRUE(record.sound.find("Play_Accept"));
  SAnimationEvent event;
  event.kind = 1;
  event.data = reinterpret_cast<intptr_t>(&record);
  struct Case {
    float probability;
    int bone;
    const char* tag;
    bool plays;
  } cases[] = {{0.0f, -1, "", false}, {1.0f, -1, "", true}, {1.0f, 2, "", true}, {1.0f, 9, "", false},
               {1.0f, -1, "hand", true}, {1.0f, -1, "nowhere", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bone) + c.tag);
    record.probability = c.probability;
    record.bone = c.bone;
    std::snprintf(record.tag, sizeof record.tag, "%s", c.tag);
    // Each handled event takes exactly one random draw, which moves the seed off 99 whether or not
    // the sound plays.
    gRandomNumber = 99;
    m->animationEventHandler(&event);
    EXPECT_NE(gRandomNumber.load(), 99) << "one draw";
    EXPECT_EQ(hostAudioTakePostedEvents().size(), c.plays ? 1u : 0u);
  }
  // With no sound in the record, the handler makes no draw at all.
  record.sound.release();
  gRandomNumber = 99;
  m->animationEventHandler(&event);
  EXPECT_EQ(gRandomNumber.load(), 99) << "no sound, no draw";
}

// Effects start, attached, only at a bone the skeleton has or at a tag.
TEST_F(CinematicModel, EffectEventsStartAtABoneOrATagByTheSharedDraw) {
  CSM* m = model("Vase");
  m->process(0.0f);
  gPyrelle->init();
  const int savedSerial = gPyrelle->m_nLastSerial;
  const PybBytes bytes = writePyb(SPybEffect{});
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  // The effect package is fed in by hand and cached. Live instances are then reset, so each case
  // counts only what it starts.
  CPyrelle::packageHandler__pyl(0, "spark", in);
  ASSERT_TRUE(gPyrelle->cacheEffectUngracefully("spark"));
  gPyrelle->resetEffectInstances();
  SEffectEventRecord record;
  std::strcpy(record.name, "spark");
  SAnimationEvent event;
  event.kind = 2;
  event.data = reinterpret_cast<intptr_t>(&record);
  struct Case {
    float probability;
    int bone;
    const char* tag;
    int started;
  } cases[] = {{1.0f, -1, "", 0}, {1.0f, -1, "hand", 1}, {1.0f, 2, "", 1}, {1.0f, 99, "", 0}, {0.0f, 2, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bone) + c.tag);
    record.probability = c.probability;
    record.bone = c.bone;
    std::snprintf(record.tag, sizeof record.tag, "%s", c.tag);
    const int before = gPyrelle->getLiveInstanceCount();
    gRandomNumber = 99;
    m->animationEventHandler(&event);
    EXPECT_NE(gRandomNumber.load(), 99) << "one draw";
    EXPECT_EQ(gPyrelle->getLiveInstanceCount() - before, c.started);
  }
  gPyrelle->resetEffectInstances();
  gPyrelle->resetEffectCache();
  // The serial is put back along with the emptied cache and instances.
  gPyrelle->m_nLastSerial = savedSerial;
}

TEST_F(CinematicModel, NativesRefuseANullObjectAndDriveTheModel) {
  const struct {
    const char* declaration;
    // Where the object sits: after a 4-byte return slot for natives that return a value, at 0
    // otherwise. The null loop zeroes the whole frame, so either place reads null.
    int objectOffset;
  } natives[] = {
      {"float velmor_startTalking(string dbEntryTag)", 4},
      {"int nGetEvolutionLevel()", 4},
      {"int nGetEvolutionCount()", 4},
      {"void vIncreaseEvolutionLevel()", 0},
      {"void vResetEvolutionLevel()", 0},
      {"void vSetScale(float fScale)", 0},
      {"float fGetScale()", 4},
      {"void vSetMyVollite1(@CVolLite poVollite, string szTagToAttachTo)", 0},
      {"void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", 0},
      {"void vSetMyVollite3(@CVolLite poVollite, string szTagToAttachTo)", 0},
      {"void vSetMyVollite4(@CVolLite poVollite, string szTagToAttachTo)", 0},
      {"void vClearMyVollite1()", 0},
      {"void vClearMyVollite2()", 0},
      {"void vClearMyVollite3()", 0},
      {"void vClearMyVollite4()", 0},
      {"void vSetMyEmitter1(@CEmitter poEmitter, string szTagToAttachTo)", 0},
      {"void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", 0},
      {"void vSetMyEmitter3(@CEmitter poEmitter, string szTagToAttachTo)", 0},
      {"void vSetMyEmitter4(@CEmitter poEmitter, string szTagToAttachTo)", 0},
      {"void vClearMyEmitter1()", 0},
      {"void vClearMyEmitter2()", 0},
      {"void vClearMyEmitter3()", 0},
      {"void vClearMyEmitter4()", 0},
      {"string szGetAnimationCurrent()", 4},
      {"void setAnimation(string animationName)", 0},
      {"void setAnimationEx(string animationName, float framenumber, int channelNum, float entryTweenOverride, "
       "float exitTweenOverride)",
       0},
      {"float getAnimationPct()", 4},
      {"void vHide()", 0},
      {"void vShow()", 0},
      {"bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)", 4},
      {"void stopSync()", 0},
  };
  // Every exported native is covered: 31 of them.
  ASSERT_EQ(std::size(natives), 31u);
  for (const auto& n : natives) {
    std::vector<uint8_t> frame(32, 0);
    const std::string declaration(n.declaration);
    const size_t open = declaration.find('(');
    // The native's name is the word just before '(', e.g. "velmor_startTalking".
    const std::string name = declaration.substr(declaration.rfind(' ', open) + 1, open - declaration.rfind(' ', open) - 1);
    EXPECT_EQ(callNative(n.declaration, frame), "CCinematicSkeletonModel::" + name + " - called on NULL object");
  }

  CSM* m = model("Vase");
  CSM* other = model("Other");
  CTestLite light;
  std::vector<uint8_t> frame(32, 0);
  setFrameEntity(frame.data(), 0, m);
  setFrameString(frame.data(), 4, "DANCE");
  callNative("void setAnimation(string animationName)", frame);
  // "DANCE" finds dance, animation 3. An unknown name leaves the scripted animation as it was.
  EXPECT_EQ(m->m_nScriptAnimation, 3);
  EXPECT_STREQ(m->szGetAnimationCurrent(), "dance");
  setFrameString(frame.data(), 4, "nothing");
  callNative("void setAnimation(string animationName)", frame);
  EXPECT_EQ(m->m_nScriptAnimation, 3) << "an unknown name does nothing";
  setFrameString(frame.data(), 4, "walk");
  // setAnimationEx frame: name 4, frame 8, channel 12, entry tween 16, exit tween 20. This puts
  // walk (2) on channel 1 at frame 4.
  setFrameFloat(frame.data(), 8, 4.0f);
  setFrameInt(frame.data(), 12, 1);
  setFrameFloat(frame.data(), 16, 0.0f);
  setFrameFloat(frame.data(), 20, 0.0f);
  callNative("void setAnimationEx(string animationName, float framenumber, int channelNum, float entryTweenOverride, "
             "float exitTweenOverride)",
             frame);
  EXPECT_EQ(m->m_oModelInstance.channel(1).animation, 2);
  EXPECT_EQ(m->m_oModelInstance.channel(1).frame, 4.0f);
  EXPECT_STREQ(m->szGetAnimationCurrent(), "dance") << "channel 0 is untouched";
  // The string slot at 4 is released before that offset is reused for the object.
  VM::assignStringSlotHandle(frame.data() + 4, 0);

  // For natives that return, the result goes at 0 and the object at 4.
  setFrameInt(frame.data(), 0, 0);
  setFrameEntity(frame.data(), 4, m);
  callNative("string szGetAnimationCurrent()", frame);
  EXPECT_STREQ(frameString(frame.data(), 0), "dance");
  VM::assignStringSlotHandle(frame.data(), 0);
  callNative("float getAnimationPct()", frame);
  EXPECT_EQ(frameFloat(frame.data(), 0), m->m_oModelInstance.getAnimationPct(3, 0));

  setFrameEntity(frame.data(), 0, m);
  callNative("void vHide()", frame);
  EXPECT_EQ(m->m_fVisibility, 0.0f);
  callNative("void vShow()", frame);
  EXPECT_EQ(m->m_fVisibility, 1.0f);
  setFrameFloat(frame.data(), 4, 1.5f);
  callNative("void vSetScale(float fScale)", frame);
  EXPECT_EQ(m->m_fScale, 1.5f);

  // vSetMyVollite2 fills slot index 1.
  setFrameEntity(frame.data(), 4, &light);
  setFrameString(frame.data(), 8, "hand");
  callNative("void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", frame);
  EXPECT_EQ(m->getVollite(1), &light);
  EXPECT_STREQ(m->m_aszVolLiteTags[1], "hand");
  VM::assignStringSlotHandle(frame.data() + 8, 0);
  callNative("void vClearMyVollite2()", frame);
  EXPECT_EQ(m->getVollite(1), nullptr);
  EXPECT_STREQ(m->m_aszVolLiteTags[1], "");

  // syncWith frame: result 0, self 4, partner 8, animation name 12.
  setFrameInt(frame.data(), 0, 0);
  setFrameEntity(frame.data(), 4, m);
  setFrameEntity(frame.data(), 8, other);
  setFrameString(frame.data(), 12, "idle");
  callNative("bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)", frame);
  EXPECT_TRUE(frameBool(frame.data(), 0));
  EXPECT_EQ(other->getMaster(), m);
  VM::assignStringSlotHandle(frame.data() + 12, 0);
  // stopSync called on the slave also clears the master's link.
  setFrameEntity(frame.data(), 0, other);
  callNative("void stopSync()", frame);
  EXPECT_EQ(m->getSlave(), nullptr);

  setFrameInt(frame.data(), 0, 0);
  setFrameEntity(frame.data(), 4, m);
  callNative("int nGetEvolutionCount()", frame);
  // A model without character info has no evolutions, so the count is 0.
  EXPECT_EQ(frameInt(frame.data(), 0), 0);
  // startTalking frame: result 0, object 4, tag 8.
  setFrameString(frame.data(), 8, "HELLO");
  callNative("float velmor_startTalking(string dbEntryTag)", frame);
  EXPECT_TRUE(m->m_oTalkSound.isActive());
  VM::assignStringSlotHandle(frame.data() + 8, 0);
  m->m_oTalkSound.stop();
}
