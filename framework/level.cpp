// Level files (the "world" folder's ".lvl" tagged text and its ".sec"
// sections), getting a loaded level ready, the level's script programs, and
// unloading.
#include <cstdio>
#include <cstring>

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/skeletal_cache.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "effects/particle_fx.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "framework/cinemat.h"
#include "framework/streaming_cinemat.h"
#include "framework/subtitle.h"
#include "physics/physics.h"
#include "physics/physics_object_def.h"
#include "physics/sweep.h"
#include "platform/program_entry.h"
#include "platform/scaleform_gfx.h"
#include "platform/sound_engine.h"
#include "render/debug_draw_tools.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "render/chunk_list.h"
#include "world/colorcurves.h"
#include "world/navmesh.h"
#include "world/post_process_fx.h"

using VM = VelmorVirtualMachine;

namespace {

// The set the level container holds is the one the level names (by base
// name, in any case).
bool setIsLoaded(const char* setFilename) {
  if (!gPortalSet->setName[0] || !setFilename) return false;
  const char* base = setFilename;
  // Keeps only what follows the last '\\', '/' or ':', then drops the last extension:
  // "world\\Dock.set" gives "Dock", length 4, which matches a set named "dock" but not "dock2".
  for (const char* p = setFilename; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  const size_t length = dot ? size_t(dot - base) : std::strlen(base);
  return std::strlen(gPortalSet->setName) == length && __qel_strnicmp(gPortalSet->setName, base, int(length)) == 0;
}

// Holds the editor busy counter for a scope.
struct SBusy {
  // The counter is released on every return path of the enclosing scope, including early failures.
  SBusy() { CEditorTools::beginBusy(); }
  ~SBusy() { CEditorTools::endBusy(); }
};

// A name that fails isNameInsideFolder is refused before any open; otherwise the file opens under
// kLvlDirectory in binary mode.
bool openInWorld(CInStreamFile& file, const char* name) {
  return isNameInsideFolder(name) && file.open(kLvlDirectory, name, eFileModeBinary);
}

// Runs an exported function as a thread to its end in 1/30 s slices; false
// (with the machine's error) when it cannot start or fails.
bool runExportSynchronously(const char* declaration, String& error) {
  VelmorExport* exported = VM::findExport(declaration);
  // A script without this export counts as success, so levels need not define it.
  if (!exported) return true;
  const int thread = VM::createThread(declaration, 0, nullptr, error);
  if (thread < 0) return false;
  int result;
  do {
    // Each pass advances the machine's clock by 1/30 s and runs the thread until it yields or
    // stops; only a yield loops again.
    VM::beginTick(1.0f / 30.0f);
    result = VM::processThreadSynchronously(thread, error);
  } while (result == eProcessTick_Yielded);
  // The thread is killed whether it finished or failed, and only a clean finish reports success.
  VM::killThread(thread);
  return result == eProcessTick_Finished;
}

// One "inside" flag per block kind, not a stack.
struct SLevelReaderState {
  // Because these are flags, a block kind cannot nest inside itself: a second start tag of an open
  // kind falls through to the other branches.
  bool versionList = false, actorList = false, actors = false, heroes = false, groups = false;
  bool selectionSets = false, sections = false, cinematList = false, cinemats = false;
};

}  // namespace


// Script windows are unmapped before the groups they point at are deleted, and only while the VM
// exists; the window list is emptied either way.
void CGameBase::destroyActorGroups() {
  // A script that kept a group reads null rather than freed memory.
  if (VM::isInitialized())
    for (int i = 0; i < actorGroupWindows.n(); ++i) VM::unmapNativeWindow(actorGroupWindows[i]);
  actorGroupWindows.n(0);
  for (int i = actorGroups.n() - 1; i >= 0; --i) delete actorGroups[i];
  actorGroups.n(0);
}

bool CGameBase::loadLevel(const char* name, String& error) {
  // A restart in place keeps the loaded level and, once the file is found to open, returns without
  // reading it.
  if (!levelRestartInPlace) unloadLevel();
  char drive[kPathComponentSize], directory[kPathComponentSize], base[kPathComponentSize], extension[kPathComponentSize];
  splitFilename(name ? name : "", drive, directory, base, extension);
  // levelName is the file's base name without folder or extension, cut to 63 characters:
  // "world/dock01.lvl" gives "dock01".
  std::snprintf(levelName, sizeof levelName, "%.63s", base);
  currentSection = 0;
  CInStreamFile file;
  if (!openInWorld(file, name)) {
    error.printf("Can't open world\\%s", name ? name : "");
    // A missing file unloads the level even in restart-in-place mode.
    unloadLevel();
    return false;
  }
  if (levelRestartInPlace) return true;
  return loadLevelFromStream(file, error);
}

// Reads items until the end tag; any failure clears ok, leaves the loop and unloads the whole
// level. Section files reenter this method with their own block flags but share currentSection and
// the level's lists.
bool CGameBase::loadLevelFromStream(CInStream& in, String& error) {
  actorListChanged = true;
  // Invalidates the actor name index, since actors are about to be added.
  nameIndexCount = -1;
  CReader reader(in);
  SLevelReaderState inside;
  bool ok = true;
  char tag[kRWMaxTagLength + 1];
  while (ok) {
    String pending;
    // peek reports the item kind and its tag without consuming a value; any reader error text
    // lands in pending.
    const int item = reader.peek(tag, pending);
    if (item == eTaggedEnd) {
      error = "";
      return true;
    }
    if (item == eTaggedProperty) {
      if (__qel_stricmp(tag, "version") == 0) {
        int version = 0;
        if (!reader.read_int(tag, &version, pending)) {
          error.printf("Failed to read level version number. %s", static_cast<const char*>(pending));
          ok = false;
        } else if (version > kLatestLevelVersion) {
          error.printf("Invalid level version number: %d, current version is %d.(You probably have an old .exe)",
                       version, kLatestLevelVersion);
          ok = false;
        } else if (version < kOldestLevelVersion) {
          error.printf("This level uses level version %d, which we don't support anymore!.", version);
          ok = false;
        } else {
          std::memcpy(levelDescription, levelName, sizeof levelDescription);
        }
      } else if (__qel_stricmp(tag, "set-filename") == 0) {
        if (!reader.read_cstring(tag, setFilename, sizeof setFilename, pending)) {
          error.printf("Failed to read set-filename. %s", static_cast<const char*>(pending));
          ok = false;
        }
      } else if (__qel_stricmp(tag, "Dependencies") == 0) {
        // The dependency and include blocks are consumed whole and their contents ignored.
        if (!reader.skip(pending)) {
          error.printf("Failed to skip dependencies block. %s", static_cast<const char*>(pending));
          ok = false;
        }
      } else if (__qel_stricmp(tag, "Velmor-Includes") == 0) {
        if (!reader.skip(pending)) {
          error.printf("Failed to skip velmor-includes block. %s", static_cast<const char*>(pending));
          ok = false;
        }
      } else if (inside.versionList) {
        int version = 0;
        if (!reader.read_int(tag, &version, pending)) {
          error.printf("Failed to read actor version for actor (%s). %s", tag, static_cast<const char*>(pending));
          ok = false;
        } else if (CEntityClassType* type = gActorClassRegistry->findByClassName(tag)) {
          if (version > type->latestFileVersion) {
            error.printf("Actor type %s is saved in level in format version %d, but the latest version this .EXE "
                         "supports is %d!",
                         tag, version, type->latestFileVersion);
            ok = false;
          } else {
            *type->fileVersion = version;
          }
        }
      } else if (inside.actorList) {
        // Inside the actor list each tag is an actor name and its value the class name; names over
        // 32 characters fail, and the stored copy keeps at most 31.
        const int length = int(std::strlen(tag));
        String className;
        if (length > 32) {
          error.printf("Actor name-length (%s) too long expected %d found %d characters. %s", tag, 32, length,
                       static_cast<const char*>(pending));
          ok = false;
        } else if (!reader.read_String(tag, &className, pending)) {
          error.printf("Failed to read actor-list type for actor %s. %s", tag, static_cast<const char*>(pending));
          ok = false;
        } else {
          char message[kEntityErrorSize] = "";
          CEntity* entity = ActorBaseGlobals::createActorOfType(className, message, sizeof message);
          // A created entity that is not an actor is deleted, and the message reports it rather
          // than a creation failure.
          CActor* actor = static_cast<CActor*>(CEntity::cast(entity, CActor::registryEntry.nameHash));
          if (!actor) {
            if (entity) {
              delete entity;
              std::snprintf(message, sizeof message, "%s is not an actor class", static_cast<const char*>(className));
            }
            error.printf("Can't create actor of (%s) class type. %s", static_cast<const char*>(className), message);
            ok = false;
          } else {
            actor->m_localRole = 0;
            std::snprintf(actor->name, sizeof actor->name, "%.31s", tag);
            // currentSection has already been bumped for the section being read, so actors in the
            // main file get 0 and those in the first .sec file get 1.
            actor->levelSection = currentSection;
            // An empty name gets a unique one built from the class name with a leading 'C'
            // dropped, so "CDoor" gives a "Door" base.
            if (!actor->name[0]) makeUniqueActorName(actor->name, actor->getClassName()[0] == 'C'
                                                                         ? actor->getClassName() + 1
                                                                         : actor->getClassName());
            addActorToList(actor);
          }
        }
      } else if (inside.sections) {
        String section;
        if (!reader.read_String(tag, &section, pending)) {
          error.printf("Failed to read section-list for section %s.", tag);
          ok = false;
        } else if (currentSection >= kMaxLevelSections) {
          // The section table holds four names; a fifth (or a section that
          // names itself) fails the load instead of writing past it.
          error.printf("Too many level sections (max is %d): %s", kMaxLevelSections, static_cast<const char*>(section));
          ok = false;
        } else {
          // The name is stored and the count bumped before the section file is parsed, so nested
          // section lists in a .sec file draw on the same table and counter.
          std::snprintf(levelSections[currentSection], sizeof levelSections[0], "%s", static_cast<const char*>(section));
          ++currentSection;
          char fileName[kPathComponentSize];
          std::snprintf(fileName, sizeof fileName, "%s.sec", static_cast<const char*>(section));
          CInStreamFile file;
          if (!openInWorld(file, fileName)) {
            error.printf("Can't open section\\%s", fileName);
            ok = false;
          } else {
            // A failing section has unloaded the level already.
            if (!loadLevelFromStream(file, error)) return false;
          }
        }
      } else if (inside.heroes) {
        int index = 0;
        char rest = 0;
        HActor hero;
        // sscanf returns 1 only when nothing follows the number: "hero_2" sets hero 2, "hero_2x"
        // fails with an empty error, and indexes outside 0..kMaxHeroes-1 are read but ignored.
        if (std::sscanf(tag, "hero_%d%c", &index, &rest) != 1) {
          error = "";
          ok = false;
        } else if (!reader.read_HActor(tag, &hero, pending)) {
          error.printf("Failed to read hero's tag (%s). %s", tag, static_cast<const char*>(pending));
          ok = false;
        } else if (index >= 0 && index < kMaxHeroes) {
          setHero(hero.ptr(), index);
        }
      } else if (inside.groups) {
        if (std::strlen(tag) > 32) {
          error.printf("Actor group name length is too long. %d characters allowed.", 32);
          ok = false;
        } else {
          // The group is listed before its value is read, so a failed read still leaves it for
          // destroyActorGroups to free.
          CActorGroup* group = new CActorGroup;
          actorGroups.add() = group;
          group->setName(tag);
          group->section = currentSection;
          CInStream* value = reader.beginProperty(pending);
          if (!value) {
            error.printf("Failed to read actor group (%s). %s", tag, static_cast<const char*>(pending));
            ok = false;
          } else {
            char line[33];
            for (;;) {
              int length = 0, c;
              bool any = false;
              // Each line of the value names one member; characters past 32 are dropped and blank
              // lines are skipped.
              while ((c = value->getChar()) >= 0 && c != '\n') {
                any = true;
                if (length < 32) line[length++] = char(c);
              }
              // Stops at end of stream, but a last line without a newline is still handled because
              // any was set.
              if (!any && c < 0) break;
              line[length] = '\0';
              if (length > 0) {
                CActor* member = findActorByName(line);
                if (!member) break;   // the rest of this group is skipped
                group->add(member);
              }
              if (c < 0) break;
            }
            reader.endProperty(pending);
          }
        }
      } else if (inside.selectionSets) {
        if (!reader.skip(pending)) {
          error.printf("Failed to skip selection sets block. %s", static_cast<const char*>(pending));
          ok = false;
        }
      } else if (inside.cinematList) {
        char cinematName[64] = "";
        // Each entry must be read as a "cinemat" property of at most 63 characters; on success the
        // stale reader text is cleared.
        const bool read = reader.read_cstring("cinemat", cinematName, sizeof cinematName, pending);
        if (read) pending = "";
        if (cinematCount >= kMaxCinemats) {
          error = "Too many cinemats";
          ok = false;
        } else {
          // The cinemat is created and listed even when its name failed to read, so unloadLevel
          // still frees it.
          CCinemat* cinemat = new CCinemat;
          cinematList[cinematCount++] = cinemat;
          cinemat->setName(cinematName);
          if (!read) {
            error.printf("Failed reading cinemats list. %s", static_cast<const char*>(pending));
            ok = false;
          }
        }
      } else if (inside.cinemats) {
        if (!reader.skip(pending)) {
          error.printf("Failed to skip cinemats block. %s", static_cast<const char*>(pending));
          ok = false;
        }
      } else {
        error.printf("Unrecognized property-tag (%s)", tag);
        ok = false;
      }
    } else if (item == eTaggedBlockStart) {
      // The block flag is set only when the reader accepted the block start.
      const auto begin = [&](bool& flag) {
        if (!reader.beginBlock(nullptr, pending)) {
          error.printf("Failed to start block (%s). %s", tag, static_cast<const char*>(pending));
          return false;
        }
        flag = true;
        return true;
      };
      if (!inside.versionList && __qel_stricmp(tag, "actor-version-list") == 0) {
        ok = begin(inside.versionList);
        // The registry is reset to its original versions even if the block failed to open.
        gActorClassRegistry->goOriginalFileVersions();
      } else if (!inside.actorList && __qel_stricmp(tag, "actor-list") == 0) {
        ok = begin(inside.actorList);
      } else if (!inside.actors && __qel_stricmp(tag, "actors") == 0) {
        ok = begin(inside.actors);
      } else if (inside.actors) {
        bool unused = false;
        CActor* actor = nullptr;
        if (!begin(unused)) {
          ok = false;
        } else if (!(actor = findActorByName(tag))) {
          error.printf("Failed to find actor by name (%s)", tag);
          ok = false;
        } else if (!actor->readText(reader, pending)) {
          error.printf("Failed to read actor (%s). %s", actor->name, static_cast<const char*>(pending));
          ok = false;
        } else if (!reader.endBlock(pending)) {
          error.printf("Failed at end block (%s). %s", tag, static_cast<const char*>(pending));
          ok = false;
        }
      } else if (!inside.heroes && __qel_stricmp(tag, "list-of-heros") == 0) {
        ok = begin(inside.heroes);
      } else if (!inside.groups && __qel_stricmp(tag, "actor-groups") == 0) {
        ok = begin(inside.groups);
      } else if (!inside.selectionSets && __qel_stricmp(tag, "selection-sets-for-editor-only") == 0) {
        ok = begin(inside.selectionSets);
      } else if (!inside.sections && __qel_stricmp(tag, "section-list") == 0) {
        ok = begin(inside.sections);
      } else if (__qel_stricmp(tag, "cinemat-version-list") == 0) {
        // The cinemat version list is consumed whole by the event registry and sets no flag.
        if (!gCinematEventRegistry->readClassTypeVersions(reader, pending)) {
          error = "Error Reading cinemat version list";
          ok = false;
        }
      } else if (!inside.cinematList && __qel_stricmp(tag, "cinemat-list") == 0) {
        ok = begin(inside.cinematList);
      } else if (!inside.cinemats && __qel_stricmp(tag, "cinemats") == 0) {
        ok = begin(inside.cinemats);
      } else if (inside.cinemats) {
        bool unused = false;
        begin(unused);   // a failure here is reported and reading goes on
        // The name must already have been created by the cinemat list.
        CCinemat* cinemat = findCinematByName(tag);
        if (!cinemat) {
          error.printf("Failed to find cinemat by name (%s)", tag);
          ok = false;
        } else if (!cinemat->readText(reader, pending)) {
          error.printf("Failed to read cinemat (%s). %s", tag, static_cast<const char*>(pending));
          ok = false;
        } else if (!reader.endBlock(pending)) {
          error.printf("Failed at end block (%s). %s", tag, static_cast<const char*>(pending));
          ok = false;
        }
      } else {
        error.printf("Unrecognized block-start tag (%s)", tag);
        ok = false;
      }
    } else if (item == eTaggedBlockEnd) {
      // An end tag closes the first open kind whose name matches; an end tag for a kind that is
      // not open is an error.
      bool* const order[] = {&inside.versionList, &inside.actorList,     &inside.actors,
                             &inside.heroes,      &inside.groups,        &inside.sections,
                             &inside.selectionSets, &inside.cinemats,    &inside.cinematList};
      static const char* const names[] = {"actor-version-list", "actor-list", "actors",
                                          "list-of-heros", "actor-groups", "section-list",
                                          "selection-sets-for-editor-only", "cinemats", "cinemat-list"};
      bool matched = false;
      for (int k = 0; k < 9 && !matched; ++k) {
        if (!*order[k] || __qel_stricmp(tag, names[k]) != 0) continue;
        matched = true;
        if (!reader.endBlock(pending)) {
          error.printf("Failed to end block (%s). %s", tag, static_cast<const char*>(pending));
          ok = false;
        }
        *order[k] = false;
      }
      if (!matched) {
        error.printf("Unrecognized block-end tag (%s)", tag);
        ok = false;
      }
    } else {
      // Any other item kind is a reader failure, reported with the reader's own text.
      error = pending;
      ok = false;
    }
  }
  // Every failure ends here, so no partly read level stays loaded.
  unloadLevel();
  return false;
}

bool CGameBase::loadMission(const char*, String&) {
  reallyGTFO("CGameBase::loadMission - missions not yet supported");
}

bool CGameBase::loadSet(String& error, CStrList& warnings) {
  // When the container already holds the named set, only its state is reset instead of loading it
  // again.
  if (setIsLoaded(setFilename)) {
    gPortalSet->resetState();
    return true;
  }
  return gPortalSet->load(setFilename, error, warnings);
}

bool CGameBase::getReady(CStrList& errors, CStrList& warnings, bool reload) {
  SBusy busy;
  // A reload skips AI setup, the set's initialisation data, the streaming heap, packages, the set
  // and scene loads, and caching.
  const bool full = !reload;
  if (full) setupAI();
  letterboxMode = 0;
  letterboxAmount = 0.0f;
  allowHeroDamage = allowEnemyAttack = allowHeroControls = true;
  m_bMovieCapture = false;
  String error;
  if (full) {
    String path;
    CPortalSet::worldFilePath(setFilename, path);
    int heapOneView = 0, heapTwoViews = 0;
    if (!CPortalSet::loadInitializationData(path, &heapOneView, &heapTwoViews, &wantsOutdoorShadowMaps,
                                            error)) {
      errors.addf("Can't load %s initialization data: %s", setFilename, static_cast<const char*>(error));
      return false;
    }
    // The streaming heap is sized from the one-view figure; a zero size leaves the set's loading
    // flag untouched.
    const int heapSize = heapOneView;
    createSpecialTextures();
    if (heapSize != 0) {
      if (!gPortalSet->initStreamingHeap(heapSize, error)) {
        errors.add(error);
        return false;
      }
      gPortalSet->loading = true;
    }
    loadLevelPackages();
    // Stops without an error entry when a quit or fatal exit has been requested during package
    // loading.
    if (gtfoCalled || gQuitFlag.load()) return false;
    if (!loadSet(error, warnings)) {
      errors.add(error);
      gPortalSet->loading = false;
      return false;
    }
    // The loading flag is cleared on both the failure and success paths of the set load.
    gPortalSet->loading = false;
    if (!levelRestartInPlace && !gPortalSet->initScene(error)) {
      errors.add(error);
      return false;
    }
  }
  bool result = true;
  error = "";
  // The set is loaded before the script because exportGlobalsForScript requires it; a script
  // failure is recorded but setup goes on.
  if (!loadLevelScript(error)) {
    errors.addf("Can't load level script.  %s", static_cast<const char*>(error));
    result = false;
  }
  gFx->resetEffectInstances();
  // Late binding is turned off before actors and cinemats bind their events.
  CEventBase::allowLateBinding = false;
  // Failed actor setup ends getReady at once, while failed cinemats only mark themselves and let
  // it continue.
  if (!setupActors(errors, warnings)) return false;
  setupCinemats(errors, warnings);
  // Set events are set up only when a loaded script exports main().
  if (VM::findExport("void main()")) gPortalSet->setupEvents(warnings);
  gChunks->reset();
  if (full && !cache(errors, warnings)) result = false;
  if (gScaleform) gScaleform->loadAssetCache();
  return result;
}

bool CGameBase::setupActors(CStrList& errors, CStrList& warnings) {
  bool all = true;
  for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
    String error;
    CStrList actorWarnings;
    // Each actor's warnings are prefixed with its name; a failed actor is removed from the BSP but
    // stays in the actor list.
    const bool ok = actor->setupGracefully(error, actorWarnings);
    for (int i = 0; i < actorWarnings.count; ++i) warnings.addf("Actor '%s': %s", actor->name, actorWarnings.get(i));
    if (ok) {
      actor->setupNetworking(eNetCreateMode_Local);
      // A nonzero m_flagByte makes a set-up actor start disabled.
      if (actor->m_flagByte) actor->createStatus = CActorBase::kCreateStatusDisabled;
    } else {
      errors.addf("Actor '%s': %s", actor->name, static_cast<const char*>(error));
      actor->removeFromBsp();
      all = false;
    }
  }
  return all;
}

bool CGameBase::setupCinemats(CStrList& errors, CStrList& warnings) {
  bool all = true;
  for (int i = 0; i < cinematCount; ++i) {
    CCinemat* cinemat = cinematList[i];
    String error;
    CStrList cinematWarnings;
    if (!cinemat->setup(error, cinematWarnings)) {
      // The failed flag makes playCinemat refuse this cinemat later with an on-screen error.
      cinemat->failed = true;
      errors.add(error);
      all = false;
    }
    for (int w = 0; w < cinematWarnings.count; ++w) warnings.addf("Cinemat %s\t%s", cinemat->name, cinematWarnings.get(w));
  }
  return all;
}

// ---- script programs ----------------------------------------------------------------

bool CGameBase::loadLevelScript(String& error) {
  String inner;
  // The global program loads first so the level program, created with it as parent, can find it;
  // presetupLevel runs only after both.
  if (!loadScript(kGlobalProgramName, inner)) {
    error.printf("Can't load global script.  %s", static_cast<const char*>(inner));
    return false;
  }
  if (!loadScript(levelName, inner)) {
    error.printf("Can't load script '%s'.  %s", levelName, static_cast<const char*>(inner));
    return false;
  }
  presetupLevel();
  return true;
}

bool CGameBase::loadScript(const char* name, String& error) {
  SBusy busy;
  // A program already known by this name is kept as is and its file is not reread.
  if (VM::findProgramByName(name) >= 0) return true;
  char fileName[kPathComponentSize];
  std::snprintf(fileName, sizeof fileName, "%s.velmor", name);
  {
    CInStreamFile file;
    if (!openInWorld(file, fileName)) {
      error.printf("Can't open '%s'", fileName);
      return false;
    }
  }
  VelmorProgram* program = createProgram(name, error);
  if (!program) return false;
  if (!exportGlobalsForScript(program, error, false)) return false;
  return program->load(error);
}

VelmorProgram* CGameBase::createProgram(const char* name, String& error) {
  // Any program with this name is unloaded first; only the level's own program gets the global
  // program as parent.
  VM::unloadProgramByName(name);
  const char* parent = __qel_stricmp(name, levelName) == 0 ? kGlobalProgramName : "";
  return VM::createProgram(name, parent, error);
}

bool CGameBase::exportGlobalsForScript(VelmorProgram* program, String& error, bool) {
  SBusy busy;
  // Every program loads its dialog database, but only the level program gets globals exported.
  if (!program->loadDialogDatabase(error)) return false;
  if (__qel_stricmp(program->name, levelName) != 0) return true;
  char declaration[160];
  char message[256];
  // Each global is declared as "<class> <name>", e.g. "CDoor door01"; the first refused export
  // stops the run with the machine's message.
  const auto exportOne = [&](uint32_t address) {
    message[0] = '\0';
    if (VM::exportGlobalVariable(declaration, address, program, message, sizeof message)) return true;
    error = message;
    return false;
  };
  for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
    std::snprintf(declaration, sizeof declaration, "%s %s", actor->getClassName(), actor->name);
    if (!exportOne(actor->scriptReference())) return false;
  }
  // Rooms, lights and breakers come from the set, so it must be loaded first.
  if (!setIsLoaded(setFilename)) reallyGTFO("CGame::exportGlobalsForScript - set isn't loaded");
  for (int r = 0; r < gPortalSet->getRoomCount(); ++r) {
    CRoom* room = gPortalSet->getRoom(r);
    // Unnamed rooms are not exported.
    if (!room->name[0]) continue;
    std::snprintf(declaration, sizeof declaration, "CRoom %s", room->name);
    if (!exportOne(room->scriptReference())) return false;
  }
  for (CPortalLight& light : gPortalSet->lights) {
    std::snprintf(declaration, sizeof declaration, "CPortalLight %s", light.name);
    if (!exportOne(light.scriptReference())) return false;
  }
  for (auto& breaker : gPortalSet->breakers) {
    std::snprintf(declaration, sizeof declaration, "CBreaker %s", breaker->name);
    if (!exportOne(breaker->scriptReference())) return false;
  }
  for (int i = 0; i < actorGroups.n(); ++i) {
    std::snprintf(declaration, sizeof declaration, "CActorGroup %s", actorGroups[i]->name);
    // Groups are exported through a native window over the group object; the window is recorded
    // before the export, so destroyActorGroups unmaps it even when the export fails.
    const uint32_t window = VM::mapNativeWindow(actorGroups[i], int(sizeof(CActorGroup)));
    actorGroupWindows.add() = window;
    if (!exportOne(window)) return false;
  }
  return true;
}

void CGameBase::unloadLevelScript() { VM::unloadProgramByName(levelName); }

bool CGameBase::scriptInitializeLevel(String& error) {
  // Kills every thread, runs setupLevel to its end, then starts main on the second listed program
  // when there is one; errors from that start are dropped.
  VM::killAllThreads();
  if (!runExportSynchronously("void setupLevel()", error)) return false;
  if (VM::programCount >= 2) {
    String ignored;
    VM::createThread("void main()", 0, VM::programList[1], ignored);
  }
  return true;
}

void CGameBase::activateWarpRoom() {
  const bool lateBinding = CEventBase::allowLateBinding;
  // With late binding off, a missing function fails setup here, and the command is then not
  // called; the previous setting is restored before the call.
  CEventBase::allowLateBinding = false;
  CEventCommand command("void activateWarpRoom()", 0);
  command.setData("activateWarpRoom");
  String error;
  const bool bound = command.setup(error);
  CEventBase::allowLateBinding = lateBinding;
  if (bound) command.call(nullptr, 0, nullptr);
}

// ---- unloading ----------------------------------------------------------------------

void CGameBase::unloadLevel() {
  SBusy busy;
  gPyrelle->resetEffectCache();
  // Sounds are stopped and the bank-unload script is run while the level program is still loaded,
  // since the script is unloaded further down.
  if (gSound) gSound->stopAllInstances(nullptr, true);
  if (VM::isInitialized()) {
    String ignored;
    runExportSynchronously("void unLoadActiveSoundBanks()", ignored);
  }
  unloadAllMissions();
  // Groups are destroyed before actors so no group or script window outlives its members.
  destroyActorGroups();
  while (firstActor) firstActor->deleteThis();
  while (firstRecycledActor) firstRecycledActor->deleteThis();
  // Each deleteThis must unlink its actor, or the loops above would not end; the tails are then
  // cleared by hand.
  lastActor = lastRecycledActor = nullptr;
  resetAI();
  buildSetActorList();
  if (VM::isInitialized()) unloadLevelScript();
  // Cinemats are deleted in reverse and the active list is just emptied, so no active cinemat has
  // end called.
  for (int i = cinematCount - 1; i >= 0; --i) {
    delete cinematList[i];
    cinematList[i] = nullptr;
  }
  cinematCount = 0;
  activeCinematCount = 0;
  actorListChanged = true;
  nameIndexCount = -1;
  killHeight = kDefaultKillHeight;
  levelName[0] = levelDescription[0] = '\0';
  currentSection = 0;
  for (CActor*& hero : gHeroList) hero = nullptr;
  gHeroCount = 0;
  resetPhysicsManager();
  gPortalSet->resetChunks();
  gSweepObjects->reset();
  gPhysics->makeSureWorldIsEmpty();
  gChunks->reset();
  resetStreamingCinematCache();
  releaseAssets();
  if (gSound) gSound->removeUnused();
  CSkeletalSimFileCache::reset();
  CSubtitleCache::removeUnused();
  if (gScaleform) gScaleform->unloadAssetCache();
}

// Beyond unloadLevel, this also empties the set, the nav mesh and every user program, and clears
// caches unless gUseStagingArea is set.
void CGameBase::unloadEverything() {
  unloadLevel();
  gPortalSet->unload();
  gNavMesh->empty();
  if (!gUseStagingArea) resetCaches();
  if (VM::isInitialized()) VM::unloadAllUserPrograms();
}
