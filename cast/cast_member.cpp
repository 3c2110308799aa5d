// The cast member: its class and level text, the default tables, set-up with
// its slot and variant discovery, the animation states and walking, signals,
// the post-pose step, random lines, song control, fades and the debug line.

#include "cast/cast_member.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/skeleton_graph.h"
#include "cast/conversation_controller.h"
#include "cast/conversation_node_talk.h"
#include "cast/songmoveblockactor.h"
#include "framework/dialog_database.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "framework/property_converter.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "cast/game_tweaks.h"
#include "platform/controls.h"
#include "render/font.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;

int CCastMember::fileVersion = 2;
// Registers the class by name with its factory, the version variable, CCastMemberBase as parent
// and the object size, so the registry can create instances and read saved levels of version 2.
CEntityClassType CCastMember::registryEntry("CCastMember", &CCastMember::CreateFunc, &CCastMember::fileVersion, 2,
                                            &CCastMemberBase::registryEntry, int(sizeof(CCastMember)), nullptr);
// Shared by every cast member: debugRender uses it as a running line counter so each member's line
// sits 12 pixels above the previous one. It only grows in this file.
int CCastMember::nCastMemberDebugPrintOffset = 0;

// Level-text keys, one per animation slot in ESlot order. readPropertyText matches them
// case-insensitively and writeText writes them back, so reordering this list changes which slot a
// saved key fills.
const char* const CCastMember::kAnim_Texts[kNumAnimSlots] = {
    "Anim_idle_normal", "Anim_walk", "Anim_idle_happy", "Anim_idle_sad", "Anim_idle_angry", "Anim_idle_scared",
    "Anim_idle_distracted", "Anim_idle_lpad", "Anim_idle_lpad2", "Anim_idle_meditating", "Anim_idle_cool",
    "Anim_idle_paranoid", "Anim_idle_sleep", "Anim_idle_nervous",
    "Anim_occ_normal", "Anim_occ_angry", "Anim_occ_lpad", "Anim_occ_sad", "Anim_occ_happy", "Anim_occ_sleepy",
    "Anim_occ_scared", "Anim_occ_lpad2", "Anim_occ_meditating", "Anim_occ_cool", "Anim_occ_distracted",
    "Anim_occ_paranoid", "Anim_occ_nervous",
    "Anim_talk_normal", "Anim_talk_happy", "Anim_talk_sad", "Anim_talk_angry", "Anim_talk_sleepy",
    "Anim_talk_scared", "Anim_talk_lpad", "Anim_talk_meditating", "Anim_talk_dance", "Anim_talk_nervous",
    "Anim_talk_cool", "Anim_talk_distracted", "Anim_talk_parnoid",
    "Anim_sitting_normal", "Anim_sitting_happy", "Anim_sitting_sad", "Anim_sitting_angry",
    "Anim_sitting_talk_normal", "Anim_sitting_talk_happy", "Anim_sitting_talk_sad", "Anim_sitting_talk_angry",
    "Anim_sitting_occ_normal", "Anim_sitting_occ_happy", "Anim_sitting_occ_sad", "Anim_sitting_occ_angry",
    "Anim_dance"};

namespace {

using M = CCastMember;

// Slot numbers, as the key table orders them.
enum ESlot : int {
  // Slot numbers index kAnim_Texts, the animation name and index arrays and the default tables, so
  // their order must match kAnim_Texts entry for entry.
  kIdleNormal = 0, kWalk, kIdleHappy, kIdleSad, kIdleAngry, kIdleScared, kIdleDistracted, kIdleLPad, kIdleLPad2,
  kIdleMeditating, kIdleCool, kIdleParanoid, kIdleSleep, kIdleNervous,
  kOccNormal, kOccAngry, kOccLPad, kOccSad, kOccHappy, kOccSleepy, kOccScared, kOccLPad2, kOccMeditating, kOccCool,
  kOccDistracted, kOccParanoid, kOccNervous,
  kTalkNormal, kTalkHappy, kTalkSad, kTalkAngry, kTalkSleepy, kTalkScared, kTalkLPad, kTalkMeditating, kTalkDance,
  kTalkNervous, kTalkCool, kTalkDistracted, kTalkParanoid,
  kSitNormal, kSitHappy, kSitSad, kSitAngry, kSitTalkNormal, kSitTalkHappy, kSitTalkSad, kSitTalkAngry,
  kSitOccNormal, kSitOccHappy, kSitOccSad, kSitOccAngry,
  kDance
};
// Keeps the enum and the slot count in step. A new slot needs a key in kAnim_Texts, a name here
// and a place in the default tables.
static_assert(kDance == CCastMember::kNumAnimSlots - 1);

// A table entry of kNone makes the idle, talk and sit getters play their normal slot instead, and
// makes getOccAnimationIndex return -1 so no fidget starts.
constexpr int kNone = -1;   // no slot: the choice's fallback (or nothing for occasionals)
// End modes passed through play to the model instance. Idle, walk, talk and sit choices use
// kEndLoop; fidgets, waves and song moves use kEndHold, and processState waits for those to
// finish.
constexpr int kEndLoop = -3;
constexpr int kEndHold = -2;
constexpr float kTimerAfterSong = 99999.9f;

// The slots a mood plays: [standing, sitting] for idle, occasional and talk;
// [not talking, talking] for sit.
struct SMoodRow {
  // Each field is indexed by posture: 0 for standing and 1 for sitting. For sit, the index is 0
  // when not talking and 1 when talking.
  int idle[2], occ[2], talk[2], sit[2];
};
// Indexed directly by the mood value. Rows whose sitting column repeats the standing slot keep the
// standing animation while seated, and rows with sit {kNone, kNone} fall back to kSitNormal
// through getSitAnimationIndex.
constexpr SMoodRow kMoodRows[] = {
    {{kIdleNormal, kSitNormal},
     {kOccNormal, kSitOccNormal},
     {kTalkNormal, kSitTalkNormal},
     {kSitNormal, kSitTalkNormal}},
    {{kIdleHappy, kSitHappy}, {kOccHappy, kSitOccHappy}, {kTalkHappy, kSitTalkHappy}, {kSitHappy, kSitTalkHappy}},
    {{kIdleSad, kSitSad}, {kOccSad, kSitOccSad}, {kTalkSad, kSitTalkSad}, {kSitSad, kSitTalkSad}},
    {{kIdleNormal, kIdleNormal}, {kNone, kNone}, {kTalkDance, kTalkDance}, {kNone, kNone}},
    {{kIdleLPad, kIdleLPad}, {kOccLPad, kNone}, {kTalkLPad, kTalkLPad}, {kNone, kNone}},
    {{kIdleNervous, kIdleNervous}, {kOccNervous, kNone}, {kTalkNervous, kTalkNervous}, {kNone, kNone}},
    {{kIdleAngry, kSitAngry}, {kOccAngry, kSitOccAngry}, {kTalkAngry, kSitTalkAngry}, {kSitAngry, kSitTalkAngry}},
    {{kIdleCool, kIdleCool}, {kOccCool, kNone}, {kTalkCool, kTalkCool}, {kNone, kNone}},
    {{kIdleScared, kIdleScared}, {kOccScared, kNone}, {kTalkScared, kTalkScared}, {kNone, kNone}},
    {{kIdleDistracted, kIdleDistracted}, {kOccDistracted, kNone}, {kTalkDistracted, kTalkDistracted}, {kNone, kNone}},
    {{kIdleSleep, kIdleSleep}, {kOccSleepy, kNone}, {kTalkSleepy, kTalkSleepy}, {kNone, kNone}},
    {{kIdleNervous, kIdleNervous}, {kOccNervous, kNone}, {kTalkNervous, kTalkNervous}, {kNone, kNone}},
    {{kIdleMeditating, kIdleMeditating}, {kOccMeditating, kNone}, {kTalkMeditating, kTalkMeditating}, {kNone, kNone}},
    {{kIdleParanoid, kIdleParanoid}, {kOccParanoid, kNone}, {kTalkParanoid, kTalkParanoid}, {kNone, kNone}},
    {{kIdleAngry, kSitAngry}, {kOccAngry, kSitOccAngry}, {kTalkAngry, kSitTalkAngry}, {kSitAngry, kSitTalkAngry}},
    {{kIdleLPad2, kIdleLPad2}, {kOccLPad2, kNone}, {kTalkLPad, kTalkLPad}, {kNone, kNone}},
    {{kIdleNormal, kIdleNormal}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}},
    {{kIdleNormal, kIdleNormal}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}},
};
// Returned for moods outside the table. Every getter then falls back to its normal slot, and
// fidgets are off.
constexpr SMoodRow kNoMoodRow = {{kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}};

// The bound is the row count of kMoodRows, so a mood of -1 or one past the last row gets
// kNoMoodRow rather than reading out of range.
const SMoodRow& moodRow(int32_t mood) {
  return mood >= 0 && mood < int32_t(sizeof kMoodRows / sizeof kMoodRows[0]) ? kMoodRows[mood] : kNoMoodRow;
}

// ---- default animation tables ------------------------------------------------------------

using AnimTable = std::array<const char*, CCastMember::kNumAnimSlots>;   // null: no default

// A null entry means the slot has no default. setup then skips it, or, for idle and walk, uses the
// fallback pair chosen by speaker.
AnimTable makeGenericMale() {
  AnimTable m{};
  m[kIdleNormal] = "idle_norm01";
  m[kWalk] = "walk_norm01";
  m[kIdleHappy] = "idle_happy01";
  m[kIdleSad] = "idle_sad01";
  // Chained assignment: the three moods share one clip.
  m[kIdleAngry] = m[kIdleScared] = m[kIdleDistracted] = "idle_norm03";
  m[kIdleLPad] = "idle_lpad_holding01";
  m[kOccNormal] = m[kOccAngry] = "occ_norm01";
  m[kOccLPad] = "occ_lpad_holding01";
  m[kOccSad] = "occ_sad01";
  m[kTalkNormal] = "talk_brack01";
  m[kTalkHappy] = "talk_happy01";
  m[kTalkSad] = "talk_sad01";
  m[kTalkAngry] = "talk_angry01";
  // The loops rely on the sit slots being contiguous in ESlot. For example, kSitNormal..kSitAngry
  // covers four slots that all get the same clip.
  for (int s = kSitNormal; s <= kSitAngry; ++s) m[s] = "sit_idle_norm01";
  for (int s = kSitTalkNormal; s <= kSitTalkAngry; ++s) m[s] = "sit_talk_norm01";
  for (int s = kSitOccNormal; s <= kSitOccAngry; ++s) m[s] = "sit_occ_norm01";
  m[kDance] = "dance_brack01";
  return m;
}

// The female table has no walk-free gaps in idle or talk, but it leaves kDance and the sit
// occasional slots null.
AnimTable makeGenericFemale() {
  AnimTable f{};
  f[kIdleNormal] = "idle_nelka1";
  f[kWalk] = "walk_nelka1";
  f[kIdleHappy] = "idle_happy01";
  f[kIdleSad] = "idle_sad_nelka01";
  f[kIdleAngry] = "idle_angry_zelka01";
  f[kIdleScared] = "idle_scared01";
  f[kIdleDistracted] = "idle_entranced01";
  f[kIdleLPad] = "idle_lpad_holding01";
  f[kOccNormal] = "occ_norm01";
  f[kOccAngry] = "occ_angry01";
  f[kOccLPad] = "occ_lpad_holding01";
  f[kOccSad] = "occ_sad_nelka01";
  f[kTalkNormal] = "talk_norm01";
  f[kTalkHappy] = "talk_happy01";
  f[kTalkSad] = "talk_sad03";
  f[kTalkAngry] = "talk_angry01";
  f[kSitNormal] = "sit_idle_norm01";
  f[kSitHappy] = "sit_idle_happy01";
  f[kSitSad] = f[kSitAngry] = "sit_idle_sad01";
  f[kSitTalkNormal] = "sit_talk_norm01";
  f[kSitTalkHappy] = "sit_talk_happy01";
  f[kSitTalkSad] = f[kSitTalkAngry] = "sit_talk_sad01";
  return f;
}

// Built once during static initialisation. The character tables below copy these, so they must be
// defined before them in this file.
const AnimTable kGenericMaleDefault_Animations = makeGenericMale();
const AnimTable kGenericFemaleDefault_Animations = makeGenericFemale();

// The characters' own tables start from the generic table of their sex.
AnimTable makeLead() {
  // The lead starts from the female table and sets only idle, walk and both dance slots. The idle
  // and walk values equal the generic ones, so the real change is dance.
  AnimTable t = kGenericFemaleDefault_Animations;
  t[kIdleNormal] = "idle_nelka1";
  t[kWalk] = "walk_nelka1";
  t[kTalkDance] = t[kDance] = "dance_nelka01";
  return t;
}

AnimTable makePuppet() {
  AnimTable t = kGenericMaleDefault_Animations;
  // Every standing idle and even walk play the same clip for this character. setup's speaker-7
  // fallback uses that clip too.
  for (int s : {int(kWalk), int(kIdleNormal), int(kIdleHappy), int(kIdleSad), int(kIdleAngry), int(kIdleScared),
                int(kIdleDistracted)})
    t[s] = "idle_quib_klem01";
  // Covers sit idle and sit talk (kSitNormal through kSitTalkAngry) but leaves the sit occasional
  // slots with the male defaults.
  for (int s = kSitNormal; s <= kSitTalkAngry; ++s) t[s] = "idle_quib_klem01";
  return t;
}

const AnimTable kNelkaDefault_Animations = makeLead();
// Plain copies of a generic table, kept as separate names so defaultAnimations can list one entry
// per speaker.
const AnimTable kMardDefault_Animations = kGenericMaleDefault_Animations;
const AnimTable kPimDefault_Animations = kGenericFemaleDefault_Animations;
const AnimTable kBrackDefault_Animations = kGenericMaleDefault_Animations;
const AnimTable kDovanDefault_Animations = kGenericMaleDefault_Animations;
const AnimTable kZelkaDefault_Animations = kGenericFemaleDefault_Animations;
const AnimTable kKlemDefault_Animations = kGenericMaleDefault_Animations;
const AnimTable kQuibDefault_Animations = makePuppet();
const AnimTable kVelsaDefault_Animations = kGenericFemaleDefault_Animations;
const AnimTable kTebbelDefault_Animations = kGenericMaleDefault_Animations;
const AnimTable kBrennickDefault_Animations = kGenericMaleDefault_Animations;
const AnimTable kGrandmaDefault_Animations = kGenericFemaleDefault_Animations;
const AnimTable kPellowDefault_Animations = kGenericMaleDefault_Animations;

// The speaker's default animation table; null for speakers without one.
const AnimTable* defaultAnimations(int32_t speaker) {
  // Indexed by speaker 0..12. Entries point at the named tables above, so the order must follow
  // the speaker numbers.
  static const AnimTable* const kBySpeaker[13] = {
      &kNelkaDefault_Animations,  &kMardDefault_Animations,   &kPimDefault_Animations,
      &kBrackDefault_Animations,  &kDovanDefault_Animations,  &kZelkaDefault_Animations,
      &kKlemDefault_Animations,   &kQuibDefault_Animations,   &kVelsaDefault_Animations,
      &kTebbelDefault_Animations, &kBrennickDefault_Animations, &kGrandmaDefault_Animations,
      &kPellowDefault_Animations};
  // Speakers 13, 14, 17..24 and anything out of range get null and therefore no default
  // animations.
  if (speaker >= 0 && speaker <= 12) return kBySpeaker[speaker];
  // Speakers 15 and 25 use the male table and 16 the female one, matching bIsFemale, which counts
  // 16 but not 15 or 25 as female.
  if (speaker == 15 || speaker == 25) return &kGenericMaleDefault_Animations;
  if (speaker == 16) return &kGenericFemaleDefault_Animations;
  return nullptr;
}

// ---- default random-line tables ------------------------------------------------------------
// Five numbered takes of one line family per speaker and kind (empty entries:
// no line); a speaker without a table of a kind takes no defaults of it.
using TagTable = const char* const[CCastMember::kNumRandomTags];

const TagTable kNelkaDefault_Random_Present_Tag = {"Play_Nelka_WrongObject_01", "Play_Nelka_WrongObject_02",
                                                   "Play_Nelka_WrongObject_03", "Play_Nelka_WrongObject_04",
                                                   "Play_Nelka_WrongObject_05"};
// All five takes are empty. setup copies them, and vRandomLine counts no non-empty takes, so this
// speaker plays no line of this kind.
const TagTable kNelkaDefault_Random_Busy_Tag = {"", "", "", "", ""};
const TagTable kNelkaDefault_Random_Combo_Tag = {"Play_ComboFail_01", "Play_ComboFail_02", "Play_ComboFail_03",
                                                 "Play_ComboFail_04", "Play_ComboFail_05"};
const TagTable kMardDefault_Random_Present_Tag = {"Play_Mardrake_WrongObject_01", "Play_Mardrake_WrongObject_02",
                                                  "Play_Mardrake_WrongObject_03", "Play_Mardrake_WrongObject_04",
                                                  "Play_Mardrake_WrongObject_05"};
const TagTable kMardDefault_Random_Busy_Tag = {"Play_Mardrake_Busy_01", "Play_Mardrake_Busy_02",
                                               "Play_Mardrake_Busy_03", "Play_Mardrake_Busy_04",
                                               "Play_Mardrake_Busy_05"};
const TagTable kMardDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kMardDefault_Random_Success_Tag = {"Play_RhythmMard_Mard_01", "Play_RhythmMard_Mard_02",
                                                  "Play_RhythmMard_Mard_03", "Play_RhythmMard_Mard_04",
                                                  "Play_RhythmMard_Mard_05"};
// Success and failure share the same five takes, so either kind plays from one pool.
const TagTable kMardDefault_Random_Failure_Tag = {"Play_RhythmMard_Mard_01", "Play_RhythmMard_Mard_02",
                                                  "Play_RhythmMard_Mard_03", "Play_RhythmMard_Mard_04",
                                                  "Play_RhythmMard_Mard_05"};
const TagTable kPimDefault_Random_Present_Tag = {"Play_Pim_WrongObject_01", "Play_Pim_WrongObject_02",
                                                 "Play_Pim_WrongObject_03", "Play_Pim_WrongObject_04",
                                                 "Play_Pim_WrongObject_05"};
const TagTable kPimDefault_Random_Busy_Tag = {"Play_Pim_Busy_01", "Play_Pim_Busy_02", "Play_Pim_Busy_03",
                                              "Play_Pim_Busy_04", "Play_Pim_Busy_05"};
const TagTable kPimDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kPimDefault_Random_Success_Tag = {"Play_RhythmPimZ_PimZ_01", "Play_RhythmPimZ_PimZ_02",
                                                 "Play_RhythmPimZ_PimZ_03", "Play_RhythmPimZ_PimZ_04",
                                                 "Play_RhythmPimZ_PimZ_05"};
const TagTable kPimDefault_Random_Failure_Tag = {"Play_RhythmPimZ_PimZ_01", "Play_RhythmPimZ_PimZ_02",
                                                 "Play_RhythmPimZ_PimZ_03", "Play_RhythmPimZ_PimZ_04",
                                                 "Play_RhythmPimZ_PimZ_05"};
const TagTable kBrackDefault_Random_Present_Tag = {"Play_Brack_WrongObject_01", "Play_Brack_WrongObject_02",
                                                   "Play_Brack_WrongObject_03", "Play_Brack_WrongObject_04",
                                                   "Play_Brack_WrongObject_05"};
const TagTable kBrackDefault_Random_Busy_Tag = {"Play_Brack_Busy_01", "Play_Brack_Busy_02", "Play_Brack_Busy_03",
                                                "Play_Brack_Busy_04", "Play_Brack_Busy_05"};
const TagTable kBrackDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kBrackDefault_Random_Success_Tag = {"Play_RhythmBrack_Brack_01", "Play_RhythmBrack_Brack_02",
                                                   "Play_RhythmBrack_Brack_03", "Play_RhythmBrack_Brack_04",
                                                   "Play_RhythmBrack_Brack_05"};
const TagTable kBrackDefault_Random_Failure_Tag = {"Play_RhythmBrack_Brack_01", "Play_RhythmBrack_Brack_02",
                                                   "Play_RhythmBrack_Brack_03", "Play_RhythmBrack_Brack_04",
                                                   "Play_RhythmBrack_Brack_05"};
const TagTable kDovanDefault_Random_Present_Tag = {"Play_Dovan_WrongObject_01", "Play_Dovan_WrongObject_02",
                                                   "Play_Dovan_WrongObject_03", "Play_Dovan_WrongObject_04",
                                                   "Play_Dovan_WrongObject_05"};
const TagTable kDovanDefault_Random_Busy_Tag = {"Play_Dovan_Busy_01", "Play_Dovan_Busy_02", "Play_Dovan_Busy_03",
                                                "Play_Dovan_Busy_04", "Play_Dovan_Busy_05"};
const TagTable kDovanDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kDovanDefault_Random_Success_Tag = {"Play_RhythmDovn_Dovn_01", "Play_RhythmDovn_Dovn_02",
                                                   "Play_RhythmDovn_Dovn_03", "Play_RhythmDovn_Dovn_04",
                                                   "Play_RhythmDovn_Dovn_05"};
// The failure takes are listed out of numeric order. A take is picked by position, so order
// matters only for which positions are filled.
const TagTable kDovanDefault_Random_Failure_Tag = {"Play_RhythmDovn_Fail_06", "Play_RhythmDovn_Fail_08",
                                                   "Play_RhythmDovn_Fail_05", "Play_RhythmDovn_Fail_03",
                                                   "Play_RhythmDovn_Fail_01"};
const TagTable kZelkaDefault_Random_Present_Tag = {"Play_Zelka_WrongObject_01", "Play_Zelka_WrongObject_02",
                                                   "Play_Zelka_WrongObject_03", "Play_Zelka_WrongObject_04",
                                                   "Play_Zelka_WrongObject_05"};
const TagTable kZelkaDefault_Random_Busy_Tag = {"Play_Zelka_Busy_01", "Play_Zelka_Busy_02", "Play_Zelka_Busy_03",
                                                "Play_Zelka_Busy_04", "Play_Zelka_Busy_05"};
const TagTable kZelkaDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kZelkaDefault_Random_Success_Tag = {"Play_RhythmZelka_Zelka_01", "Play_RhythmZelka_Zelka_02",
                                                   "Play_RhythmZelka_Zelka_03", "Play_RhythmZelka_Zelka_04",
                                                   "Play_RhythmZelka_Zelka_05"};
const TagTable kZelkaDefault_Random_Failure_Tag = {"Play_Rhythm_Zelka_Fail_03", "Play_Rhythm_Zelka_Fail_09",
                                                   "Play_Rhythm_Zelka_Fail_05", "Play_Rhythm_Zelka_Fail_01",
                                                   "Play_Rhythm_Zelka_Fail_07"};
const TagTable kKlemDefault_Random_Present_Tag = {"Play_Klem_WrongObject_01", "Play_Klem_WrongObject_02",
                                                  "Play_Klem_WrongObject_03", "Play_Klem_WrongObject_04",
                                                  "Play_Klem_WrongObject_05"};
const TagTable kKlemDefault_Random_Busy_Tag = {"Play_Klem_Busy_01", "Play_Klem_Busy_02", "Play_Klem_Busy_03",
                                               "Play_Klem_Busy_04", "Play_Klem_Busy_05"};
const TagTable kKlemDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kKlemDefault_Random_Success_Tag = {"Play_RhythmKelm_Kelm_01", "Play_RhythmKelm_Kelm_02",
                                                  "Play_RhythmKelm_Kelm_03", "Play_RhythmKelm_Kelm_04",
                                                  "Play_RhythmKelm_Kelm_05"};
const TagTable kKlemDefault_Random_Failure_Tag = {"Play_RhythmKelm_Kelm_01", "Play_RhythmKelm_Kelm_02",
                                                  "Play_RhythmKelm_Kelm_03", "Play_RhythmKelm_Kelm_04",
                                                  "Play_RhythmKelm_Kelm_05"};
const TagTable kVelsaDefault_Random_Present_Tag = {"Play_Velsa_WrongObject_01", "Play_Velsa_WrongObject_02",
                                                   "Play_Velsa_WrongObject_03", "Play_Velsa_WrongObject_04",
                                                   "Play_Velsa_WrongObject_05"};
const TagTable kVelsaDefault_Random_Busy_Tag = {"Play_Velsa_Busy_01", "Play_Velsa_Busy_02", "Play_Velsa_Busy_03",
                                                "Play_Velsa_Busy_04", "Play_Velsa_Busy_05"};
const TagTable kVelsaDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kVelsaDefault_Random_Success_Tag = {"Play_RhythmVelq_Velq_01", "Play_RhythmVelq_Velq_02",
                                                   "Play_RhythmVelq_Velq_03", "Play_RhythmVelq_Velq_04",
                                                   "Play_RhythmVelq_Velq_05"};
const TagTable kVelsaDefault_Random_Failure_Tag = {"Play_RhythmVelq_Velq_01", "Play_RhythmVelq_Velq_02",
                                                   "Play_RhythmVelq_Velq_03", "Play_RhythmVelq_Velq_04",
                                                   "Play_RhythmVelq_Velq_05"};
const TagTable kTebbelDefault_Random_Present_Tag = {"Play_Tebbel_WrongObject_01", "Play_Tebbel_WrongObject_02",
                                                    "Play_Tebbel_WrongObject_03", "Play_Tebbel_WrongObject_04",
                                                    "Play_Tebbel_WrongObject_05"};
const TagTable kTebbelDefault_Random_Busy_Tag = {"Play_Tebbel_Busy_01", "Play_Tebbel_Busy_02", "Play_Tebbel_Busy_03",
                                                 "Play_Tebbel_Busy_04", "Play_Tebbel_Busy_05"};
const TagTable kTebbelDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kTebbelDefault_Random_Success_Tag = {"Play_RhythmTebb_Tebb_01", "Play_RhythmTebb_Tebb_02",
                                                    "Play_RhythmTebb_Tebb_03", "Play_RhythmTebb_Tebb_04",
                                                    "Play_RhythmTebb_Tebb_05"};
const TagTable kTebbelDefault_Random_Failure_Tag = {"Play_RhythmTebb_Tebb_01", "Play_RhythmTebb_Tebb_02",
                                                    "Play_RhythmTebb_Tebb_03", "Play_RhythmTebb_Tebb_04",
                                                    "Play_RhythmTebb_Tebb_05"};
const TagTable kBrennickDefault_Random_Present_Tag = {"Play_Brennick_WrongObject_01", "Play_Brennick_WrongObject_02",
                                                      "Play_Brennick_WrongObject_03", "Play_Brennick_WrongObject_04",
                                                      "Play_Brennick_WrongObject_05"};
const TagTable kBrennickDefault_Random_Busy_Tag = {"Play_Brennick_Busy_01", "Play_Brennick_Busy_02",
                                                   "Play_Brennick_Busy_03", "Play_Brennick_Busy_04",
                                                   "Play_Brennick_Busy_05"};
const TagTable kBrennickDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kGrandmaDefault_Random_Present_Tag = {"Play_MrsQuarne_WrongObject_01", "Play_MrsQuarne_WrongObject_02",
                                                     "Play_MrsQuarne_WrongObject_03", "Play_MrsQuarne_WrongObject_04",
                                                     "Play_MrsQuarne_WrongObject_05"};
const TagTable kGrandmaDefault_Random_Busy_Tag = {"Play_MrsQuarne_Busy_01", "Play_MrsQuarne_Busy_02",
                                                  "Play_MrsQuarne_Busy_03", "Play_MrsQuarne_Busy_04",
                                                  "Play_MrsQuarne_Busy_05"};
const TagTable kGrandmaDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kPellowDefault_Random_Present_Tag = {"Play_Pellow_WrongObject_01", "Play_Pellow_WrongObject_02",
                                                    "Play_Pellow_WrongObject_03", "Play_Pellow_WrongObject_04",
                                                    "Play_Pellow_WrongObject_05"};
const TagTable kPellowDefault_Random_Busy_Tag = {"Play_Pellow_Busy_01", "Play_Pellow_Busy_02", "Play_Pellow_Busy_03",
                                                 "Play_Pellow_Busy_04", "Play_Pellow_Busy_05"};
const TagTable kPellowDefault_Random_Combo_Tag = {"", "", "", "", ""};
// These generic tables reuse another speaker's present takes, so generic speakers of either sex
// play those lines as their wrong-object responses.
const TagTable kGenericMaleDefault_Random_Present_Tag = {"Play_Brack_WrongObject_01", "Play_Brack_WrongObject_02",
                                                         "Play_Brack_WrongObject_03", "Play_Brack_WrongObject_04",
                                                         "Play_Brack_WrongObject_05"};
const TagTable kGenericMaleDefault_Random_Busy_Tag = {"Play_GenM_Busy_01", "Play_GenM_Busy_02", "Play_GenM_Busy_03",
                                                      "Play_GenM_Busy_04", "Play_GenM_Busy_05"};
const TagTable kGenericMaleDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kGenericFemaleDefault_Random_Present_Tag = {"Play_Nelka_WrongObject_01", "Play_Nelka_WrongObject_02",
                                                           "Play_Nelka_WrongObject_03", "Play_Nelka_WrongObject_04",
                                                           "Play_Nelka_WrongObject_05"};
const TagTable kGenericFemaleDefault_Random_Busy_Tag = {"Play_GenF_Busy_01", "Play_GenF_Busy_02", "Play_GenF_Busy_03",
                                                        "Play_GenF_Busy_04", "Play_GenF_Busy_05"};
const TagTable kGenericFemaleDefault_Random_Combo_Tag = {"", "", "", "", ""};
const TagTable kGenericMale2Default_Random_Present_Tag = {"Play_Brack_WrongObject_01", "Play_Brack_WrongObject_02",
                                                          "Play_Brack_WrongObject_03", "Play_Brack_WrongObject_04",
                                                          "Play_Brack_WrongObject_05"};
const TagTable kGenericMale2Default_Random_Busy_Tag = {"Play_GenM_Busy_01", "Play_GenM_Busy_02", "Play_GenM_Busy_03",
                                                       "Play_GenM_Busy_04", "Play_GenM_Busy_05"};
const TagTable kGenericMale2Default_Random_Combo_Tag = {"", "", "", "", ""};

// By speaker (0..25) and kind (Present, Busy, Combination, Success, Failure).
const char* const* const kDefaultRandomTags[kSpeakerCount][eRandom_MAX] = {
    {kNelkaDefault_Random_Present_Tag, kNelkaDefault_Random_Busy_Tag, kNelkaDefault_Random_Combo_Tag, nullptr, nullptr},
    {kMardDefault_Random_Present_Tag, kMardDefault_Random_Busy_Tag, kMardDefault_Random_Combo_Tag,
     kMardDefault_Random_Success_Tag, kMardDefault_Random_Failure_Tag},
    {kPimDefault_Random_Present_Tag, kPimDefault_Random_Busy_Tag, kPimDefault_Random_Combo_Tag,
     kPimDefault_Random_Success_Tag, kPimDefault_Random_Failure_Tag},
    {kBrackDefault_Random_Present_Tag, kBrackDefault_Random_Busy_Tag, kBrackDefault_Random_Combo_Tag,
     kBrackDefault_Random_Success_Tag, kBrackDefault_Random_Failure_Tag},
    {kDovanDefault_Random_Present_Tag, kDovanDefault_Random_Busy_Tag, kDovanDefault_Random_Combo_Tag,
     kDovanDefault_Random_Success_Tag, kDovanDefault_Random_Failure_Tag},
    {kZelkaDefault_Random_Present_Tag, kZelkaDefault_Random_Busy_Tag, kZelkaDefault_Random_Combo_Tag,
     kZelkaDefault_Random_Success_Tag, kZelkaDefault_Random_Failure_Tag},
    {kKlemDefault_Random_Present_Tag, kKlemDefault_Random_Busy_Tag, kKlemDefault_Random_Combo_Tag,
     kKlemDefault_Random_Success_Tag, kKlemDefault_Random_Failure_Tag},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {kVelsaDefault_Random_Present_Tag, kVelsaDefault_Random_Busy_Tag, kVelsaDefault_Random_Combo_Tag,
     kVelsaDefault_Random_Success_Tag, kVelsaDefault_Random_Failure_Tag},
    {kTebbelDefault_Random_Present_Tag, kTebbelDefault_Random_Busy_Tag, kTebbelDefault_Random_Combo_Tag,
     kTebbelDefault_Random_Success_Tag, kTebbelDefault_Random_Failure_Tag},
    {kBrennickDefault_Random_Present_Tag, kBrennickDefault_Random_Busy_Tag, kBrennickDefault_Random_Combo_Tag, nullptr,
     nullptr},
    {kGrandmaDefault_Random_Present_Tag, kGrandmaDefault_Random_Busy_Tag, kGrandmaDefault_Random_Combo_Tag, nullptr,
     nullptr},
    {kPellowDefault_Random_Present_Tag, kPellowDefault_Random_Busy_Tag, kPellowDefault_Random_Combo_Tag, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {kGenericMaleDefault_Random_Present_Tag, kGenericMaleDefault_Random_Busy_Tag, kGenericMaleDefault_Random_Combo_Tag,
     nullptr, nullptr},
    {kGenericFemaleDefault_Random_Present_Tag, kGenericFemaleDefault_Random_Busy_Tag,
     kGenericFemaleDefault_Random_Combo_Tag, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {kGenericMale2Default_Random_Present_Tag, kGenericMale2Default_Random_Busy_Tag,
     kGenericMale2Default_Random_Combo_Tag, nullptr, nullptr},
};

// Returns null for an unknown speaker or a missing table, and setup then leaves the tag empty.
// kind and j must already be below eRandom_MAX and kNumRandomTags, because neither is checked
// here.
const char* defaultRandomTag(int32_t speaker, int kind, int j) {
  if (speaker < 0 || speaker >= kSpeakerCount) return nullptr;
  // Rows are per speaker and columns per kind. Success and failure columns are null for several
  // speakers, so those speakers get no defaults of those kinds.
  const char* const* table = kDefaultRandomTags[speaker][kind];
  return table ? table[j] : nullptr;
}

// ---- signal tags -------------------------------------------------------------------------

const char* const kSignalTags200[] = {
    "Play_Boss_1_Brack_01", "Play_Boss_1_Brack_03", "Play_Boss_1_Brack_05", "Play_Boss_1_Brack_07",
    "Play_Boss_1_Brack_10", "Play_Boss_1_Brack_12", "Play_Boss_2_Brack_01", "Play_Boss_2_Brack_03",
    "Play_Boss_2_Brack_05", "Play_Boss_2_Brack_07", "Play_Boss_2_Brack_09", "Play_Boss_2_Brack_11",
    "Play_Boss_3_Brack_13", "Play_Boss_3_Brack_14",
    // 214
    "Play_RhythmMard_Mard_03", "Play_RhythmMard_Mard_04", "Play_RhythmMard_Outro_02", "Play_Omni_Sound_Dovn_01",
    "Play_RhythmDovn_Fail_06", "Play_RhythmDovn_Fail_08", "Play_RhythmDovn_Fail_05", "Play_Omni_Sound_Brack_02",
    "Play_Omni_Sound_Brack_03", "Play_RhythmTebb_Tebb_02", "Play_RhythmTebb_Tebb_03", "Play_RhythmTebb_Tebb_04",
    "Play_Omni_Sound_Tebb_01", "Play_Omni_Sound_Kelm_01", "Play_RhythmKelm_Fail_07", "Play_RhythmKelm_Outro_03",
    "Play_RhythmKelm_Outro_05", "Play_RhythmKelm_Quib_01", "Play_RhythmKelm_Outro_06", "Play_RhythmKelm_Success_08",
    "Play_Omni_Sound_Kelm_02",
    // 235
    "Play_RhythmDovn_Success_01", "Play_RhythmBrack_Confused_01", "Play_RhythmBrack_Confused_05",
    "Play_Omni_Sound_Mard_02", "Play_Omni_Sound_Mard_01", "Play_RhythmTebb_Success_01",
    "Play_RhythmTebb_Confused_06", "Play_RhythmTebb_Fail_08", "Play_rhythm_dovn_fail_03", "Play_Omni_Sound_Mard_06",
    "Play_Omni_Sound_Mard_07", "Play_RhythmKelm_Quib_01", "Play_Cinemat_E2L10_ALL_Brack",
    "Play_Cinemat_E2L10_ALL_Tebb", "Play_Cinemat_E2L10_ALL_Quib", "Play_RhythmDovn_Success_02",
    "Play_RhythmDovn_Success_05", "Play_RhythmDovn_Success_08", "Play_RhythmDovn_Success_09",
    "Play_RhythmTebb_Success_02", "Play_RhythmTebb_Success_06", "Play_RhythmTebb_Success_10",
    "Play_RhythmBrack_Intro_01", "Play_RhythmBrack_Intro_02", "Play_RhythmBrack_Brack_03",
    "Play_RhythmDovn_Intro_02", "Play_Rhythm_Dovan_Intro01", "Play_RhythmDovn_Dovn_01"};
// Signals 200..262 index this table at signal - 200; for example, 214 gives entry 14, the first
// after the "214" mark. The count must stay 63 to match signalTag's upper bound.
static_assert(sizeof kSignalTags200 / sizeof kSignalTags200[0] == 63);

const char* const kSignalTags300[] = {
    "Play_Boss_1_Nelka_02", "Play_Boss_1_Nelka_04", "Play_Boss_1_Nelka_06", "Play_Boss_1_Nelka_08",
    "Play_Boss_1_Nelka_09", "Play_Boss_1_Nelka_11", "Play_Boss_2_Nelka_02", "Play_Boss_2_Nelka_04",
    "Play_Boss_2_Nelka_06", "Play_Boss_2_Nelka_08", "Play_Boss_2_Nelka_10", "Play_Boss_2_Nelka_12",
    "Play_Boss_3_Nelka_01", "Play_Boss_3_Nelka_02", "Play_Boss_3_Nelka_03", "Play_Boss_3_Nelka_04",
    "Play_Boss_3_Nelka_05", "Play_Boss_3_Nelka_06", "Play_Boss_3_Nelka_07", "Play_Boss_3_Nelka_08",
    "Play_Boss_3_Nelka_09", "Play_Boss_3_Nelka_10", "Play_Boss_3_Nelka_11", "Play_Boss_3_Nelka_12"};
// Signals 300..323 map here. The assert keeps the table length equal to the range in signalTag.
static_assert(sizeof kSignalTags300 / sizeof kSignalTags300[0] == 24);

const char* const kSignalTags350[] = {
    "Play_RhythmZelka_Intro_01", "Play_RhythmZelka_Intro_02",
    "Play_RhythmZelka_Zelka_01", "Play_RhythmZelka_Zelka_02", "Play_RhythmZelka_Zelka_03",
    "Play_RhythmZelka_Zelka_04", "Play_RhythmZelka_Zelka_05", "Play_RhythmZelka_Zelka_06",
    "Play_RhythmZelka_Zelka_07", "Play_RhythmZelka_Zelka_08", "Play_RhythmZelka_Zelka_09",
    "Play_RhythmZelka_Zelka_10",
    "Play_RhythmZelka_Outro_01", "Play_RhythmZelka_Outro_02",
    "Play_RhythmZelka_Success_01", "Play_RhythmZelka_Success_02", "Play_RhythmZelka_Success_03",
    "Play_RhythmZelka_Success_04", "Play_RhythmZelka_Success_05", "Play_RhythmZelka_Success_06",
    "Play_RhythmZelka_Success_07", "Play_RhythmZelka_Success_08", "Play_RhythmZelka_Success_09",
    "Play_RhythmZelka_Success_10",
    "Play_RhythmZelka_Fail_01", "Play_RhythmZelka_Fail_02", "Play_RhythmZelka_Fail_03", "Play_RhythmZelka_Fail_04",
    "Play_RhythmZelka_Fail_05", "Play_RhythmZelka_Fail_06", "Play_RhythmZelka_Fail_07", "Play_RhythmZelka_Fail_08",
    "Play_RhythmZelka_Fail_09", "Play_RhythmZelka_Fail_10",
    "Play_RhythmZelka_Confused_01", "Play_RhythmZelka_Confused_02", "Play_RhythmZelka_Confused_03",
    "Play_RhythmZelka_Confused_04", "Play_RhythmZelka_Confused_05", "Play_RhythmZelka_Confused_06",
    "Play_RhythmZelka_Confused_07", "Play_RhythmZelka_Confused_08", "Play_RhythmZelka_Confused_09",
    "Play_RhythmZelka_Confused_10",
    // 394
    "Play_RhythmPimZ_Intro_02", "Play_RhythmPimZ_PimZ_03", "Play_RhythmPimZ_PimZ_05", "Play_RhythmPimZ_Outro_01",
    "Play_Omni_Sound_Velq_01", "Play_RhythmVelq_Fail_01", "Play_RhythmVelq_Fail_07", "Play_RhythmVelq_Fail_10",
    "Play_Omni_Sound_Zelka_01", "Play_Omni_Sound_Zelka_02", "Play_Omni_Sound_Velq_02", "Play_RhythmPimZ_Fail_07",
    "Play_Omni_Sound_PimZ_01", "Play_Omni_Sound_PimZ_02", "Play_RhythmPimZ_PimZ_02", "Play_Omni_Sound_Nelka_02",
    "Play_Omni_Sound_Nelka_03", "Play_Omni_Sound_Nelka_03ALT", "Play_Omni_Sound_Nelka_03A",
    "Play_Omni_Sound_Nelka_03B", "Play_Cinemat_E2L10_ALL_Zelka", "Play_Cinemat_E2L10_ALL_Nelka",
    "Play_RhythmVelq_Intro_01", "Play_RhythmVelq_Velq_01", "Play_RhythmVelq_Velq_02", "Play_RhythmVelq_Velq_03",
    "Play_RhythmVelq_Velq_04", "Play_RhythmVelq_Velq_05"};
// Signals 350..421 map here, and the "394" mark lines up with index 44. Changing the length means
// changing the upper bound in signalTag.
static_assert(sizeof kSignalTags350 / sizeof kSignalTags350[0] == 72);

const char* signalTag(intptr_t signal) {
  // Bounds are inclusive. A signal between the ranges, such as 263 or 330, returns null, and
  // processAnimationSignal then ignores it.
  if (signal >= 200 && signal <= 262) return kSignalTags200[signal - 200];
  if (signal >= 300 && signal <= 323) return kSignalTags300[signal - 300];
  if (signal >= 350 && signal <= 421) return kSignalTags350[signal - 350];
  return nullptr;
}

// Face bones copied between models by processFaceBones. The list is chosen by this member's sex
// and used for both models, so both get the same count.
const char* const kFaceBonesF[] = {"d_jaw", "d_lip_bottom", "d_lip_top", "d_mouthcorner_l", "d_mouthcorner_r"};
const char* const kFaceBonesM[] = {"d_jaw", "d_mouthcorner_l", "d_mouthcorner_r"};

// Heading measured from +z toward +x in the horizontal plane. A target straight along +x from the
// origin gives pi/2, and one along +z gives 0.
float headingTo(const CVector& from, const CVector& to) { return std::atan2(to.x - from.x, to.z - from.z); }

// Ignores height, so walking up or down a slope does not delay reaching a path point.
float horizontalDistance(const CVector& a, const CVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// Writes one key and its text value. A failed beginProperty stops at once, while a failed text
// write still closes the property so the writer stays balanced.
bool writeKey(CWriter& writer, const char* key, const char* value, String& error) {
  COutStream* out = writer.beginProperty(key, error);
  if (!out) return false;
  const bool written = CRWBase::writeText_cstring(*out, value, error);
  // Both results are combined only after endProperty has run, so a write failure cannot skip the
  // close.
  const bool closed = writer.endProperty(error);
  return written && closed;
}

// ---- script natives -------------------------------------------------------------------------
// Natives with a result take it at 0 and the object at 4; the others take the
// object at 0 and their arguments after it.

M* self(uint8_t* f, int offset, const char* name) { return frameThis<M>(f, offset, name); }

// Object at offset 0, flag at 4. It only stores the flag; processState reads it on the next idle
// frame.
void vDisableOcc_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vDisableOcc")) m->m_bDisableOcc = frameBool(f, 4);
}
void bIsDisableOcc_proxy(uint8_t* f) {
  // A result-returning native, so the object is read at 4 and the bool written at 0, the layout
  // described above.
  if (M* m = self(f, 4, "bIsDisableOcc")) setFrameBool(f, 0, m->m_bDisableOcc);
}
void vSetSitting_proxy(uint8_t* f) {
  // The second bool passes through as atSetup, which picks a zero tween instead of the normal
  // blend.
  if (M* m = self(f, 0, "vSetSitting")) m->vSetSitting(frameBool(f, 4), frameBool(f, 8));
}
void vSetTalking_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vSetTalking")) m->vSetTalking(frameBool(f, 4));
}
void bIsSitting_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "bIsSitting")) setFrameBool(f, 0, m->m_bSitting);
}
void bIsTalking_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "bIsTalking")) setFrameBool(f, 0, m->m_bTalking);
}
void vSetMood_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vSetMood")) m->vSetMood(frameInt(f, 4));
}
void eGetMood_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "eGetMood")) setFrameInt(f, 0, m->eGetMood());
}
void vRandomLine_proxy(uint8_t* f) {
  // The kind is passed unchecked. vRandomLine itself treats out-of-range kinds as having no lines.
  if (M* m = self(f, 0, "vRandomLine")) m->vRandomLine(frameInt(f, 4));
}
void getIdleAnimationIndex_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "getIdleAnimationIndex")) setFrameInt(f, 0, m->getIdleAnimationIndex());
}
void returnToIdle_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "returnToIdle")) m->returnToIdle();
}
void getOccAnimationIndex_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "getOccAnimationIndex")) setFrameInt(f, 0, m->getOccAnimationIndex());
}
void getWalkAnimationIndex_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "getWalkAnimationIndex")) setFrameInt(f, 0, m->getWalkAnimationIndex());
}
void getDanceAnimationIndex_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "getDanceAnimationIndex")) setFrameInt(f, 0, m->getDanceAnimationIndex());
}
void getTalkAnimationIndex_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "getTalkAnimationIndex")) setFrameInt(f, 0, m->getTalkAnimationIndex());
}
void getSitAnimationIndex_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "getSitAnimationIndex")) setFrameInt(f, 0, m->getSitAnimationIndex());
}
void vSetHeadShotVariant_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vSetHeadShotVariant")) m->vSetHeadShotVariant(frameInt(f, 4));
}
void eGetHeadShotVariant_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "eGetHeadShotVariant")) setFrameInt(f, 0, m->eGetHeadShotVariant());
}
void vSetVariant_proxy(uint8_t* f) {
  // The string argument is passed as is. vSetVariant ignores null and names with no
  // case-insensitive match.
  if (M* m = self(f, 0, "vSetVariant")) m->vSetVariant(frameString(f, 4));
}
void vTransitionTo_proxy(uint8_t* f) {
  // The vector takes offsets 4 to 15, so the float comes at 16. The frame layout must match the
  // exported declaration.
  if (M* m = self(f, 0, "vTransitionTo")) m->vTransitionTo(frameVector(f, 4), frameFloat(f, 16));
}
void vTransitionToActor_proxy(uint8_t* f) {
  // frameEntityAs may yield null, which vTransitionToActor reports and then treats as a cancelled
  // transition.
  if (M* m = self(f, 0, "vTransitionToActor")) m->vTransitionToActor(frameEntityAs<CActor>(f, 4), frameFloat(f, 8));
}

}  // namespace

// ---- class --------------------------------------------------------------------------------

CCastMember::CCastMember() {
  // -1 marks an unresolved animation and an unchosen variant, and a count of 0 means no variants.
  // pickSlot and vSetUpAnimVariants rely on these starting values.
  for (int s = 0; s < kNumAnimSlots; ++s) {
    m_anAnimIndex[s] = -1;
    m_anCurVariant[s] = -1;
    m_anNumVariants[s] = 0;
    for (int v = 0; v < kMaxAnimVariants; ++v) m_aanVariantIndex[s][v] = -1;
  }
  // Face bone indices start unresolved. processFaceBones skips any pair that is still -1.
  for (int i = 0; i < kMaxFaceBones; ++i) m_anFaceBoneSrc[i] = m_anFaceBoneDst[i] = -1;
  m_bTalking = false;
  // Gives the first idle a 6-10 second wait (or a wave interval) before it may fidget.
  vRearmStateTimer();
}

CCastMember::~CCastMember() {
  // A random line still running would leave the controller holding the node.
  if (m_poRandomLineNode && gConversationController) {
    const auto& nodes = gConversationController->m_oNodes;
    // Only resets the controller when the node is present in its list. Conversations that do not
    // involve this node are left running.
    if (std::find(nodes.begin(), nodes.end(), m_poRandomLineNode) != nodes.end()) gConversationController->reset();
  }
  delete m_poRandomLineNode;
  m_poRandomLineNode = nullptr;
}

// Non-throwing allocation: on failure the registry receives null instead of an exception.
CEntity* CCastMember::CreateFunc() { return new (std::nothrow) CCastMember; }

bool CCastMember::bIsFemale(int32_t speaker) {
  switch (speaker) {
    // These speaker numbers match the ones given female default tables. processSong and
    // processFaceBones use this test to choose between facial clips and bone lists.
    case 0: case 2: case 5: case 8: case 11: case 16: return true;
    default: return false;
  }
}

// Registration and property setup always run. Script export runs only once the virtual machine is
// up, so in a run without scripts the natives are simply never bound.
void CCastMember::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  // Declares the script class with CCastMemberBase as its script parent before the natives are
  // attached to it.
  VM::exportClass("CCastMember", "CCastMemberBase", -1);
  initClass_IMPL();
}

void CCastMember::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // Exposes the field to the editor and level text by byte offset. That is why the offsetof
  // warning is silenced above.
  t.add(R::eDataType_bool, "Are we initially sitting?", "bInitiallySitting", offsetof(M, bInitiallySitting), true, 1);
  t.add(R::eDataType_int, "Cast Name", "m_eCastName", offsetof(M, m_eCastName), true, 4);
}

// Pairs each script declaration with its proxy. Each proxy reads its frame at the offsets implied
// by the declaration's argument list, so changing a signature means changing the proxy too.
void CCastMember::initClass_IMPL() {
  const struct {
    const char* declaration;
    VelmorNativeFunction proxy;
  } natives[] = {
      {"void vDisableOcc(bool bDisable)", vDisableOcc_proxy},
      {"bool bIsDisableOcc()", bIsDisableOcc_proxy},
      {"void vSetSitting(bool bState, bool bSetup)", vSetSitting_proxy},
      {"void vSetTalking(bool bState)", vSetTalking_proxy},
      {"bool bIsSitting()", bIsSitting_proxy},
      {"bool bIsTalking()", bIsTalking_proxy},
      {"void vSetMood(EMood mood)", vSetMood_proxy},
      {"EMood eGetMood()", eGetMood_proxy},
      {"void vRandomLine(ERandomType eRandomType)", vRandomLine_proxy},
      {"int getIdleAnimationIndex()", getIdleAnimationIndex_proxy},
      {"void returnToIdle()", returnToIdle_proxy},
      {"int getOccAnimationIndex()", getOccAnimationIndex_proxy},
      {"int getWalkAnimationIndex()", getWalkAnimationIndex_proxy},
      {"int getDanceAnimationIndex()", getDanceAnimationIndex_proxy},
      {"int getTalkAnimationIndex()", getTalkAnimationIndex_proxy},
      {"int getSitAnimationIndex()", getSitAnimationIndex_proxy},
      {"void vSetHeadShotVariant(EHeadShotVariants eVariant)", vSetHeadShotVariant_proxy},
      {"EHeadShotVariants eGetHeadShotVariant()", eGetHeadShotVariant_proxy},
      {"void vSetVariant(string variantname)", vSetVariant_proxy},
      {"void vTransitionTo(vector vecTransTo, float fTimeToFade)", vTransitionTo_proxy},
      {"void vTransitionToActor(@CActor poActor, float fTimeToFade)", vTransitionToActor_proxy},
  };
  // Exports every entry of the table in order under the CCastMember script class.
  for (const auto& n : natives) VM::exportNativeFunction("CCastMember", n.declaration, n.proxy);
}

// ---- level text ---------------------------------------------------------------------------

bool CCastMember::readPropertyText(const char* key, CInStream& in, String& error) {
  // Linear search over slot keys. The first case-insensitive match takes the value, and a key
  // matching no slot goes to the base class.
  for (int s = 0; s < kNumAnimSlots; ++s)
    if (__qel_stricmp(key, kAnim_Texts[s]) == 0) {
      String animation;
      // A failed read stops loading with the error already filled in, leaving the slot name
      // unchanged.
      if (!CRWBase::readText_String(in, &animation, error)) return false;
      m_aszAnimName[s] = animation;
      return true;
    }
  return CCastMemberBase::readPropertyText(key, in, error);
}

bool CCastMember::writeText(CWriter& writer, String& error) {
  // Base properties come first, then the non-empty slot names in slot order. Empty slots are
  // omitted, and setup later fills them from defaults.
  if (!CCastMemberBase::writeText(writer, error)) return false;
  for (int s = 0; s < kNumAnimSlots; ++s)
    if (m_aszAnimName[s][0] && !writeKey(writer, kAnim_Texts[s], m_aszAnimName[s], error)) return false;
  // Written for the editor's eyes; the reader leaves these keys alone.
  static const char* const kFormats[3] = {"eRandom_Present_%c", "eRandom_Busy_%c", "eRandom_Combination_%c"};
  // Only the first three kinds are written, as keys such as "eRandom_Busy_1" for kind 1 take 0.
  // Success and failure tags are never written.
  for (int j = 0; j < kNumRandomTags; ++j)
    for (int kind = 0; kind < 3; ++kind) {
      if (!m_aszRandomTag[kind][j][0]) continue;
      char key[32];
      // The take number is a single digit, '1' + j. The longest key, "eRandom_Combination_5", is
      // 21 characters, well inside 32.
      std::snprintf(key, sizeof key, kFormats[kind], char('1' + j));
      if (!writeKey(writer, key, m_aszRandomTag[kind][j], error)) return false;
    }
  return true;
}

// ---- set-up -------------------------------------------------------------------------------

namespace {

// Returns -1 when there is no skeleton or the name is null or empty, so callers can treat "no
// model", "no name" and "not found" the same way.
int findAnimation(const CGameDefModelInstance& model, const char* name) {
  const CSkeleton* skeleton = model.getSkeletonPtr();
  return skeleton && name && name[0] ? skeleton->findAnimationByName(name) : -1;
}

}  // namespace

bool CCastMember::setup(String& error, CStrList& warnings) {
  // The base set-up must succeed first; it is expected to provide the model instance used by every
  // lookup below.
  if (!CCastMemberBase::setup(error, warnings)) return false;
  // Puts the skeleton in its home pose before animations are looked up and started.
  if (m_oModelInstance.getSkeletonPtr()) m_oModelInstance.poseToHome(nullptr);
  // All indices are recomputed from names on every set-up, so a changed model never keeps indices
  // from an earlier one.
  for (int32_t& index : m_anAnimIndex) index = -1;
  // A member with no speaker loses every stored slot name and random tag. Only the model lookups
  // and fallbacks below can then give it animations.
  if (m_eCastName == kSpeakerNone) {
    for (DynamicString& slotName : m_aszAnimName) slotName = "";
    for (auto& kind : m_aszRandomTag)
      for (DynamicString& tag : kind) tag = "";
  }
  // Per slot: an empty name takes the table default, a name found in the skeleton stays, and a
  // name not found is reported and replaced by the default, which is reported again if it also
  // fails.
  const AnimTable* table = defaultAnimations(m_eCastName);
  for (int s = 0; s < kNumAnimSlots; ++s) {
    if (!m_aszAnimName[s][0]) {
      if (!table) continue;
      m_aszAnimName[s] = (*table)[s];
      // A default that is missing from the skeleton stays -1 silently. Only names given in the
      // level are reported.
      m_anAnimIndex[s] = findAnimation(m_oModelInstance, m_aszAnimName[s]);
      continue;
    }
    m_anAnimIndex[s] = findAnimation(m_oModelInstance, m_aszAnimName[s]);
    if (m_anAnimIndex[s] >= 0) continue;
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMember::setup ERROR finding animation (%s) for actor %s.\n",
            static_cast<const char*>(m_aszAnimName[s]), getName());
    if (!table) continue;
    m_aszAnimName[s] = (*table)[s];
    m_anAnimIndex[s] = findAnimation(m_oModelInstance, m_aszAnimName[s]);
    if (m_anAnimIndex[s] < 0)
      REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMember::setup ERROR FIXING animation (%s) for actor %s.\n",
              static_cast<const char*>(m_aszAnimName[s]), getName());
  }

  // Fallback idle and walk by speaker group.
  const char* idle = "idle_nelka1";
  const char* walk = "walk_nelka1";
  switch (m_eCastName) {
    // This speaker group uses a different fallback pair. For example, speaker 7 instead plays one
    // clip for both idle and walk.
    case 1: case 3: case 4: case 6: case 9: case 10: case 12: case 13: case 15: case 25:
      idle = "idle_brack01";
      walk = "walk_norm03";
      break;
    case 7:
      idle = walk = "idle_quib_klem01";
      break;
    default: break;
  }
  const struct {
    int slot;
    const char* name;
    const char* message;
  } fallbacks[2] = {
      {kIdleNormal, idle,
       "CCastMember::setup ERROR finding default idle animation (%s) for actor %s. Make sure to set Cast Name in "
       "Editor.\n"},
      {kWalk, walk,
       "CCastMember::setup ERROR finding default walk animation (%s) for actor %s.  Make sure to set Cast Name in "
       "Editor.\n"}};
  // Each fallback is tried only for a slot still at -1 after the loop above. A missing fallback is
  // reported only when a speaker is set.
  for (const auto& f : fallbacks) {
    if (m_anAnimIndex[f.slot] >= 0) continue;
    const int index = findAnimation(m_oModelInstance, f.name);
    if (index >= 0) {
      m_aszAnimName[f.slot] = f.name;
      m_anAnimIndex[f.slot] = index;
    } else if (m_eCastName != kSpeakerNone) {
      REDTEXT(DEBUG_CHANNEL_GENERAL, f.message, f.name, getName());
    }
  }

  // Runs after all names and indices are final, because variant discovery builds new names from
  // the resolved slot names.
  for (int s = 0; s < kNumAnimSlots; ++s) vSetUpAnimVariants(s);

  // Fills each empty tag from the speaker's defaults. A tag read from the level, or left from an
  // earlier set-up, is kept.
  for (int kind = 0; kind < eRandom_MAX; ++kind)
    for (int j = 0; j < kNumRandomTags; ++j)
      if (!m_aszRandomTag[kind][j][0])
        if (const char* tag = defaultRandomTag(m_eCastName, kind, j)) m_aszRandomTag[kind][j] = tag;

  // The node is created once and kept across set-ups. If allocation fails, random lines stay
  // unavailable and vRandomLine returns early.
  if (!m_poRandomLineNode) m_poRandomLineNode = new (std::nothrow) CConversationNodeTalk;
  if (m_poRandomLineNode)
    m_poRandomLineNode->m_eSpeaker = m_eCastName;
  else
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMember::setup ERROR unable to setup random VO CConversationNodeTalk for %s",
            getName());

  // Reads the variant list and caches each variant before the first animation plays.
  vInitVariants();

  defAnimation = "";
  // With no idle name there is nothing to play, so only the timer and state are set. A member with
  // a facial source also skips playing; song control drives it instead.
  if (!m_aszAnimName[kIdleNormal][0]) {
    vRearmStateTimer();
    m_eMoveState = eMove_Idle;
  } else if (!m_poFacialAnimSource) {
    returnToIdle();
  }
  // Starts seated with no tween, looping. vSetSitting is not used here, so the idle just chosen is
  // simply replaced.
  if (bInitiallySitting) {
    m_bSitting = true;
    const int sit = getSitAnimationIndex();
    if (sit != -1) play(sit, 0.0f, 1.0f, kEndLoop);
  }
  return true;
}

// Looks for numbered siblings of the slot's clip. For example, "idle_norm01" leads to tries of
// "idle_norm02", "idle_norm03" and so on until one is missing or the table is full.
void CCastMember::vSetUpAnimVariants(int slot) {
  m_anNumVariants[slot] = 0;
  m_anCurVariant[slot] = -1;
  // Nothing to search for when the slot has no name or its clip did not resolve. The slot is left
  // with zero variants.
  if (!m_aszAnimName[slot][0] || m_anAnimIndex[slot] == -1) return;
  char candidate[256];
  std::snprintf(candidate, sizeof candidate, "%s", static_cast<const char*>(m_aszAnimName[slot]));
  char pattern[3] = "01";
  int found = 0;
  int indices[kMaxAnimVariants];
  char names[kMaxAnimVariants][256];
  // Each pass finds the current number in the name, bumps the second digit and writes it back. The
  // next pass then searches for the new number, so the suffix advances by one each time.
  while (char* at = std::strstr(candidate, pattern)) {
    ++pattern[1];
    at[0] = pattern[0];
    at[1] = pattern[1];
    const int index = findAnimation(m_oModelInstance, candidate);
    // Stops at the first missing name, and keeps one entry free because entry 0 holds the base
    // clip.
    if (index < 0 || found >= kMaxAnimVariants - 1) break;
    indices[found] = index;
    std::snprintf(names[found], sizeof names[found], "%s", candidate);
    ++found;
  }
  // A clip with no found siblings keeps zero variants, so pickSlot uses the slot's own index.
  if (found == 0) return;
  m_aanVariantIndex[slot][0] = m_anAnimIndex[slot];
  m_aaszVariantName[slot][0] = m_aszAnimName[slot];
  // The base clip becomes variant 0 and the found siblings follow. Three found siblings give a
  // count of four.
  for (int v = 0; v < found; ++v) {
    m_aanVariantIndex[slot][v + 1] = indices[v];
    m_aaszVariantName[slot][v + 1] = names[v];
  }
  m_anNumVariants[slot] = found + 1;
}

// Stores up to kMaxCharacterVariants variant names, caches each one, and picks as current the last
// whose name matches the stored variant name case-insensitively. Without a match it defaults to 0.
void CCastMember::vInitVariants() {
  m_nNumCharVariants = 0;
  m_nCurCharVariant = 0;
  if (!m_poCharacterInfo || !charInfoFilename[0]) return;
  const int count = m_poCharacterInfo->variantCount;
  m_nNumCharVariants = count < kMaxCharacterVariants ? count : kMaxCharacterVariants;
  for (int i = 0; i < m_nNumCharVariants; ++i) {
    CCharacterInfoVariant& variant = m_poCharacterInfo->variants[i];
    m_aszCharVariantName[i] = variant.variantName;
    String error;
    CStrList warnings;
    // Cache errors are collected locally and discarded; a failing variant still keeps its name in
    // the list.
    variant.cache(error, warnings);
    if (__qel_stricmp(variant.variantName, m_szCharInfoVariantName) == 0) m_nCurCharVariant = i;
  }
}

// Applies every case-insensitive match in list order. The stored name and index change even when
// the model set-up fails, and only a success updates m_poCharacterVariant.
void CCastMember::vSetVariant(const char* variantName) {
  if (!m_poCharacterInfo || !variantName) return;
  for (int i = 0; i < m_nNumCharVariants; ++i) {
    if (__qel_stricmp(m_aszCharVariantName[i], variantName) != 0) continue;
    m_nCurCharVariant = i;
    m_szCharInfoVariantName = variantName;
    CCharacterInfoVariant* variant = m_poCharacterInfo->getVariant(variantName);
    String error;
    if (!variant || !m_poCharacterInfo->setupVariantModelInstance(variant, &m_oModelInstance, error)) {
      REDTEXT(DEBUG_CHANNEL_GENERAL, "vSetVariant:Unable to set variant to %s", variantName);
      continue;
    }
    m_poCharacterVariant = variant;
  }
}

// ---- talking and mood ---------------------------------------------------------------------

float CCastMember::startTalking(const char* tag, bool fromScript) {
  // Records the tag, or an empty string for null, truncated to the buffer. The base class still
  // receives the original pointer.
  std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : "");
  return CCastMemberBase::startTalking(tag, fromScript);
}

void CCastMember::vSetMood(int32_t mood) {
  // Without a speaker there is no mood to change, nor to react to.
  if (!hasSpeaker()) return;
  // The check compares against the mood before the change and stores the new mood itself; the
  // write below repeats that store.
  vCheckAnimationUpdate(mood);
  gCharacterMoodTable[m_eCastName] = mood;
}

// ---- animation choice ---------------------------------------------------------------------

int CCastMember::pickSlot(int slot) {
  // Picks a variant uniformly and remembers it, so getOccAnimationIndex can match a fidget to the
  // idle that is playing.
  if (m_anNumVariants[slot] > 0) {
    const int j = iRand(0, m_anNumVariants[slot] - 1);
    m_anCurVariant[slot] = j;
    return m_aanVariantIndex[slot][j];
  }
  m_anCurVariant[slot] = -1;
  return m_anAnimIndex[slot];
}

int CCastMember::getIdleAnimationIndex() {
  // The fallback is picked first, so the normal idle's variant is rerolled on every call even when
  // a mood slot wins.
  const int fallback = pickSlot(kIdleNormal);
  const int slot = moodRow(currentMood()).idle[m_bSitting ? 1 : 0];
  if (slot == kNone) return fallback;
  const int index = pickSlot(slot);
  return index == -1 ? fallback : index;
}

int CCastMember::getTalkAnimationIndex() {
  const int fallback = pickSlot(kTalkNormal);
  const int32_t mood = currentMood();
  const int slot = moodRow(mood).talk[m_bSitting ? 1 : 0];
  if (slot == kNone) return fallback;
  const int index = pickSlot(slot);
  // In the dance mood a missing talk clip yields -1 instead of the normal talk, so callers play
  // nothing and the dance continues.
  return index == -1 && mood != kMoodDance ? fallback : index;
}

int CCastMember::getSitAnimationIndex() {
  const int fallback = pickSlot(kSitNormal);
  // Sitting choice depends on talking rather than posture. For example, a happy talking member
  // gets kSitTalkHappy.
  const int slot = moodRow(currentMood()).sit[m_bTalking ? 1 : 0];
  if (slot == kNone) return fallback;
  const int index = pickSlot(slot);
  return index == -1 ? fallback : index;
}

int CCastMember::getOccAnimationIndex() {
  const SMoodRow& row = moodRow(currentMood());
  const int posture = m_bSitting ? 1 : 0;
  const int slot = row.occ[posture];
  // No fidget for this mood and posture; processState then just rearms its timer.
  if (slot == kNone) return -1;
  const int count = m_anNumVariants[slot];
  if (count <= 0) {
    m_anCurVariant[slot] = -1;
    return m_anAnimIndex[slot];
  }
  // A fidget matches the variant of the idle it interrupts.
  const int idleSlot = row.idle[posture];
  // Reuses the idle's current variant number when it is in range. Otherwise, for example when the
  // idle has no variants or more than this slot, a random one is chosen.
  int j = idleSlot == kNone ? -1 : m_anCurVariant[idleSlot];
  if (j < 0 || j >= count) j = iRand(0, count - 1);
  m_anCurVariant[slot] = j;
  return m_aanVariantIndex[slot][j];
}

// The clip a state would play now. Each call rerolls variants, and states without a clip choice,
// such as SetAnimation, give -1.
int CCastMember::choiceForState(int32_t state) {
  switch (state) {
    case eMove_Idle: return getIdleAnimationIndex();
    case eMove_Occ: return getOccAnimationIndex();
    case eMove_Walk: return getWalkAnimationIndex();
    case eMove_Dance: return getDanceAnimationIndex();
    case eMove_Talk: return getTalkAnimationIndex();
    case eMove_Waving: return m_nWaveAnimation;
    default: return -1;
  }
}

// ---- states -------------------------------------------------------------------------------

bool CCastMember::play(int index, float tween, float speed, int endMode) {
  // Always plays on layer 0, the layer processState and the debug line inspect.
  return m_oModelInstance.bAnimation_PlayByIndex(index, 0, true, tween, 0.0f, speed, endMode);
}

void CCastMember::vRearmStateTimer() {
  // A uniform wait of 6 to 10 seconds, assuming randomUnit spans 0 to 1; a draw of 0.5 gives 8
  // seconds.
  m_fStateTimer = 6.0f + 4.0f * randomUnit();
  // A member with a wave animation uses the wave interval instead, overwriting the line above.
  if (m_nWaveAnimation >= 0) m_fStateTimer = m_fWaveMinTime + (m_fWaveMaxTime - m_fWaveMinTime) * randomUnit();
}

void CCastMember::returnToIdle() {
  const int index = getIdleAnimationIndex();
  // A missing idle is reported and the state is left untouched, so a failed return keeps the
  // current animation and state.
  if (index == -1) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMember::process ERROR idle animation not set for %s", getName());
    return;
  }
  play(index, -1.0f, 1.0f, kEndLoop);
  vRearmStateTimer();
  m_eMoveState = eMove_Idle;
}

// Changes posture and its loop without touching m_eMoveState, so a running walk or talk state
// stays set.
void CCastMember::vSetSitting(bool state, bool atSetup) {
  m_bSitting = state;
  const int index = state ? getSitAnimationIndex() : getIdleAnimationIndex();
  if (index != -1) play(index, atSetup ? 0.0f : -1.0f, 1.0f, kEndLoop);
}

void CCastMember::vCheckAnimationUpdate(int32_t newMood) {
  const int32_t oldMood = currentMood();
  if (newMood == oldMood) return;
  // An animation set by script is never compared or replaced. oldChoice stays -1 and the state
  // later blocks newChoice.
  int oldChoice = -1;
  if (m_eMoveState == eMove_SetAnimation)
    REDTEXT(DEBUG_CHANNEL_GENERAL, "vCheckAnimationUpdate %s is in SetAnim switching to mood %d", getName(), newMood);
  else
    oldChoice = choiceForState(m_eMoveState);
  bool restart = false;
  // Leaving the dance mood always drops back to idle and forces a replay, whatever state was
  // running.
  if (oldMood == kMoodDance) {
    m_eMoveState = eMove_Idle;
    restart = true;
  }
  if (hasSpeaker()) gCharacterMoodTable[m_eCastName] = newMood;
  // Entering the dance mood forces the dance state. For example, a talking member switched to
  // dance replays a dance clip instead of talking.
  if (newMood == kMoodDance) {
    m_eMoveState = eMove_Dance;
    restart = true;
  }
  const int newChoice = m_eMoveState == eMove_SetAnimation ? -1 : choiceForState(m_eMoveState);
  // Nothing is replayed when the chosen clip is unchanged and no dance switch happened.
  if (newChoice == oldChoice && !restart) return;
  switch (m_eMoveState) {
    case eMove_Idle:
    case eMove_Occ:
    case eMove_Waving: {
      // Fidgets and waves are cut short, and every one of these three states returns to the
      // looping idle of the new mood.
      const int idle = m_eMoveState == eMove_Idle ? newChoice : getIdleAnimationIndex();
      if (idle == -1) return;
      play(idle, -1.0f, 1.0f, kEndLoop);
      vRearmStateTimer();
      m_eMoveState = eMove_Idle;
      return;
    }
    case eMove_Walk:
      if (newChoice == -1) return;
      // Walk speed is reset to normal, which drops any far-distance rate startWalk chose.
      m_fWalkSpeed = 1.0f;
      play(newChoice, -1.0f, m_fWalkSpeed, kEndLoop);
      vRearmStateTimer();
      return;
    case eMove_Dance:
    case eMove_Talk:
      if (newChoice == -1) return;
      play(newChoice, -1.0f, 1.0f, kEndLoop);
      vRearmStateTimer();
      return;
    default: return;
  }
}

void CCastMember::process(float dt) {
  // Order matters: the fade may move the member before this frame's walk and posing, and the base
  // process runs last.
  processFade(dt);
  if (m_poRandomLineNode) m_poRandomLineNode->process(dt);
  // While a song drives the member, talking, idle fidgets and walking are all suspended.
  if (!m_bControlledBySong) {
    processTalking();
    processState(dt);
    processWalk(dt);
  } else {
    processSong();
  }
  CCastMemberBase::process(dt);
}

void CCastMember::processTalking() {
  // A script-set animation overrides everything. m_bWasTalking is not updated, so a talk change
  // during it is handled once the script animation ends.
  if (m_bAnimationSetByScript) {
    m_eMoveState = eMove_SetAnimation;
    return;
  }
  // Acts only on a change in talking, so each start or end of a line is handled once.
  if (m_bTalking == m_bWasTalking) return;
  if (m_bTalking) {
    // Remembers whether the line started during a dance, so the end of the line can decide between
    // idle and dance.
    m_bResumeDance = currentMood() == kMoodDance;
    const int talk = getTalkAnimationIndex();
    // With no talk clip, nothing plays and the state is kept, but the change is still recorded
    // below.
    if (talk != -1) {
      play(talk, -1.0f, 1.0f, kEndLoop);
      vRearmStateTimer();
      m_eMoveState = eMove_Talk;
    }
  } else if (!m_bResumeDance) {
    returnToIdle();
  } else {
    // Back to dancing only when the mood moved away from Dance during the line.
    m_bResumeDance = false;
    // Compares the current mood with dance. When it is no longer dance, this switches back to
    // dancing and replays.
    vCheckAnimationUpdate(kMoodDance);
    if (hasSpeaker()) gCharacterMoodTable[m_eCastName] = kMoodDance;
  }
  m_bWasTalking = m_bTalking;
}

void CCastMember::processState(float dt) {
  // True only for a non-looping clip that has finished, which marks the end of held fidgets, waves
  // and script animations.
  const bool ended = !m_oModelInstance.bAnimation_LoopingCurrent(0) && m_oModelInstance.bAnimation_Complete(0, false);
  switch (m_eMoveState) {
    case eMove_SetAnimation:
      if (ended) {
        m_bAnimationSetByScript = false;
        returnToIdle();
      }
      return;
    case eMove_Idle: {
      if (m_bDisableOcc || m_bTalking) return;
      // A hover starts one reaction. m_bHoverReacted stays set here, so lingering does not repeat
      // it.
      const bool hover = m_bHovered && !m_bHoverReacted;
      if (hover) m_bHoverReacted = true;
      m_fStateTimer -= dt;
      if (m_fStateTimer > 0.0f && !hover) return;
      // Fidget only close to the idle's loop point, so the cut does not show.
      const float fraction = m_oModelInstance.fAnimation_GetPercent(0);
      // A hover bypasses the loop-point wait. Otherwise, at 50% of the idle the check simply
      // repeats each frame until the clip nears an end.
      if (!(fraction < 0.05f || fraction > 0.95f || hover)) return;
      // A wave animation replaces occasional fidgets entirely for this member.
      if (m_nWaveAnimation >= 0) {
        play(m_nWaveAnimation, -1.0f, 1.0f, kEndHold);
        vRearmStateTimer();
        m_eMoveState = eMove_Waving;
        return;
      }
      const int occ = getOccAnimationIndex();
      if (occ != -1) play(occ, -1.0f, 1.0f, kEndHold);
      // The timer is rearmed even without a fidget, so a member with none checks again only after
      // another full wait.
      vRearmStateTimer();
      if (occ != -1) m_eMoveState = eMove_Occ;
      return;
    }
    case eMove_Occ:
    case eMove_Waving:
      if (ended) returnToIdle();
      return;
    default: return;
  }
}

// ---- walking ------------------------------------------------------------------------------

void CCastMember::turnTowards(const CVector& point, float factor) {
  const float target = headingTo(pos, point);
  // wrapPi keeps the turn on the shorter arc. For example, heading 0, target 3 and factor 0.5 give
  // 1.5, and factor 1 snaps straight to the target.
  const float heading = wrapPi(orient.heading + factor * wrapPi(target - orient.heading));
  const CEulerAngles angles(0.0f, heading, 0.0f);
  setPosEulerAngles(&pos, &angles);
}

void CCastMember::stopWalk() {
  m_bWalking = false;
  m_bWalkStartPending = false;
  m_fWalkBlend = 0.0f;
}

// Faces the arrival point, clears the path so processWalk does not restart next frame, idles, and
// only then sends the arrival event.
void CCastMember::arrive() {
  turnTowards(m_vArrivalPoint, 1.0f);
  stopWalk();
  m_oPathQuery.setDefaults();
  returnToIdle();
  vSendNavPathArrivalEvent();
}

void CCastMember::processWalk(float dt) {
  const SNavMeshPathQuery& q = m_oPathQuery;
  // A walk needs a solved path with at least one point. Anything else either never starts or stops
  // a running walk.
  const bool usable = q.status == eSolveSuccess && q.pathPointCount >= 1;
  // The first usable frame only arms the walk and aims at the first point. Movement and the walk
  // clip start from the next frame.
  if (!m_bWalking) {
    if (!usable) return;
    m_bWalking = true;
    m_bWalkStartPending = true;
    m_fWalkBlend = 0.0f;
    m_nPathPoint = 0;
    m_vPathAim = q.pathPoints[0];
    return;
  }
  if (!usable) {
    stopWalk();
    returnToIdle();
    return;
  }
  const float remaining = fGetNavPathLengthRemaining();
  // Arrival is decided by remaining path length, so a member within m_fArrivalDistance stops even
  // before reaching the last point.
  if (remaining <= m_fArrivalDistance) {
    arrive();
    return;
  }
  // Turning is scaled by the blend, which was 0 at the start. The blend rises by 3 per second, so
  // at 30 frames per second it reaches full turn rate after 10 frames.
  turnTowards(m_vPathAim, sGVar_fNavPathTurnRate * m_fWalkBlend);
  m_fWalkBlend = std::fmin(1.0f, m_fWalkBlend + 3.0f * dt);
  // Still heading for the current point. startWalk only acts the first time, then returns at once.
  if (horizontalDistance(pos, m_vPathAim) > sGVar_fNavPathCloseEnough) {
    startWalk(remaining);
    return;
  }
  ++m_nPathPoint;
  // Close enough: startWalk runs before the aim moves to the next point, so the walk clip starts
  // even if the very first point was already reached.
  if (m_nPathPoint < q.pathPointCount) {
    startWalk(remaining);
    m_vPathAim = q.pathPoints[m_nPathPoint];
    return;
  }
  arrive();
}

void CCastMember::startWalk(float remaining) {
  // One-shot per walk: processWalk sets the flag when arming, and this clears it.
  if (!m_bWalkStartPending) return;
  m_bWalkStartPending = false;
  // The current clip counts only while it is still running, so a finished hold clip never blocks
  // the walk from starting.
  const int current = m_oModelInstance.bAnimation_LoopingCurrent(0) || !m_oModelInstance.bAnimation_Complete(0, false)
                          ? m_oModelInstance.nAnimation_GetAnimationIndexCurrent(0)
                          : -1;
  const int walk = getWalkAnimationIndex();
  if (walk == -1) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMember::process ERROR walk animation not set for navigation");
  } else if (walk != current) {
    // Long paths walk at the far rate. For example, remaining 20 with a far distance of 10 uses
    // sGVar_fNavPathFarRate; shorter paths use 1.
    m_fWalkSpeed = remaining >= sGVar_fNavPathFarDistance ? sGVar_fNavPathFarRate : 1.0f;
    play(walk, -1.0f, m_fWalkSpeed, kEndLoop);
  }
  vRearmStateTimer();
  m_eMoveState = eMove_Walk;
}

// ---- song control -------------------------------------------------------------------------

void CCastMember::processSong() {
  // Any path request is cancelled every frame a song controls the member.
  stopWalk();
  m_oPathQuery.setDefaults();
  const CSongMoveBlockActor* song = wg_poSongMoveBlock;
  // Acts once per measure, on the frame the last beat is crossed. With four beats per measure,
  // that is beat 3.
  if (!song || !song->m_bBeatCrossed || song->currentBeat != song->beatsPerMeasure - 1) return;
  if (!m_poFacialAnimSource) {
    const int index = nGetAnimFromSongBlock();
    // Body clips come from the song block and play at the song rate scaled by slow motion, holding
    // at the end.
    if (index != -1)
      play(index, fGetAnimBlendInTimeFromSongBlock(), m_fSongAnimRate * sGVar_fSlowMotion, kEndHold);
    return;
  }
  // A member with a facial source plays the face clip for its sex instead, and the song rate
  // resets to 1.
  const bool female = bIsFemale(m_eCastName);
  const int index = female ? nGetFemaleFacialAnimFromSongBlock() : nGetMaleFacialAnimFromSongBlock();
  if (index == -1) return;
  m_fSongAnimRate = 1.0f;
  const float tween =
      female ? fGetFemaleFacialAnimBlendInTimeFromSongBlock() : fGetMaleFacialAnimBlendInTimeFromSongBlock();
  play(index, tween, 1.0f * sGVar_fSlowMotion, kEndHold);
}

void CCastMember::vControlBySong(bool bOn, int nValue, const char* szName) {
  m_bControlledBySong = bOn;
  if (bOn) {
    // The dance slot is stored even when no song block exists. The measures are then left as they
    // were.
    m_nDanceSlot = nValue;
    if (!wg_poSongMoveBlock) return;
    m_nSongMeasureCount = wg_poSongMoveBlock->m_nNumMeasures;
    m_poSongMeasures = wg_poSongMoveBlock->m_poMeasures;
    if (m_poFacialAnimSource) return;
    // Each measure's first frame in turn: the dancer ends holding the first
    // frame of the last measure animation it has.
    for (int i = 0; i < m_nSongMeasureCount && m_poSongMeasures; ++i) {
      const int index = nGetAnimationIndexFromName(m_poSongMeasures[i].szAnimation);
      if (index >= 0) m_oModelInstance.bAnimation_PlayByIndex(index, 0, true, 0.0f, 0.0f, 0.0f, kEndHold);
    }
    return;
  }
  // Only slot 0 tells the script the song ended. The name defaults to "none" when none is given.
  if (m_nDanceSlot == 0) {
    m_szSongEndName = "none";
    if (szName) m_szSongEndName = szName;
    vCallVelmorS("void RhythmEndSong(string)", m_szSongEndName);
  }
  m_nSongMeasureCount = 0;
  m_poSongMeasures = nullptr;
  m_eMoveState = eMove_Idle;
  m_fStateTimer = kTimerAfterSong;
  // Fidgets stay off after a song until a script calls vDisableOcc(false), on top of the long
  // timer.
  m_bDisableOcc = true;
}

// ---- signals and the post-pose step -------------------------------------------------------

void CCastMember::processAnimationSignal(const SAnimationEvent* event) {
  // Only events of kind 0 carry a signal number in data; other kinds are ignored.
  if (!event || event->kind != 0) return;
  const intptr_t signal = event->data;
  // These four signals go to the script instead of to speech.
  if (signal == 109 || signal == 111 || signal == 113 || signal == 115) {
    vCallVelmor("void RhythmAnimationSignal(int)", int(signal));
    return;
  }
  // Other signals speak their mapped tag. For example, 301 speaks kSignalTags300[1], and numbers
  // without a mapping do nothing.
  if (const char* tag = signalTag(signal)) startTalking(tag, false);
}

void CCastMember::processFaceBones() {
  // Called only when the partner pointer is set. This member's face bones are copied onto the
  // partner's model.
  CCastMember* partner = m_poFacialAnimSource;
  const bool female = bIsFemale(m_eCastName);
  const char* const* list = female ? kFaceBonesF : kFaceBonesM;
  const int count = female ? int(std::size(kFaceBonesF)) : int(std::size(kFaceBonesM));
  const auto resolve = [&](CGameDefModelInstance& model, int32_t* indices, int32_t& n, bool& resolved,
                           bool otherResolved, int32_t otherCount, bool source) {
    // Each side resolves once, as soon as its skeleton exists, and keeps the result for later
    // frames. A name missing from the skeleton stays -1.
    if (resolved || !model.getSkeletonPtr()) return;
    for (int i = 0; i < count; ++i) indices[i] = model.nBone_GetIndex(list[i]);
    n = count;
    resolved = true;
    // The mismatch is reported when the second side resolves and finds a different count from the
    // first.
    if (otherResolved && n != otherCount)
      REDTEXT(DEBUG_CHANNEL_GENERAL,
              "CCastMember::processPresentationPostPose Src bone count %d NOT same as Dst bone count %d",
              source ? n : otherCount, source ? otherCount : n);
  };
  resolve(m_oModelInstance, m_anFaceBoneSrc, m_nFaceBonesSrc, m_bFaceBonesSrcResolved, m_bFaceBonesDstResolved,
          m_nFaceBonesDst, true);
  resolve(partner->m_oModelInstance, m_anFaceBoneDst, m_nFaceBonesDst, m_bFaceBonesDstResolved,
          m_bFaceBonesSrcResolved, m_nFaceBonesSrc, false);
  // Copies nothing until both sides are resolved with equal counts.
  if (!m_bFaceBonesSrcResolved || !m_bFaceBonesDstResolved || m_nFaceBonesSrc != m_nFaceBonesDst) return;
  // Copies only while this member's clip is running. A finished hold clip leaves the partner's
  // face alone.
  if (!m_oModelInstance.bAnimation_LoopingCurrent(0) && m_oModelInstance.bAnimation_Complete(0, false)) return;
  CGameDefModelInstance& dst = partner->m_oModelInstance;
  if (!dst.getPoseBuffer() || !m_oModelInstance.getPoseBuffer()) return;
  SPoseBone mine[MAX_BONES], theirs[MAX_BONES];
  m_oModelInstance.getPose(mine);
  dst.getPose(theirs);
  const int srcBones = m_oModelInstance.getBoneCount(), dstBones = dst.getBoneCount();
  for (int i = 0; i < m_nFaceBonesSrc; ++i) {
    const int from = m_anFaceBoneSrc[i], to = m_anFaceBoneDst[i];
    // Skips unresolved bones and indices past either skeleton, so models with fewer bones are not
    // overrun.
    if (from >= 0 && to >= 0 && from < srcBones && to < dstBones) theirs[to] = mine[from];
  }
  // Writes back the partner's whole pose, with only the listed bones changed.
  dst.setPose(theirs, nullptr);
}

void CCastMember::processPresentationPostPose(float dt) {
  if (m_poFacialAnimSource) processFaceBones();
  // Root motion from the animation, turned from body space into world space by the current
  // rotation.
  const CVector moved = rotation.xformB2I(m_oModelInstance.accumulatedMovement);
  if (moved.length() > 0.0f) {
    CVector at = pos;
    const float floor = getFloorHeight();
    const float gap = std::fabs(floor - pos.y);
    // Eases toward the floor only while moving, by half the gap each frame. For example, floor 2
    // and height 1 raise the member to 1.5; gaps of 0.1 or less, or 50 or more, are left alone.
    if (gap > 0.1f && gap < 50.0f) at.y += (floor - pos.y) * 0.5f;
    at = at + moved;
    setPos(&at, &rotation);
  }
  CCastMemberBase::processPresentationPostPose(dt);
  // Cleared after the base step has run, so the base still sees this frame's movement but the next
  // frame does not apply it again.
  m_oModelInstance.accumulatedMovement = CVector(0, 0, 0);
  m_oModelInstance.accumulatedRotation = CQuat(1, 0, 0, 0);
}

// ---- random lines -------------------------------------------------------------------------

void CCastMember::vRandomLine(int32_t kind) {
  int n = 0;
  // An out-of-range kind counts no takes and returns below without touching the tag table.
  if (kind >= 0 && kind < eRandom_MAX)
    for (const DynamicString& tag : m_aszRandomTag[kind]) n += tag[0] != 0;
  if (n < 1) return;
  // n counts non-empty takes, but the pick indexes the first n slots, so a kind's takes must fill
  // its leading slots.
  const char* tag = m_aszRandomTag[kind][iRand(0, n - 1)];
  // A random line never interrupts a running conversation; it is dropped, not queued.
  if (gConversationController->isConversationActive()) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "vRandomLine:Unable to play random VO line for %s - a conversation is active",
            getName());
    return;
  }
  CConversationNodeTalk* node = m_poRandomLineNode;
  if (!node) return;
  node->m_eSpeaker = m_eCastName;
  // The speaker and tag are set before the lookup, so a missing tag leaves the node holding the
  // failed tag.
  node->vSetTag(tag);
  const CDialogDatabaseEntry* entry = VM::findDialogEntryByTag(node->m_szTag);
  if (!entry) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "vRandomLine:Unable to play random VO line for %s - tag:%s not found", getName(),
            node->m_szTag);
    return;
  }
  node->vSetText(entry->text);
  // The node is reused for every random line, and the destructor checks whether the controller
  // still holds it.
  gConversationController->prepConversation(node);
  gConversationController->beginConversation();
}

// ---- fades --------------------------------------------------------------------------------

void CCastMember::placeAtTransition() {
  // Moves to the stored pose and refreshes the screen-space bounds to match the new place.
  setPosEulerAngles(&m_vTransitionPos, &m_oTransitionAngles);
  vUpdateScreenSpaceBoundingBox();
}

void CCastMember::vTransitionTo(const CVector& position, float seconds) {
  m_bFading = false;
  m_fFadeTime = 0.0f;
  m_fFadeElapsed = 0.0f;
  m_vTransitionPos = position;
  // Keeps the current facing; only the position changes.
  m_oTransitionAngles = orient;
  // A positive time starts a fade, and the move happens when processFade finishes it.
  if (seconds > 0.0f) {
    m_bFading = true;
    m_fFadeTime = seconds;
    return;
  }
  // Zero or negative time moves at once, using the current rotation and without the bounds refresh
  // of placeAtTransition.
  setPos(&m_vTransitionPos, &rotation);
}

void CCastMember::vTransitionToActor(CActor* actor, float seconds) {
  m_bFading = false;
  m_fFadeTime = 0.0f;
  m_fFadeElapsed = 0.0f;
  m_vTransitionPos = CVector(0, 0, 0);
  m_oTransitionAngles = CEulerAngles(0, 0, 0);
  // A null actor is reported after the fields are cleared, so any earlier fade is cancelled and
  // the member stays put.
  if (!actor) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "vTransitionToActor: poActor not set");
    return;
  }
  m_vTransitionPos = actor->pos;
  m_oTransitionAngles = actor->orient;
  if (seconds > 0.0f) {
    m_bFading = true;
    m_fFadeTime = seconds;
    return;
  }
  placeAtTransition();
}

void CCastMember::processFade(float dt) {
  if (!m_bFading) return;
  m_fFadeElapsed += dt;
  if (m_fFadeElapsed < m_fFadeTime) {
    // Alpha falls linearly from 1 toward 0. For example, a 2 second fade at 0.5 seconds gives
    // 0.75.
    if (m_fFadeTime > 0.0f) m_fFadeAlpha = 1.0f - m_fFadeElapsed / m_fFadeTime;
    return;
  }
  // Elapsed is clamped, alpha jumps back to 1, and the member is placed in the same step.
  m_fFadeElapsed = m_fFadeTime;
  m_bFading = false;
  m_fFadeAlpha = 1.0f;
  placeAtTransition();
}

// Ends a running fade at once at its destination; it does nothing when no fade is running.
void CCastMember::completeFading() {
  if (!m_bFading) return;
  m_bFading = false;
  m_fFadeAlpha = 1.0f;
  placeAtTransition();
}

// ---- developer display --------------------------------------------------------------------

bool CCastMember::bFormatDebugLine(char* out, int size) {
  const char* animation = m_oModelInstance.szAnimation_GetAnimationCurrent(0);
  // Produces no line when there is no current clip or no room in the buffer.
  if (!animation || !animation[0] || size <= 0) return false;
  static const char* const kStates[eMove_MAX] = {"Idle", "Occ", "Walk", "Dance", "SetAnim", "Talk", "Waving"};
  const char* state = m_eMoveState >= 0 && m_eMoveState < eMove_MAX ? kStates[m_eMoveState] : "????";
  const CSkeletalAnimation* current = m_oModelInstance.poAnimation_GetAnimationCurrent(0);
  // Frame count is the end frame plus one, so an end frame of 29 shows 30. A missing clip shows 1.
  const int frames = int((current ? current->getEndFrame() : 0.0f) + 1.0f);
  const int percent = int(m_oModelInstance.fAnimation_GetPercent(0) * 100.0f);
  // The percent sign is passed as a %c argument rather than written into the format.
  std::snprintf(out, size_t(size), "CastMember:%s Sitting:%s Talking:%s State:%s Anim:%s (%d:%d%c)", getName(),
                m_bSitting ? "Yes" : "No", m_bTalking ? "Yes" : "No", state, animation, frames, percent, '%');
  return true;
}

void CCastMember::debugRender() {
  if (!sGVarGameDebugAnimScreenPrints) return;
  char line[256];
  if (!bFormatDebugLine(line, int(sizeof line))) return;
  // Each member drawn moves the next one 12 pixels up. The third member (offset 2) draws at y 226.
  if (gDebugFont)
    gDebugFont->drawText(20.0f, 250.0f - 12.0f * float(nCastMemberDebugPrintOffset), 0xFFFFFFFFu, 0xFF000000u, line);
  // Counts every formatted line, even when no debug font exists, so the stacking stays the same.
  ++nCastMemberDebugPrintOffset;
}

// ---- the level chooser --------------------------------------------------------------------

void vUserChooseOption(int option) {
  static const char* const kRhythm[] = {"rhythm_Dovan", "rhythm_Balcony", "rhythm_Brack", "rhythm_Pim",
                                        "rhythm_Crypt", "rhythm_Zelka", "rhythm_Masquerade", "rhythm_Klem",
                                        "rhythm_Mardrake", "rhythm_Tebbel", "rhythm_Velsa"};
  char name[16] = "";
  // Maps a menu option to a level name. For example, option 7 gives (6 / 5) + 1 = 2 and 6 % 5 + 1
  // = 2, that is "e2a2".
  if (option == 0)
    std::snprintf(name, sizeof name, "Master_set");
  else if (option >= 1 && option <= 20)
    std::snprintf(name, sizeof name, "e%da%d", (option - 1) / 5 + 1, (option - 1) % 5 + 1);
  else if (option >= 21 && option <= 31)
    std::snprintf(name, sizeof name, "%s", kRhythm[option - 21]);
  else if (option == 32)
    std::snprintf(name, sizeof name, "e1a1_test");
  // An option outside every range leaves the level name unchanged, but the level still ends and
  // reloads below.
  if (name[0] && gGameBase) std::snprintf(gGameBase->levelName, sizeof gGameBase->levelName, "%s", name);
  if (gGameState) gGameState->endLevelRequest = true;
  // The pending-level buffer is emptied, so the level name set above is what the restart uses.
  gLevelToLoad[0] = 0;
  if (gGameState) gGameState->gameLoopGo(false, true);
  // Menu control is switched back as the last step, after the restart request.
  setMenuControlMode(0);
}
