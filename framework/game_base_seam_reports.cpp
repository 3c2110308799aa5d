// not yet built: the memory usage reports of the game base; until they land
// a report writes nothing.
#include "framework/game_base.h"

void CGameBase::getMemoryUsageReport(COutStream&, bool) {}
void CGameBase::createMemoryUsageHeader() {}
void CGameBase::dumpMemoryReports(const char*) {}
void CGameBase::getActorMemoryUsageReport(COutStream&, bool) {}
void CGameBase::getCinematMemoryUsageReport(COutStream&, bool) {}
void CGameBase::getFixedMemoryOverhead(int, int* a, int* b) const {
  if (a) *a = 0;
  if (b) *b = 0;
}
