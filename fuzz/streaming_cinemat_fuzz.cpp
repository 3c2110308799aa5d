// Feeds arbitrary bytes to the streamed-cinematic loader: the header from
// memory without a level (elements unresolved) and with one (an actor "door"
// and the camera); a header that loads is then cued from disc, played for a
// few frames and stopped. Loading must end with the header or an error,
// never read outside the input or allocate what the input cannot hold;
// playing must never read outside its input buffer or stall for ever.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory_stream.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "framework/streaming_cinemat.h"
#include "fuzz_support.h"
#include "game/game_view.h"
#include "host/os/os_time.h"
#include "world/portal.h"

namespace {

void noSleep(OSTime) { hostDiscWaitIdle(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static CGameBase* game = [] {
    std::filesystem::create_directories(fuzzsupport::discRoot("streaming_cinemat_fuzz") / "cinemats");
    hostSetSleepHook(&noSleep);
    gPortalSet->allocRoomMemory(16);
    return new CGameBase;
  }();
  static CActor door;
  static CGameView view;
  static bool started = [] {
    VelmorVirtualMachine::init();   // the natives need the machine's export table
    CinematGlobals::initClass();
    std::strcpy(door.name, "door");
    game->addActorToList(&door);
    gMainView = &view;
    return true;
  }();
  (void)started;

  fuzzsupport::endsInFatal([&] {
    char error[kCinematErrorSize];
    game->levelName[0] = '\0';
    {
      CInStreamMemory in(data, int(size));
      CStreamingCinemat unresolved;
      unresolved.loadHeader(in, error, "fuzz.cinemat");
    }
    std::strcpy(game->levelName, "fuzz");
    CInStreamMemory in(data, int(size));
    auto* c = new CStreamingCinemat;
    if (!c->loadHeader(in, error, "fuzz.cinemat")) {
      delete c;
      return;
    }
    fuzzsupport::writeDiscFile("streaming_cinemat_fuzz", "cinemats/fuzz.cinemat", data, size);
    if (!hostDiscMount(fuzzsupport::discRoot("streaming_cinemat_fuzz").string().c_str())) {
      delete c;
      return;
    }
    gStreamingCinematList[gStreamingCinematCount++] = c;
    c->cue(0.0f);
    hostDiscWaitIdle();
    c->play(false);
    for (int i = 0; i < 5; ++i) {
      processStreamingCinemats(1.0f / 30.0f);
      applyStreamingCinemats();
    }
  });
  resetStreamingCinematCache();
  return 0;
}
