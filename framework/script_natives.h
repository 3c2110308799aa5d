#pragma once
// VelmorGlobals: the script pseudo-class of the engine's general-purpose
// natives (threads, idling, random numbers, maths, text, launch velocities,
// dialog lines, motion blur, script-raised failures).

#include <cstdint>

#include "core/ql_string.h"

class CDialogDatabaseEntry;

class VelmorGlobals {
public:
  // The dialog entry class first, then every native below; after VelmorVirtualMachine::init.
  static void initClass();

  // Native helpers for native callers, with the natives' behaviour.
  static int beginThread(int address, bool allowDuplicateFunction);   // handle, or 0
  static String formatFloat(float value, int decimalDigits);
  static CDialogDatabaseEntry* findDBEntry(const char* tag);
};
