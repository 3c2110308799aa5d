/*
 * Tests the actor group, a list of level actors that keeps insertion order, returns an existing
 * member's index instead of adding it twice, refuses null and is fatal when full. It is tested
 * both through its C++ methods and through the script natives exported for it. The fixture puts
 * four named actors into the level. The call helper finds a native by its script declaration and
 * runs it on a byte frame that words builds and word reads back. The native tests place the group
 * record in a loaded program's data, so a test can write any count into it and check how each
 * native handles it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_capture.h"
#include "framework/actor_group.h"
#include "framework/script_export.h"
#include "game_base_test_classes.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

// Each test starts with the group natives registered and four actors named A0 to A3 in the level
// list; TearDown unloads the level before the machine's own teardown.
class ActorGroups : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    registerGameBaseTestClasses();
    CActorGroup::initClass();
    for (int i = 0; i < 4; ++i) {
      actors[i] = new CLevelThing;
      std::snprintf(actors[i]->name, sizeof actors[i]->name, "A%d", i);
      game.addActorToList(actors[i]);
    }
  }
  void TearDown() override {
    game.unloadLevel();
    VmTest::TearDown();
  }
  // Calls the group native of `declaration`; the exception text, "" when none.
  std::string call(const char* declaration, std::vector<uint8_t>& frame) {
    char canonical[512];
    int bytes = 0;
    // The canonical name is the key findExport looks up, and the byte count that comes back with
    // it sets the frame size below.
    EXPECT_TRUE(velmorCanonicalFunctionName("CActorGroup", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "no export";
    // The frame becomes the reported size plus 16 spare bytes, so a native that reads all its
    // argument slots stays inside the vector even when the caller packed fewer words.
    frame.resize(size_t(bytes) + 16);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    // The text is copied out before the exception state is reset and the code set back to 0, so
    // the next call starts with no exception pending.
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }
  CLevelThing* actors[4];
};

// Packs each value as four little-endian bytes, in order; words({g, 7}) gives eight bytes, g's
// lowest byte first, then 07 00 00 00.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> frame;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) frame.push_back(uint8_t(v >> (8 * i)));
  return frame;
}
// memcpy reads four bytes at any byte offset, aligned or not; offset 0 is the slot where natives
// that return a value put their result.
uint32_t word(const std::vector<uint8_t>& frame, int offset) {
  uint32_t v;
  std::memcpy(&v, frame.data() + offset, 4);
  return v;
}

}  // namespace

// Add, remove, sort and the fatal limits of the C++ interface.
TEST_F(ActorGroups, MembersKeepTheirOrderAndTheLimitsAreFatal) {
  CActorGroup group;
  group.setName("crew");
  EXPECT_EQ(group.add(actors[0]), 0);
  EXPECT_EQ(group.add(actors[1]), 1);
  EXPECT_EQ(group.add(actors[0]), 0);   // a member: same index, same count
  EXPECT_EQ(group.add(nullptr), -1);
  EXPECT_EQ(group.n(), 2);
  EXPECT_TRUE(group.removeByPointer(actors[0]));
  EXPECT_EQ(group.get(0), actors[1]);
  EXPECT_FALSE(group.removeByPointer(actors[0]));
  // After the removal only index 0 is valid, so get(1) is fatal and the message gives the group's
  // name and its count.
  EXPECT_EQ(fatalMessageOf([&] { group.get(1); }),
            "CActorGroup::get - invalid index 1 used on actor group 'crew', which contains 1 actors");

  // 3, 1 and 2 feet from the point: nearest first.
  group.removeAll();
  actors[0]->pos.set(3, 0, 0);
  actors[1]->pos.set(1, 0, 0);
  actors[2]->pos.set(0, 0, 2);
  for (int i = 0; i < 3; ++i) group.add(actors[i]);
  group.sortByDistanceToPoint(CVector(0, 0, 0));
  EXPECT_EQ(group.get(0), actors[1]);
  EXPECT_EQ(group.get(1), actors[2]);
  EXPECT_EQ(group.get(2), actors[0]);

  // A deleted member leaves the level's groups.
  game.actorGroups.add() = new CActorGroup;
  game.actorGroups[0]->add(actors[3]);
  deleteActor(actors[3]);
  EXPECT_EQ(game.actorGroups[0]->n(), 0);

  // 256 different actors fit; the 257th is fatal.
  CActorGroup full;
  full.setName("big");
  std::vector<CLevelThing*> many;
  // The loop runs kMaxActors + 1 times, so the last actor is the one the full group must refuse.
  for (int i = 0; i <= CActorGroup::kMaxActors; ++i) {
    many.push_back(new CLevelThing);
    game.addActorToList(many.back());
  }
  for (int i = 0; i < CActorGroup::kMaxActors; ++i) ASSERT_EQ(full.add(many[size_t(i)]), i);
  EXPECT_EQ(fatalMessageOf([&] { full.add(many.back()); }),
            std::string("CActorGroup::add - actor group 'big' is full (256 actors) - can't add actor ") + many.back()->name);
}

// Every native refuses a null group with its own text; on a group built in
// script memory they act as the C++ interface, "get" answering null out of
// range.
TEST_F(ActorGroups, NativesOnAScriptMadeGroup) {
  // thisOffset is where each native reads its group: natives with a result keep offset 0 for it
  // and take the group at 4, and void ones take it at 0. The zeroed frames below therefore pass a
  // null group at either offset.
  const struct { const char* declaration; int thisOffset; const char* name; } natives[] = {
      {"int n()", 4, "n"},
      {"@CActor get(int index)", 4, "velmor_get"},
      {"int find(@CActor actor)", 4, "find"},
      {"int add(@CActor actor)", 4, "add"},
      {"void removeByIndex(int index)", 0, "velmor_removeByIndex"},
      {"bool removeByPointer(@CActor actor)", 4, "removeByPointer"},
      {"void removeAll()", 0, "removeAll"},
      {"void sortByDistanceToPoint(vector point)", 0, "sortByDistanceToPoint"},
  };
  for (const auto& native : natives) {
    std::vector<uint8_t> frame(32, 0);
    EXPECT_EQ(call(native.declaration, frame), std::string("CActorGroup::") + native.name + " - called on NULL object");
  }

  ASSERT_EQ(loadListing("t", ".data 1064\n"), "");
  const uint32_t group = VM::programList[1]->dataAddress();
  // After the fill, a zero count and an empty name can only come from the constructor.
  std::memset(VM::vmToHost(group, sizeof(CActorGroup)), 0xCD, sizeof(CActorGroup));
  std::vector<uint8_t> frame = words({group});
  EXPECT_EQ(call("void constructor()", frame), "");
  auto* record = reinterpret_cast<CActorGroup*>(VM::vmToHost(group, sizeof(CActorGroup)));
  EXPECT_EQ(record->count, 0);
  EXPECT_STREQ(record->name, "");

  // Adding A0, A1 and then A0 again answers 0, 1 and 0: the repeat returns A0's index and the
  // group does not grow.
  for (int i : {0, 1, 0}) {
    frame = words({0, group, actors[i]->scriptReference()});
    EXPECT_EQ(call("int add(@CActor actor)", frame), "");
    EXPECT_EQ(word(frame, 0), uint32_t(i));
  }
  frame = words({0, group});
  call("int n()", frame);
  EXPECT_EQ(word(frame, 0), 2u);
  for (int32_t index : {-1, 2}) {
    // The result slot starts nonzero, so reading 0 shows the native wrote null for indices -1 and
    // 2 on a two-member group.
    frame = words({0xEEEEEEEE, group, uint32_t(index)});
    EXPECT_EQ(call("@CActor get(int index)", frame), "");
    EXPECT_EQ(word(frame, 0), 0u);
  }
  frame = words({0, group, 1});
  call("@CActor get(int index)", frame);
  EXPECT_EQ(word(frame, 0), actors[1]->scriptReference());
  frame = words({0, group, actors[1]->scriptReference()});
  call("int find(@CActor actor)", frame);
  EXPECT_EQ(word(frame, 0), 1u);

  actors[0]->pos.set(5, 0, 0);
  actors[1]->pos.set(1, 0, 0);
  // The frame holds the group, then the point as three zero words, the bit pattern of 0.0f; A1 at
  // 1 foot sorts ahead of A0 at 5.
  frame = words({group, 0, 0, 0});
  call("void sortByDistanceToPoint(vector point)", frame);
  EXPECT_EQ(record->get(0), actors[1]);
  frame = words({group, 7});   // out of range: nothing
  call("void removeByIndex(int index)", frame);
  // Index 0 is A1 after the sort, so A0 is left alone.
  frame = words({group, 0});
  call("void removeByIndex(int index)", frame);
  EXPECT_EQ(record->n(), 1);
  EXPECT_EQ(record->get(0), actors[0]);
  frame = words({0, group, actors[0]->scriptReference()});
  call("bool removeByPointer(@CActor actor)", frame);
  EXPECT_EQ(word(frame, 0), 1u);
  frame = words({group});
  call("void removeAll()", frame);
  call("void destructor()", frame);
  EXPECT_EQ(record->n(), 0);
}

// Scripts own the record and may write any count into it: every native stays
// inside the record, a negative count reading as empty and a count past 256
// as full. The record sits after another so a write before it shows; the
// large count runs in a child process, where reading far past the record
// would stop the child.
TEST_F(ActorGroups, NativesStayInsideTheRecordWhateverCountAScriptWrote) {
  ASSERT_EQ(loadListing("t", ".data 2128\n"), "");
  const uint32_t guard = VM::programList[1]->dataAddress();
  // The group follows the guard record directly, so a write at a negative index would land in the
  // guard's bytes.
  const uint32_t group = guard + uint32_t(sizeof(CActorGroup));
  auto* guardBytes = static_cast<uint8_t*>(VM::vmToHost(guard, sizeof(CActorGroup)));
  std::memset(guardBytes, 0xCD, sizeof(CActorGroup));
  const std::vector<uint8_t> untouched(guardBytes, guardBytes + sizeof(CActorGroup));
  std::vector<uint8_t> frame = words({group});
  call("void constructor()", frame);
  auto* record = reinterpret_cast<CActorGroup*>(VM::vmToHost(group, sizeof(CActorGroup)));
  for (int i : {0, 1}) {
    frame = words({0, group, actors[i]->scriptReference()});
    call("int add(@CActor actor)", frame);
  }

  // With the count at -7 the group reads as empty: n answers 0, get(0) null and find -1, while add
  // stores at index 0 and sets the count to 1.
  record->count = -7;
  frame = words({0xEEEEEEEE, group});
  call("int n()", frame);
  EXPECT_EQ(word(frame, 0), 0u);
  frame = words({0xEEEEEEEE, group, 0});
  call("@CActor get(int index)", frame);
  EXPECT_EQ(word(frame, 0), 0u);
  frame = words({0, group, actors[0]->scriptReference()});
  call("int find(@CActor actor)", frame);
  EXPECT_EQ(int32_t(word(frame, 0)), -1);
  frame = words({0, group, actors[2]->scriptReference()});
  EXPECT_EQ(call("int add(@CActor actor)", frame), "");
  EXPECT_EQ(word(frame, 0), 0u);
  EXPECT_EQ(record->count, 1);
  EXPECT_EQ(record->get(0), actors[2]);
  EXPECT_EQ(std::vector<uint8_t>(guardBytes, guardBytes + sizeof(CActorGroup)), untouched);

  // The style is saved so it can be restored after the death test.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // the script machine's threads run
  // The child writes A3 into the last slot and INT32_MAX into the count. n then answers 256, find
  // and get see only slots 0 to 255, so indices 256 and 100000 give null, and after the sort and
  // one removal the count is 255. The child exits 0 only if every check held.
  EXPECT_EXIT({
    record->actors[255] = actors[3]->scriptReference();
    record->count = INT32_MAX;
    bool ok = true;
    std::vector<uint8_t> f = words({0, group});
    call("int n()", f);
    ok = ok && word(f, 0) == 256u;
    f = words({0, group, actors[0]->scriptReference()});   // overwritten above: no member
    call("int find(@CActor actor)", f);
    ok = ok && int32_t(word(f, 0)) == -1;
    f = words({0, group, actors[3]->scriptReference()});
    call("int find(@CActor actor)", f);
    ok = ok && word(f, 0) == 255u;
    for (uint32_t index : {255u, 256u, 100000u}) {
      f = words({0xEEEEEEEE, group, index});
      call("@CActor get(int index)", f);
      ok = ok && word(f, 0) == (index == 255u ? actors[3]->scriptReference() : 0u);
    }
    f = words({group, 0, 0, 0});
    call("void sortByDistanceToPoint(vector point)", f);
    f = words({group, 0});
    call("void removeByIndex(int index)", f);
    // 2, 1 (left from before the count was written), then 3 sorted in from the end; 2 removed.
    ok = ok && record->count == 255 && record->get(0) == actors[1] && record->get(1) == actors[3];
    std::exit(ok ? 0 : 1);
  }, ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
