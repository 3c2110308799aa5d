// The game base's memory usage reports: the two banks against their budgets,
// then every asset system, the level's actors and its cinematics.
#include <cstdio>

#include "anim/skeletal_cache.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/message_table.h"
#include "core/pod.h"
#include "framework/actor.h"
#include "framework/cinemat.h"
#include "framework/entity_class_type.h"
#include "framework/game_base.h"
#include "core/platform_heap.h"
#include "core/platform_startup.h"
#include "platform/program_entry.h"
#include "platform/scaleform_gfx.h"
#include "platform/sound_engine.h"
#include "effects/particle_fx.h"
#include "render/font.h"
#include "render/model.h"
#include "render/texture.h"
#include "world/portal.h"

namespace {

// Each MEM1 figure below is measured against this budget; the report prints the 24 as a literal,
// so a new budget needs both changed.
constexpr int kMem1Budget = 0x1800000;   // 24 MB
constexpr int kMem2Budget = 0x4000000;   // 64 MB
// The granularity argument passed to every largest-block probe and fragmentation dump in this
// file, including getFixedMemoryOverhead.
constexpr int kProbeGranularity = 0x8000;
// This build carries no stack-trace support, so it takes no memory.
constexpr int kStackTraceSizeInBytes = 0;

// Scales by 1/1024 without rounding, e.g. 49152 bytes gives 48.0, which the callers print as
// "48.0K".
double kilobytes(double bytes) { return bytes * (1.0 / 1024.0); }

}  // namespace

void CGameBase::getMemoryUsageReport(COutStream& out, bool verbose) {
  out.printf("\n");

  out.printf("\n-- Memory 1 Stats ----------------------------------\n");
  // A negative result is read as an overdraft: -2048 prints as "OVER BUDGET (24MB budget): 2.0K",
  // while a non-negative one prints as available memory.
  const int mem1 = getLargestAvailableMemoryBlock(kProbeGranularity);
  // Verbose mode replaces the one-line largest-block figure with the full fragmentation dump of
  // the default heap.
  if (verbose) dumpMemoryFragmentationReport(out, kProbeGranularity);
  else out.printf("Largest available block: %.1fK\n", kilobytes(mem1));
  if (mem1 < 0) out.printf("OVER BUDGET (%dMB budget): %.1fK\n", 24, kilobytes(-double(mem1)));
  else out.printf("Actual available memory (%dMB budget): %.1fK\n", 24, kilobytes(mem1));
  out.printf("Largest available block at program startup: %.1f K\n",
             kilobytes(gLargestAvailableMemoryBlockAtProgramStartup));
  // Everything the largest startup block could not cover is charged to fixed overhead; a 16 MB
  // startup block against the 24 MB budget prints 8192.0K.
  out.printf("Code, stack, static data, OS overhead, etc: %.1fK\n",
             kilobytes(double(kMem1Budget) - gLargestAvailableMemoryBlockAtProgramStartup));

  out.printf("\n-- Memory 2 Stats ----------------------------------\n");
  const int mem2 = getLargestAvailableMemoryBlockOnMem2(kProbeGranularity);
  if (verbose) {
    // The probe heap is given MEM2's own allocate/free pair and size, so this dump walks MEM2
    // rather than the default heap.
    const SProbeHeap mem2Heap{&ourMalloc2, &ourFree2, mem2Size};
    dumpMemoryFragmentationReport(out, kProbeGranularity, mem2Heap);
  } else {
    out.printf("Largest available block: %.1fK\n", kilobytes(mem2));
  }
  if (mem2 < 0) out.printf("OVER BUDGET (64MB budget) (MEM2): %.1fK\n", kilobytes(-double(mem2)));
  else out.printf("Actual available memory (64MB budget) (MEM2): %.1fK\n", kilobytes(mem2));
  double atStartup2 = gLargestAvailableMemoryBlockAtProgramStartupMem2;
  // A startup figure above the 64 MB budget has the budget taken off once: 0x4100000 bytes prints
  // as 1024.0 K, and anything at or below the budget prints unchanged.
  if (atStartup2 > kMem2Budget) atStartup2 -= kMem2Budget;
  out.printf("Largest available block at program startup (MEM2): %.1f K\n", kilobytes(atStartup2));

  out.printf("\n-- Set geometry ------------------------------------\n");
  // Each section header is always printed; the set, POD, sound and Scaleform bodies are skipped
  // when their global is null, the others always run.
  if (gPortalSet) gPortalSet->getMemoryUsageReport(out, verbose);
  out.printf("\n-- Textures ----------------------------------------\n");
  textureMemoryUsageReport(out, verbose);
  out.printf("\n-- Skeletal models and animations ------------------\n");
  skeletalModelMemoryUsageReport(out, verbose);
  out.printf("\n-- Simple models -----------------------------------\n");
  CModelCache::memoryUsageReport(out, verbose);
  out.printf("\n-- Actors ------------------------------------------\n");
  getActorMemoryUsageReport(out, verbose);
  out.printf("\n-- Particle FX effects --------------------------------\n");
  CParticleFx().getMemoryUsageReport(out, verbose);
  out.printf("\n-- POD ---------------------------------------------\n");
  if (gPod) gPod->getMemoryUsageReport(&out, verbose);
  out.printf("\n-- Sound -------------------------------------------\n");
  if (gSound) gSound->memoryUsageReport(&out, verbose);
  out.printf("\n-- Cinemat -----------------------------------------\n");
  getCinematMemoryUsageReport(out, verbose);
  out.printf("\n-- Fonts -----------------------------------\n");
  CFontCache::memoryUsageReport(out, verbose);
  out.printf("\n-- Scaleform -----------------------------------\n");
  if (gScaleform) gScaleform->getMemoryUsageReport(out, verbose);

  // Only the Misc header depends on verbose; the stack-trace line is always written and reports
  // zero bytes.
  if (verbose) out.printf("\n-- Misc --------------------------------------------\n");
  out.printf("Stack Trace: %d bytes, %.1fK\n", kStackTraceSizeInBytes, kilobytes(kStackTraceSizeInBytes));
}

void CGameBase::createMemoryUsageHeader() {}

bool CGameBase::dumpMemoryReports(const char* suffix) {
  char name[160];
  // With levelName "dock" and suffix "start" this gives "dock_start", and the file becomes
  // "level_mem_<Wii platform code>_dock_start.txt"; both buffers are filled with snprintf, so
  // overlong names are truncated.
  if (suffix && *suffix) std::snprintf(name, sizeof name, "%s_%s", levelName, suffix);
  else std::snprintf(name, sizeof name, "%s", levelName);
  char fileName[256];
  std::snprintf(fileName, sizeof fileName, "level_mem_%s_%s.txt", getPlatformCode(ePlatformWII), name);
  COutStreamFile out;
  // Fails only when the file cannot be opened; the written report is always the verbose one.
  if (!out.open(fileName, "wt")) return false;
  getMemoryUsageReport(out, true);
  out.close();
  return true;
}

// Walks the whole actor list once per registered class type, so the cost grows with types times
// actors, and an actor whose class type is not in the registry is never counted.
void CGameBase::getActorMemoryUsageReport(COutStream& out, bool verbose) {
  if (verbose) out.printf("Memory usage for actors by type\n");
  int actors = 0;
  int bytes = 0;
  const CEntityClassTypeRegistry* registry = gActorClassRegistry;
  for (int c = 0; registry && c < registry->count; ++c) {
    const CEntityClassType* type = registry->types[c];
    int count = 0;
    int total = 0;
    for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
      if (actor->getClassType() != type) continue;
      ++count;
      total += actor->getMemorySizeInBytes();
    }
    // The count > 0 guard keeps the per-actor average (an integer division) from dividing by zero,
    // and it leaves unused types out of the list.
    if (verbose && count > 0) out.printf("%-30s%5d @ %6dea = %7d bytes\n", type->name, count, total / count, total);
    actors += count;
    bytes += total;
  }
  if (verbose) {
    out.printf("---------------------------------------\n");
    out.printf("%-30s%5d              %7d bytes\n", "TOTAL", actors, bytes);
  } else {
    out.printf("%d actors: %.1fK\n", actors, kilobytes(bytes));
  }
}

void CGameBase::getCinematMemoryUsageReport(COutStream& out, bool verbose) {
  if (verbose) out.printf("Memory usage for cinemats\n");
  int bytes = 0;
  for (int i = 0; i < cinematCount; ++i)
    if (cinematList[i]) bytes += cinematList[i]->getMemoryUsageReport(out, verbose);
  if (verbose) {
    out.printf("---------------------------------------\n");
    out.printf("%-30s%5d              %7d bytes\n", "TOTAL", cinematCount, bytes);
  } else {
    out.printf("%d cinemats: %.1fK\n", cinematCount, kilobytes(bytes));
  }
}

// The first argument is ignored and either pointer may be null; the current figure is a fresh
// probe, so a negative probe result makes it exceed the budget.
void CGameBase::getFixedMemoryOverhead(int, int* current, int* atStartup) const {
  if (atStartup) *atStartup = kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup;
  if (current) *current = kMem1Budget - getLargestAvailableMemoryBlock(kProbeGranularity);
}
