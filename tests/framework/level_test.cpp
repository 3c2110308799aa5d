#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_capture.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "framework/script_natives.h"
#include "framework/script_program.h"
#include "framework/script_thread.h"
#include "framework/script_vm.h"
#include "framework/cinemat.h"
#include "game_base_test_classes.h"
#include "render/texture.h"
#include "tools/level_writer.h"
#include "tools/velmor_assembler.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"

using VM = VelmorVirtualMachine;

namespace {

class LevelFiles : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    registerGameBaseTestClasses();
    resetFileSystemState();
    CLevelThing::failSetupOf = nullptr;
    CLevelThing::processed.clear();
  }
  void TearDown() override {
    game.unloadLevel();
    gPortalSet->setName[0] = '\0';
    VM::kill();
    resetFileSystemState();
  }
  void level(const std::string& name, const SLevelDesc& desc) { disc.file("world/" + name, writeLevelText(desc)); }
  void text(const std::string& name, const std::string& body) { disc.file("world/" + name, body); }
  std::vector<std::string> actorNames() {
    std::vector<std::string> names;
    for (CActor* a = game.firstActor; a; a = a->nextActor) names.push_back(a->name);
    return names;
  }
  std::vector<std::string> groupMembers(int index) {
    std::vector<std::string> names;
    for (int i = 0; i < game.actorGroups[index]->n(); ++i) names.push_back(game.actorGroups[index]->get(i)->name);
    return names;
  }
  // Assembles a program into "world/<name>.velmor".
  void program(const std::string& name, const std::string& listing) {
    std::string object, error;
    const std::string full = listing + "\n__init:\n RET\n.export C __init \"void __" + name + "_init()\"\n";
    ASSERT_TRUE(velmorAssemble(full, object, error)) << error;
    disc.file("world/" + name + ".velmor", object);
  }

  CGameBase game;
  TempDisc disc;
};

SLevelDesc fixtureLevel() {
  SLevelDesc d;
  d.version = 19;
  d.setFilename = "school";
  d.actorVersions = {{"CLevelThing", 2}, {"CNoSuchClass", 7}};
  d.actors = {{"Door", "CLevelThing", {{"pos", "1, 2, 3"}}},
              {"Hero1", "CCharacter", {}},
              {"Guard", "CLevelThing", {}}};
  d.heroes = {{"hero_0", "Hero1"}, {"hero_4", "Guard"}};
  d.groups = {{"guards", {"Guard", "Door"}}, {"broken", {"Door", "Nobody", "Guard"}}};
  d.sections = {{"first", "Wing"}};
  d.cinemats = {{"Intro", {{"duration", "3"}}}};
  return d;
}

SLevelDesc wingSection() {
  SLevelDesc d;
  d.writeVersion = false;
  d.actors = {{"WingLamp", "CLevelThing", {}}};
  d.groups = {{"wing", {"WingLamp", "Door"}}};
  return d;
}

}  // namespace

// Actors, their properties and sections, heroes, groups (an unknown member
// ends only its group), class versions and cinematics of one level and its
// section file.
// A name read in an actors block renames the actor: later blocks and
// look-ups find it, and the others, under their names.
TEST_F(LevelFiles, ANameReadInTheActorsBlockIsFoundUnderIt) {
  SLevelDesc d;
  d.actors = {{"Door", "CLevelThing", {{"name", "Zed"}}}, {"Guard", "CLevelThing", {{"pos", "1, 2, 3"}}}};
  level("Renamed.lvl", d);
  disc.mount();
  String error;
  ASSERT_TRUE(game.loadLevel("Renamed.lvl", error)) << error;
  ASSERT_NE(game.findActorByName("zed"), nullptr);
  EXPECT_EQ(game.findActorByName("door"), nullptr);
  EXPECT_EQ(game.findActorByName("guard")->pos, CVector(1, 2, 3));
}

TEST_F(LevelFiles, AFixtureLevelWithASectionLoadsWhole) {
  level("L1.lvl", fixtureLevel());
  level("Wing.sec", wingSection());
  disc.mount();
  CLevelThing::fileVersion = 1;
  String error;
  ASSERT_TRUE(game.loadLevel("L1.lvl", error)) << error;

  EXPECT_STREQ(game.levelName, "L1");
  EXPECT_STREQ(game.levelDescription, "L1");
  EXPECT_STREQ(game.setFilename, "school");
  EXPECT_EQ(CLevelThing::fileVersion, 2);
  EXPECT_EQ(actorNames(), (std::vector<std::string>{"Door", "Hero1", "Guard", "WingLamp"}));
  CActor* door = game.findActorByName("door");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->pos, CVector(1, 2, 3));
  EXPECT_EQ(door->levelSection, 0);
  EXPECT_EQ(game.findActorByName("WingLamp")->levelSection, 1);
  EXPECT_EQ(door->m_localRole, 0);
  EXPECT_STREQ(CGameBase::levelSections[0], "Wing");
  EXPECT_EQ(game.currentSection, 1);   // not restored after the section

  EXPECT_EQ(gHeroCount, 1);
  EXPECT_EQ(gHeroList[0], game.findActorByName("Hero1"));

  ASSERT_EQ(game.actorGroups.n(), 3);
  EXPECT_STREQ(game.actorGroups[0]->name, "guards");
  EXPECT_EQ(groupMembers(0), (std::vector<std::string>{"Guard", "Door"}));
  EXPECT_EQ(groupMembers(1), (std::vector<std::string>{"Door"}));
  EXPECT_EQ(game.actorGroups[1]->section, 0);
  EXPECT_EQ(groupMembers(2), (std::vector<std::string>{"WingLamp", "Door"}));
  EXPECT_EQ(game.actorGroups[2]->section, 1);

  ASSERT_EQ(game.cinematCount, 1);
  EXPECT_STREQ(game.cinematList[0]->name, "Intro");
  EXPECT_EQ(game.findCinematByName("intro"), game.cinematList[0]);

  // Enabling by section: the section's own actors only.
  game.enableActorsInLevelSection("wing", false);
  EXPECT_FALSE(game.findActorByName("WingLamp")->isEnabled());
  EXPECT_TRUE(door->isEnabled());
}

// Versions 9 and 19 load; every reader failure gives its text and leaves no level.
TEST_F(LevelFiles, BrokenLevelsFailWithTheirTextsAndLeaveNoLevel) {
  const std::string name32(32, 'n'), name33(33, 'n');
  struct Case {
    const char* label;
    std::string body;
    std::string error;   // "" with ok: loads; "" without ok: fails without a message
    bool ok;
  } cases[] = {
      {"v9", "version = 9\n", "", true},
      {"v19", "version = 19\n", "", true},
      {"v8", "version = 8\n", "This level uses level version 8, which we don't support anymore!.", false},
      {"v20", "version = 20\n", "Invalid level version number: 20, current version is 19.(You probably have an old .exe)",
       false},
      {"property", "version = 19\nfoo = 1\n", "Unrecognized property-tag (foo)", false},
      {"block", "<foo>\n</foo>\n", "Unrecognized block-start tag (foo)", false},
      {"end", "<actor-list>\n</actors>\n", "Unrecognized block-end tag (actors)", false},
      {"class", "<actor-list>\nA = CNoSuchClass\n</actor-list>\n",
       "Can't create actor of (CNoSuchClass) class type. Can't create entity of unknown class type: CNoSuchClass", false},
      {"abstract", "<actor-list>\nA = CActor\n</actor-list>\n",
       "Can't create actor of (CActor) class type. Can't create instance of abstract type CActor", false},
      {"long", "<actor-list>\n" + name33 + " = CLevelThing\n</actor-list>\n",
       "Actor name-length (" + name33 + ") too long expected 32 found 33 characters. ", false},
      {"hero", "<actor-list>\nA = CLevelThing\n</actor-list>\n<list-of-heros>\nboss = A\n</list-of-heros>\n", "", false},
      {"group", "<actor-groups>\n" + name33 + " = x\n</actor-groups>\n",
       "Actor group name length is too long. 32 characters allowed.", false},
      {"actor", "<actors>\n<Nobody>\n</Nobody>\n</actors>\n", "Failed to find actor by name (Nobody)", false},
      {"section", "<section-list>\ns = Missing\n</section-list>\n", "Can't open section\\Missing.sec", false},
      {"unsafe", "<section-list>\ns = ..\\\\Outside\n</section-list>\n", "Can't open section\\..\\Outside.sec", false},
      {"cinemat", "<cinemats>\n<Nope>\n</Nope>\n</cinemats>\n", "Failed to find cinemat by name (Nope)", false},
      {"version", "<actor-version-list>\nCLevelThing = 9\n</actor-version-list>\n",
       "Actor type CLevelThing is saved in level in format version 9, but the latest version this .EXE supports is 2!",
       false},
  };
  for (const Case& c : cases) text(std::string(c.label) + ".lvl", c.body);
  disc.file("Outside.sec", "");   // beside the world folder: never read from level data
  text("ok32.lvl", "<actor-list>\n" + name32 + " = CLevelThing\n</actor-list>\n");
  disc.mount();
  for (const Case& c : cases) {
    String error;
    error = "stale";
    EXPECT_EQ(game.loadLevel((std::string(c.label) + ".lvl").c_str(), error), c.ok) << c.label;
    EXPECT_EQ(std::string(error), c.error) << c.label;
    if (!c.ok) {
      EXPECT_EQ(game.firstActor, nullptr) << c.label;
      EXPECT_STREQ(game.levelName, "") << c.label;
    }
  }
  String error;
  EXPECT_FALSE(game.loadLevel("missing.lvl", error));
  EXPECT_STREQ(error, "Can't open world\\missing.lvl");
  EXPECT_FALSE(game.loadLevel("../L1.lvl", error));   // level names stay inside the world folder
  EXPECT_STREQ(error, "Can't open world\\../L1.lvl");

  // 32 characters load, the name keeping 31.
  ASSERT_TRUE(game.loadLevel("ok32.lvl", error)) << error;
  EXPECT_EQ(std::string(game.firstActor->name), std::string(31, 'n'));
}

// The section table holds four names: a fifth section, or a section that
// names itself, fails the load instead of writing past it.
TEST_F(LevelFiles, AFifthSectionFailsTheLoad) {
  SLevelDesc main;
  main.sections = {{"a", "S1"}, {"b", "S2"}, {"c", "S3"}, {"d", "S4"}};
  level("four.lvl", main);
  main.sections.push_back({"e", "S5"});
  level("five.lvl", main);
  for (const char* s : {"S1", "S2", "S3", "S4", "S5"}) {
    SLevelDesc section;
    section.writeVersion = false;
    section.actors = {{std::string("In") + s, "CLevelThing", {}}};
    level(std::string(s) + ".sec", section);
  }
  text("Loop.sec", "<section-list>\nagain = Loop\n</section-list>\n");
  text("loop.lvl", "<section-list>\nfirst = Loop\n</section-list>\n");
  disc.mount();
  String error;
  ASSERT_TRUE(game.loadLevel("four.lvl", error)) << error;
  EXPECT_EQ(game.findActorByName("InS4")->levelSection, 4);
  EXPECT_STREQ(CGameBase::levelSections[3], "S4");
  EXPECT_FALSE(game.loadLevel("five.lvl", error));
  EXPECT_STREQ(error, "Too many level sections (max is 4): S5");
  EXPECT_EQ(game.firstActor, nullptr);
  EXPECT_FALSE(game.loadLevel("loop.lvl", error));
  EXPECT_STREQ(error, "Too many level sections (max is 4): Loop");
}

// getReady (without the full set-up) loads the global and level programs, the
// level program receiving its actors and groups as globals; the loop start
// runs "void setupLevel()" to its end and starts "void main()"; unloading
// empties everything and restores the kill height.
TEST_F(LevelFiles, ScriptsGetTheLevelAndTheLoopStartRunsItsSetUp) {
  SLevelDesc d = fixtureLevel();
  d.sections.clear();
  d.groups = {{"guards", {"Guard", "Door"}}};
  level("L2.lvl", d);
  program("global", ".data 4\n");
  // setupLevel counts in its data word, idling between the two steps; main idles.
  program("L2", ".data 4\n.export C setup \"void setupLevel()\"\n.export C main \"void main()\"\n"
                "setup:\nADDI [D\"__L2_data\"+0], [D\"__L2_data\"+0], one\nCALL #N\"void idle()\", zero, #-1\n"
                "ADDI [D\"__L2_data\"+0], [D\"__L2_data\"+0], one\nRET\n"
                "main:\nCALL #N\"void idle()\", zero, #-1\nJEQI #@main, zero, zero\n");
  disc.mount();
  VelmorGlobals::initClass();
  String error;
  ASSERT_TRUE(game.loadLevel("L2.lvl", error)) << error;
  std::strcpy(gPortalSet->setName, "school");
  CStrList errors, warnings;
  CLevelThing::failSetupOf = "Guard";
  EXPECT_FALSE(game.getReady(errors, warnings, true));   // the failed actor makes it false
  ASSERT_EQ(errors.count, 1);
  EXPECT_STREQ(errors.get(0), "Actor 'Guard': broken on purpose");
  EXPECT_EQ(game.findActorByName("Door")->setupState, 2);
  EXPECT_FALSE(CEventBase::allowLateBinding);
  CEventBase::allowLateBinding = true;
  ASSERT_EQ(VM::findProgramByName("global"), 1);
  ASSERT_EQ(VM::findProgramByName("L2"), 2);

  VelmorExport* door = VM::findExport("CLevelThing Door");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(uint32_t(door->value), game.findActorByName("Door")->scriptReference());
  VelmorExport* guards = VM::findExport("CActorGroup guards");
  ASSERT_NE(guards, nullptr);
  auto* seen = reinterpret_cast<CActorGroup*>(VM::vmToHost(uint32_t(guards->value), sizeof(CActorGroup)));
  ASSERT_EQ(seen, game.actorGroups[0]);
  const uint32_t guardsWindow = uint32_t(guards->value);
  // A second load of a loaded program does nothing.
  EXPECT_TRUE(game.loadScript("L2", error));

  ASSERT_TRUE(game.gameLoopStart(false, error)) << error;
  EXPECT_TRUE(game.gameLoopRunning);
  int32_t counter = 0;
  std::memcpy(&counter, VM::vmToHost(VM::programList[2]->dataAddress(), 4), 4);
  EXPECT_EQ(counter, 2);
  int running = 0;
  for (int i = 0; i < VelmorVirtualMachine::kMaxThreads; ++i) running += VM::thread(i).pc != -1;
  EXPECT_EQ(running, 1);   // main

  game.killHeight = 5.0f;
  game.unloadLevel();
  EXPECT_EQ(game.firstActor, nullptr);
  EXPECT_EQ(game.actorGroups.n(), 0);
  EXPECT_EQ(game.cinematCount, 0);
  EXPECT_EQ(gHeroCount, 0);
  EXPECT_FLOAT_EQ(game.killHeight, -999.9f);
  EXPECT_STREQ(game.levelName, "");
  EXPECT_EQ(VM::findProgramByName("L2"), -1);
  EXPECT_EQ(VM::vmToHost(guardsWindow, 4), nullptr);   // a kept group reads as nothing
}

// Without "void setupLevel()" the loop start goes straight to main; with
// only one user program there is no main thread.
TEST_F(LevelFiles, WithoutSetUpMainStartsDirectly) {
  SLevelDesc d;
  d.setFilename = "school";
  level("L3.lvl", d);
  std::strcpy(gPortalSet->setName, "school");
  program("global", ".data 4\n");
  program("L3", ".export C main \"void main()\"\nmain:\nCALL #N\"void idle()\", zero, #-1\nJEQI #@main, zero, zero\n");
  disc.mount();
  VelmorGlobals::initClass();
  String error;
  ASSERT_TRUE(game.loadLevel("L3.lvl", error)) << error;
  ASSERT_TRUE(game.loadLevelScript(error)) << error;
  ASSERT_TRUE(game.scriptInitializeLevel(error)) << error;
  int running = 0;
  for (int i = 0; i < VelmorVirtualMachine::kMaxThreads; ++i) running += VM::thread(i).pc != -1;
  EXPECT_EQ(running, 1);
  VM::unloadProgramByName("L3");
  ASSERT_TRUE(game.scriptInitializeLevel(error));
  running = 0;
  for (int i = 0; i < VelmorVirtualMachine::kMaxThreads; ++i) running += VM::thread(i).pc != -1;
  EXPECT_EQ(running, 0);
  EXPECT_FALSE(game.loadScript("absent", error));
  EXPECT_STREQ(error, "Can't open 'absent.velmor'");
}

// The level's program gets the set's named rooms and lights as globals that
// lead to the room and the light themselves; after the set goes they lead to
// nothing.
TEST_F(LevelFiles, LevelProgramReachesTheSetsRoomsAndLights) {
  SWorldDesc world;
  for (const char* name : {"hall", "cellar"}) {
    SRoomDesc room;
    room.name = name;
    room.streamed = false;
    room.bounds.min = CVector(name[0] == 'h' ? 0.0f : 20.0f, 0, 0);
    room.bounds.max = room.bounds.min + CVector(10, 10, 10);
    world.rooms.push_back(room);
  }
  SPortalLightDesc lamp;
  lamp.name = "lamp";
  world.lights = {lamp};
  disc.file("sets/school.bst", writeWorldFile(world));
  SLevelDesc d;
  d.setFilename = "school";
  level("L4.lvl", d);
  program("global", ".data 4\n");
  program("L4", ".data 4\n");
  disc.mount();
  VelmorGlobals::initClass();
  String error;
  CStrList warnings;
  ASSERT_TRUE(gPortalSet->load("school", error, warnings)) << error;
  ASSERT_TRUE(game.loadLevel("L4.lvl", error)) << error;
  ASSERT_TRUE(game.loadLevelScript(error)) << error;
  for (int r = 0; r < 2; ++r) {
    CRoom* room = gPortalSet->getRoom(r);
    const VelmorExport* e = VM::findExport((std::string("CRoom ") + room->name).c_str());
    ASSERT_NE(e, nullptr) << room->name;
    EXPECT_EQ(VM::objectFromReference(uint32_t(e->value)), room);
  }
  const VelmorExport* light = VM::findExport("CPortalLight lamp");
  ASSERT_NE(light, nullptr);
  const uint32_t lampReference = uint32_t(light->value);
  EXPECT_EQ(VM::objectFromReference(lampReference), &gPortalSet->lights[0]);
  gPortalSet->unload();
  EXPECT_EQ(VM::objectFromReference(lampReference), nullptr);
}

// The full set-up (not a reload) on a writer-built set: the set's start-up
// data, the set itself and its scene come before the level program, which
// comes before the actors' set-up (so an enabled actor lands in its room of
// the loaded set) and the cinematics.
TEST_F(LevelFiles, FullGetReadyLoadsTheSetBeforeScriptsActorsAndCinematics) {
  SSceneDesc scene;
  std::string sceneError;
  ASSERT_TRUE(parseSceneText("room hall 0 0 0 20 12 20\nroom yard 20 0 0 40 6 20 outdoor\n", scene, sceneError))
      << sceneError;
  disc.file("sets/school.bst", writeWorldFile(buildSceneWorld(scene)));
  SLevelDesc d = fixtureLevel();
  d.sections.clear();
  d.heroes.clear();
  d.actors = {{"Door", "CLevelThing", {{"pos", "5, 1, 5"}, {"createStatus", "1"}}},
              {"Gate", "CLevelThing", {{"pos", "30, 1, 5"}, {"createStatus", "1"}}}};
  d.groups = {{"gates", {"Gate", "Door"}}};
  level("L4.lvl", d);
  program("global", ".data 4\n");
  program("L4", ".data 4\n");
  disc.mount();
  initTexture(768);   // the start-up's texture table, for the special render textures
  VelmorGlobals::initClass();
  String error;
  ASSERT_TRUE(game.loadLevel("L4.lvl", error)) << error;
  gPortalSet->unload();   // whatever set an earlier level left
  ASSERT_EQ(gPortalSet->getRoomCount(), 0);
  CStrList errors, warnings;
  const bool ready = game.getReady(errors, warnings, false);
  for (int i = 0; i < errors.count; ++i) ADD_FAILURE() << errors.get(i);
  EXPECT_TRUE(ready);
  EXPECT_EQ(gPortalSet->getRoomCount(), 2);
  EXPECT_STREQ(gPortalSet->setName, "school");
  EXPECT_EQ(VM::findProgramByName("L4"), 2);
  CActor* door = game.findActorByName("Door");
  CActor* gate = game.findActorByName("Gate");
  EXPECT_EQ(door->setupState, 2);
  EXPECT_EQ(gate->setupState, 2);   // the last actor too
  EXPECT_GE(door->roomCount, 1);
  EXPECT_EQ(door->rooms[0], 0);
  EXPECT_EQ(gate->rooms[0], 1);
  EXPECT_FALSE(CEventBase::allowLateBinding);
  CEventBase::allowLateBinding = true;
  ASSERT_EQ(game.cinematCount, 1);
  EXPECT_FALSE(game.cinematList[0]->failed);
  EXPECT_NE(VM::findExport("CActorGroup gates"), nullptr);
  game.unloadLevel();
  gPortalSet->unload();
  killTexture();
}

// The world file's heap word sizes the streaming heap before the set loads: a
// word near INT_MAX is refused with the heap's message, not wrapped into a
// small or negative heap.
TEST_F(LevelFiles, AStreamingHeapWordPastTheAllocatorFailsGetReady) {
  SSceneDesc scene;
  std::string sceneError;
  ASSERT_TRUE(parseSceneText("room hall 0 0 0 20 12 20\n", scene, sceneError)) << sceneError;
  SWorldDesc world = buildSceneWorld(scene);
  world.heapSizeOneView = INT_MAX;
  disc.file("sets/school.bst", writeWorldFile(world));
  SLevelDesc d = fixtureLevel();
  d.sections.clear();
  d.heroes.clear();
  d.actors.clear();
  d.groups.clear();
  d.cinemats.clear();
  level("L5.lvl", d);
  disc.mount();
  initTexture(768);
  String error;
  ASSERT_TRUE(game.loadLevel("L5.lvl", error)) << error;
  gPortalSet->unload();
  CStrList errors, warnings;
  EXPECT_FALSE(game.getReady(errors, warnings, false));
  ASSERT_EQ(errors.count, 1);
  EXPECT_STREQ(errors.get(0), "Can't allocate 2097279KB for streaming geometry heap");
  EXPECT_EQ(gPortalSet->getStreamingHeapSize(), 0);
  game.unloadLevel();
  gPortalSet->unload();
  killTexture();
}
