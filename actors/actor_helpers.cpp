/*
 * Writes and reads the one-byte enabled record that actors append after the actor base's saved
 * state; a short read fails with the caller's message.
 */
#include "actors/actor_helpers.h"

#include "core/ql_string.h"
#include "core/stream.h"

void saveEnabledState(COutStream& out, const CActorBase& actor) {
  const uint8_t enabled = actor.createStatus == CActorBase::kCreateStatusEnabled ? 1 : 0;
  out.write(&enabled, 1);
}

bool loadEnabledState(CInStream& in, CActorBase& actor, const char* message, String& error) {
  uint8_t enabled = 0;
  if (in.read(&enabled, 1) != 1) {
    error = message;
    return false;
  }
  actor.enable(enabled != 0);
  return true;
}
