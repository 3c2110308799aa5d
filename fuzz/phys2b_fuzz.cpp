// Feeds arbitrary bytes to the physics definition loaders: as a ".phys2b"
// file asked for by name (the error path) and as a "phy2" package entry
// (where every failure is a fatal report, caught here). Each load must end
// with a cached file, an error or a fatal report, and never read outside
// the data given nor size a list the data cannot hold.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "fuzz_support.h"
#include "physics/physics_object_def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const bool mounted = [] {
    std::filesystem::create_directories(fuzzsupport::discRoot("phys2b_fuzz") / "physics");
    return hostDiscMount(fuzzsupport::discRoot("phys2b_fuzz").string().c_str());
  }();
  if (!mounted) return 0;
  fuzzsupport::writeDiscFile("phys2b_fuzz", "physics/fuzz.phys2b", data, size);
  fuzzsupport::endsInFatal([&] {
    String error;
    CStrList warnings;
    if (CPhysicsObjectDefinition* def = getPhysicsObjectDefinition("fuzz", error, warnings)) {
      volatile int parts = def->components.n() + def->collisionParts.n();
      (void)parts;
    }
  });
  resetPhysicsManager();
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory entry(data, int(size));
    packageHandler_phy2(0, "fuzz", entry);
  });
  resetPhysicsManager();
  return 0;
}
