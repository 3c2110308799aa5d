// The Flash kit stand-in itself: its first-fit allocator, clip handles and
// the recording movies' ordering rules, which the UI tests rely on.
#include <cstring>
#include <memory>

#include "host/flashkit/gfx_kit.h"
#include "kit_fixture.h"

namespace {

// Owns a buffer 16 bytes larger than asked, so that base() can round up to a 16-byte boundary and
// still leave `size` usable bytes.
struct Block {
  explicit Block(size_t size) : bytes(new uint8_t[size + 16]), size(size) {}
  // Rounds the buffer's address up to a multiple of 16: an address ending in 8 gains 8, and one
  // already aligned gains nothing, because (16 - 0) % 16 is 0.
  uint8_t* base() { return bytes.get() + (16 - uintptr_t(bytes.get()) % 16) % 16; }
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
};

}  // namespace

TEST(FlashKitAllocator, FirstFitSplitsMergesAndMovesOnToTheNextBlock) {
  Block one(1024), two(4096);
  // The allocator is handed both blocks, and its total space is their sum.
  GSysAllocStatic alloc(one.base(), one.size, two.base(), two.size);
  EXPECT_EQ(alloc.GetTotalSpace(), 1024u + 4096u);
  uint8_t* a = static_cast<uint8_t*>(alloc.Alloc(100, 16));
  uint8_t* b = static_cast<uint8_t*>(alloc.Alloc(200, 16));
  uint8_t* c = static_cast<uint8_t*>(alloc.Alloc(100, 16));
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a < b && b < c);
  for (uint8_t* p : {a, b, c}) EXPECT_EQ(uintptr_t(p) % 16, 0u);
  std::memset(a, 0xAA, 100);
  std::memset(b, 0xBB, 200);
  std::memset(c, 0xCC, 100);

  EXPECT_TRUE(alloc.Free(b, 200, 16));
  EXPECT_FALSE(alloc.Free(b, 200, 16)) << "a second free is ignored";
  // The 150 bytes fit in the 200-byte hole that b left, and first fit returns the start of that
  // hole, which is b again.
  EXPECT_EQ(alloc.Alloc(150, 16), b) << "first fit reuses the hole";
  // 2000 bytes cannot fit anywhere in a 1024-byte block, so this allocation has to come from the
  // second block.
  uint8_t* big = static_cast<uint8_t*>(alloc.Alloc(2000, 16));
  ASSERT_NE(big, nullptr);
  EXPECT_GE(big, two.base()) << "too big for what is left of the first block";
  EXPECT_EQ(alloc.Alloc(8192, 16), nullptr) << "exhaustion answers null";
  EXPECT_EQ(alloc.Alloc(16, 64), nullptr) << "alignments above 16 are refused";

  // Growing in place takes the free chunk after it, and only that.
  EXPECT_FALSE(alloc.ReallocInPlace(a, 100, 300, 16)) << "the next chunk is taken";
  // The test expects enough free space after c to grow it to 500, while a cannot grow because b
  // sits right behind it.
  EXPECT_TRUE(alloc.ReallocInPlace(c, 100, 500, 16));
  EXPECT_TRUE(alloc.ReallocInPlace(c, 500, 32, 16)) << "shrinking gives the tail back";
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0xAA);

  // Each pointer is freed with size 0, and the test still expects every free to succeed.
  for (void* p : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(c), static_cast<void*>(big)})
    EXPECT_TRUE(alloc.Free(p, 0, 16));
  EXPECT_EQ(alloc.GetUsedSpace(), 0u);
  // 1008 bytes, returned 16 bytes past the block's start, fit only if every chunk of the first
  // block merged back into one free chunk.
  EXPECT_EQ(alloc.Alloc(1024 - 16, 16), one.base() + 16) << "freed neighbours merged back into one chunk";
  // This address lies past the end of the first block's buffer.
  EXPECT_FALSE(alloc.Free(one.bytes.get() + 2000, 0, 16)) << "foreign memory is not ours";
}

// Clip handles read as undefined once their movie is released, and a handle from an earlier kit
// session stays undefined in the next one.
TEST_F(KitTest, ClipsOfAReleasedMovieReadAsUndefined) {
  start();
  GFxMovieView* view = newView();
  GFxValue menu = view->clip("_root.menu");
  GFxValue child;
  ASSERT_TRUE(menu.GetMember("item", &child));
  EXPECT_STREQ(child.clipPath(), "_root.menu.item");
  EXPECT_EQ(view->clip("_root.menu").clipPath(), std::string("_root.menu"));
  // Once a path is marked missing, lookups of it and of anything under it fail.
  view->markMissing("_root.menu.gone");
  EXPECT_FALSE(menu.GetMember("gone", &child));
  EXPECT_TRUE(child.IsUndefined());
  GFxValue deeper;
  EXPECT_FALSE(view->GetVariable(&deeper, "_root.menu.gone.deeper")) << "under a missing path";
  EXPECT_FALSE(view->Invoke("_root.menu.gone.vShow")) << "an invoke there fails";
  view->setValue("_root.menu.count", GFxValue(3));
  GFxValue count;
  ASSERT_TRUE(menu.GetMember("count", &count));
  EXPECT_EQ(count.GetNumber(), 3.0);
  EXPECT_TRUE(menu.SetMember("title", GFxValue("Hi")));
  GFxValue title;
  view->GetVariable(&title, "_root.menu.title");
  EXPECT_STREQ(title.GetString(), "Hi");

  view->Release();
  EXPECT_TRUE(menu.IsUndefined());
  EXPECT_EQ(menu.clipView(), nullptr);
  EXPECT_FALSE(menu.Invoke("vShow"));

  // A handle from an earlier kit session never names a clip of this one,
  // though the new clip takes the same slot.
  GFxMovieView* again = newView();
  GFxValue first = again->clip("_root");
  again->Release();
  // Stopping the kit and starting it again begins a new session, and zero live allocations shows
  // the first session gave back everything it took.
  CScaleformGFx::kill();
  EXPECT_EQ(hostFlashKitLiveAllocations(), 0);
  ASSERT_TRUE(CScaleformGFx::init(1 << 20, 1 << 20));
  GFxMovieView* next = newView();
  next->clip("_root");
  EXPECT_TRUE(first.IsUndefined());
  next->Release();
}

namespace {

// Logs each callback as its command followed by its string arguments, with "?" for any argument
// that is not a string, and then runs the optional hook.
struct Recorder : GFxExternalInterface {
  void Callback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned n) override {
    std::string line = command;
    for (unsigned i = 0; i < n; ++i) line += std::string(" ") + (args[i].IsString() ? args[i].GetString() : "?");
    lines.push_back(line);
    if (onCall) onCall(*view, command);
  }
  std::vector<std::string> lines;
  std::function<void(GFxMovieView&, const char*)> onCall;
};

}  // namespace

TEST_F(KitTest, CallbacksNeverArriveInsideAProgramCall) {
  start();
  GFxMovieView* view = newView();
  Recorder* recorder = new Recorder();
  view->SetExternalInterface(recorder);
  // The responder only queues a "loaded" callback that echoes the first argument, and the recorder
  // sees it on the next Advance.
  view->respond("_root.vLoad", [](GFxMovieView& v, const GFxValue* args, unsigned n) {
    v.queue("loaded", {args[0]});
  });
  char name[16] = "first.swf";
  GFxValue arg(static_cast<const char*>(name));
  view->Invoke("_root.vLoad", nullptr, &arg, 1);
  // The buffer is overwritten after the invoke, so the later "loaded first.swf" shows the argument
  // was copied at the call.
  std::strcpy(name, "changed");
  EXPECT_TRUE(recorder->lines.empty()) << "the load answers later";
  EXPECT_EQ(view->queuedCallbacks(), 1u);

  // A callback that invokes again: its answer waits for the next frame.
  recorder->onCall = [recorder](GFxMovieView& v, const char* command) {
    // The hook acts only on the first line, so the second load does not set off a third.
    if (recorder->lines.size() == 1) {
      const GFxValue again("second.swf");
      v.Invoke("_root.vLoad", nullptr, &again, 1);
    }
  };
  // This frame delivers first.swf, and the invoke made inside that callback queues second.swf for
  // the following frame.
  view->Advance(0.1f);
  EXPECT_EQ(recorder->lines, (Lines{"loaded first.swf"})) << "arguments were copied at the call";
  view->Advance(0.1f);
  EXPECT_EQ(recorder->lines, (Lines{"loaded first.swf", "loaded second.swf"}));
  EXPECT_EQ(view->queuedCallbacks(), 0u);
  recorder->onCall = nullptr;

  view->fire("now", {GFxValue("x")});
  EXPECT_EQ(recorder->lines.back(), "now x") << "fire calls back at once";

  view->setStrict(true);
  view->Invoke("_root.vUnknown");
  EXPECT_EQ(view->strictFailures(), Lines{"unexpected invoke _root.vUnknown"});

  // A callback may drop the program's last reference to the movie.
  ASSERT_EQ(view->GetRefCount(), 1);
  // The reference count is 1, so this callback drops the last reference, and the test makes no
  // call on the view after it; the recorder, made with new, is released on its own.
  recorder->onCall = [](GFxMovieView& v, const char*) { v.Release(); };
  view->queue("bye");
  view->Advance(0.0f);
  recorder->Release();
}
