// Cinematic timelines: reading a cinematic's level block, the frame step
// with pre-execution, holding events and late events, skipping, and the
// event registry.
#include "framework/cinemat.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using VM = VelmorVirtualMachine;

CEntityClassTypeRegistry theCinematEventRegistry(kCinematEventRegistryCapacity);
CEntityClassTypeRegistry* gCinematEventRegistry = &theCinematEventRegistry;

int CCinematEventBase::fileVersion = 1;
int CCinematEventBase::s_NextCinematEventID = 0;
CEntityClassType CCinematEventBase::registryEntry("CCinematEventBase", nullptr, &CCinematEventBase::fileVersion, 1,
                                                  &CEntity::registryEntry, int(sizeof(CCinematEventBase)), nullptr);

CCinematEventBase::CCinematEventBase() {
  std::snprintf(eventName, sizeof eventName, "CE%d", s_NextCinematEventID++);
}

void CCinematEventBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  using R = CEntityProperty;
  registryEntry.add(R::eDataType_charArray, "Event Name", "eventName", offsetof(CCinematEventBase, eventName), true,
                    kCinematEventNameSize);
  registryEntry.add(R::eDataType_float, "Start Time", "startTime", offsetof(CCinematEventBase, startTime), true, 4);
  registryEntry.add(R::eDataType_float, "Duration", "duration", offsetof(CCinematEventBase, duration), true, 4);
  if (VM::isInitialized()) VM::exportClass("CCinematEventBase", "CEntity", -1);
}

// ---- the timeline --------------------------------------------------------------------

void CCinemat::setName(const char* text) { std::snprintf(name, sizeof name, "%s", text ? text : ""); }

CCinematEventBase* CCinemat::event(int index) const {
  return index >= 0 && index < events.n() ? events[index] : nullptr;
}

bool CCinemat::isEventActive(const CCinematEventBase* e) const {
  for (const CCinematEventBase* a = activeList; a; a = a->next)
    if (a == e) return true;
  return false;
}

void CCinemat::appendActive(CCinematEventBase* e) {
  e->next = nullptr;
  CCinematEventBase** link = &activeList;
  while (*link) link = &(*link)->next;
  *link = e;
}

namespace {

bool failBlock(String& error, const char* format, const char* tag, const String& reason) {
  FastString text;
  text.printf(format, tag, (const char*)reason);
  error = text;
  return false;
}

}  // namespace

bool CCinemat::readText(CReader& reader, String& error) {
  bool inProperties = false;
  char tag[kRWMaxTagLength + 1] = "";
  for (;;) {
    String reason;
    const int kind = reader.peek(tag, reason);
    if (kind == eTaggedEnd) {
      error = "";
      return true;
    }
    if (kind == eTaggedBlockStart && !inProperties && __qel_stricmp(tag, "properties") == 0) {
      if (!reader.beginBlock(tag, reason)) return failBlock(error, "Failed to start block (%s). %s", tag, reason);
      inProperties = true;
      continue;
    }
    if (kind == eTaggedBlockStart) {
      if (!reader.beginBlock(tag, reason)) return failBlock(error, "Failed to start block (%s). %s", tag, reason);
      const int length = int(std::strlen(tag));
      if (length > kCinematNameSize) {
        FastString text;
        text.printf("Event class name length (%s) too long expected %d found %d characters. %s", tag, kCinematNameSize,
                    length, (const char*)error);
        error = text;
        return false;
      }
      CEntity* entity = gCinematEventRegistry->createByClassName(tag, reason);
      if (entity && !entity->isOfTypeHash(CCinematEventBase::registryEntry.nameHash)) {
        delete entity;
        entity = nullptr;
        reason.printf("%s is not a cinematic event class", tag);
      }
      if (!entity) {
        error = reason;
        return false;
      }
      // Events take the slots in order of appearance; the array grows past
      // a numEvents that undercounts them, so no event is lost or written
      // out of bounds and no slot is left empty.
      CCinematEventBase* e = static_cast<CCinematEventBase*>(entity);
      events.add() = e;
      if (!e->readText(reader, reason)) {
        error = reason;
        return false;
      }
      if (!reader.endBlock(reason)) return failBlock(error, "Failed at end block (%s). %s", tag, reason);
      continue;
    }
    if (kind == eTaggedBlockEnd && inProperties && __qel_stricmp(tag, "properties") == 0) {
      if (!reader.endBlock(reason)) return failBlock(error, "Failed at end block (%s). %s", tag, reason);
      inProperties = false;
      continue;
    }
    if (kind == eTaggedBlockEnd && !inProperties && __qel_stricmp(tag, name) == 0) return true;
    if (kind == eTaggedBlockEnd) {
      // A stray block end would otherwise be peeked again and again.
      error.printf("Unexpected block end (%s) in cinemat %s", tag, name);
      return false;
    }
    if (kind == eTaggedProperty && inProperties) {
      bool ok = true;
      if (__qel_stricmp(tag, "previewSetupSubroutine") == 0) {
        ok = reader.skip(reason);
      } else if (__qel_stricmp(tag, "skipSubroutine") == 0) {
        ok = reader.read_cstring(tag, skipSubroutine, kCinematNameSize, reason);
      } else if (__qel_stricmp(tag, "autoComputeDurationBasedOnLastEvent") == 0) {
        bool unused = false;
        ok = reader.read_bool(tag, &unused, reason);
      } else if (__qel_stricmp(tag, "duration") == 0) {
        ok = reader.read_float(tag, &duration, reason);
      } else if (__qel_stricmp(tag, "numEvents") == 0) {
        // Kept for the level data's sake; the array follows the events read.
        int declared = -1;
        ok = reader.read_int(tag, &declared, reason);
      } else {
        error = "Unknown Cinemat Property";
        return false;
      }
      if (!ok) {
        error = reason;
        return false;
      }
      continue;
    }
    if (kind == eTaggedProperty) {
      error = "Unknown Cinemat Property";
      return false;
    }
    error = reason;
    if (error.isEmpty()) error.printf("Unexpected item in cinemat %s", name);
    return false;
  }
}

bool CCinemat::setup(String& error, CStrList& warnings) {
  for (int i = 0; i < events.n(); ++i) {
    if (!events[i]->setup(this, i)) {
      error.printf("Error setting up cinemat %s", name);
      return false;
    }
  }
  return true;
}

bool CCinemat::begin(String& error) {
  time = 0.0f;
  for (CCinematEventBase* e = activeList; e;) {
    CCinematEventBase* following = e->next;
    e->next = nullptr;
    e = following;
  }
  activeList = nullptr;
  nextEvent = 0;
  blocked = false;
  for (int i = 0; i < events.n(); ++i) events[i]->startup();
  return true;
}

bool CCinemat::process(float dt) {
  if (!blocked) {
    for (int i = 0; i < events.n(); ++i) {
      CCinematEventBase* e = events[i];
      const float lead = e->startTime - kCinematPreExecuteLead;
      if ((lead < kCinematPreExecuteLead && time == 0.0f) || (lead <= time && time < lead + dt)) e->preExecute();
    }
  }
  float remaining = dt;
  while (remaining > 0.0f) {
    float step = remaining;
    float gap = 1e30f;
    const bool due = !blocked && nextEvent < events.n();
    if (due) {
      gap = events[nextEvent]->startTime - time;
      if (gap < remaining) step = gap;
    }
    processActiveEvents(step);
    if (!blocked && nextEvent < events.n() && gap <= step) {
      CCinematEventBase* e = events[nextEvent];
      e->elapsed = time + dt - e->startTime;
      const int result = e->execute();
      if (result == eCinematEvent_Holding) {
        appendActive(e);
        blocked = true;
      } else if (result == eCinematEvent_Running) {
        appendActive(e);
      }
      ++nextEvent;
    }
    if (!blocked) time += step;
    remaining -= step;
  }
  return time < duration;
}

void CCinemat::processActiveEvents(float step) {
  if (!(step > 0.0f)) return;
  processing = true;
  bool holding = false;
  CCinematEventBase** link = &activeList;
  while (CCinematEventBase* e = *link) {
    const int result = e->process(step);
    e->elapsed += step;
    if (result == eCinematEvent_Holding) holding = true;
    if (result == eCinematEvent_Done) {
      *link = e->next;
      e->next = nullptr;
    } else {
      link = &e->next;
    }
  }
  blocked = holding;
  processing = false;
}

bool CCinemat::onSkip(String& error) {
  nextEvent = 0;
  for (int i = 0; i < events.n(); ++i) events[i]->onSkip();
  time = 0.0f;
  blocked = true;
  // The subroutine is named plainly; the command binds it by its canonical
  // name with the skip callback's signature.
  CEventCommand skip("void skipCinemat()", 0);
  if (skipSubroutine[0] && !std::strchr(skipSubroutine, '(')) {
    char declaration[kCinematNameSize + 16];
    char canonical[kCinematNameSize + 16];
    std::snprintf(declaration, sizeof declaration, "void %s()", skipSubroutine);
    int frameBytes = 0;
    skip.setData(velmorCanonicalFunctionName(nullptr, declaration, canonical, sizeof canonical, &frameBytes)
                     ? canonical
                     : skipSubroutine);
  } else {
    skip.setData(skipSubroutine);
  }
  String reason;
  skip.setup(reason);
  skip.call(nullptr, 0, &error);
  return true;
}

void CCinemat::freeMemory() {
  name[0] = 0;
  skipSubroutine[0] = 0;
  duration = time = 0.0f;
  activeList = nullptr;
  nextEvent = 0;
  for (int i = 0; i < events.n(); ++i) delete events[i];
  events.n(0);
}

int CCinemat::getMemoryUsageReport(COutStream&, bool) {
  int total = 0;
  for (int i = 0; i < events.n(); ++i) total += events[i]->getMemorySizeInBytes();
  return total;
}
