// The vocabulary's name tables: the enums' exported words, the inventory
// property rows and the small name lookups the HUD and the Flurb screen use.

#include "cast/script_vocabulary.h"

#include <iterator>

#include "framework/script_vm.h"
#include "cast/ombrel_globals.h"

using VM = VelmorVirtualMachine;

namespace {

// Exported names of EInventoryItem in value order: each name's index is its value, from
// eInventoryNothing at 0 to the sentinel kMaxInventoryItems. The sentinel is exported too, with a
// value equal to the item count. The order has to stay in step with gInventoryProps row for row,
// since row i there describes the item named at index i here (row 1 the hat, row 2 the book, and
// so on).
constexpr const char* kInventoryItemNames[] = {
    "eInventoryNothing", "eInventoryItem_Hat", "eInventoryItem_Book", "eInventoryItem_Empty_Watering_Can",
    "eInventoryItem_Eraser", "eInventoryItem_Janitor_Keys", "eInventoryItem_Tooth", "eInventoryItem_Wig",
    "eInventoryItem_Towels", "eInventoryItem_Soda", "eInventoryItem_Bendy_Straw", "eInventoryitem_Book_of_Poems",
    "eInventoryItem_Saddest_Poem_Ever_Transcription", "eInventoryItem_CD", "eInventoryItem_Full_Watering_Can",
    "eInventoryItem_Hairbrush", "eInventoryItem_Script_Page", "eInventoryItem_Tape", "eInventoryItem_Script_Half_1",
    "eInventoryItem_Script_Half_2", "eInventoryItem_Script_Half_3", "eInventoryItem_Script_Half_4",
    "eInventoryItem_Script_Half_5", "eInventoryItem_Script_Half_6", "eInventoryItem_Poster",
    "eInventoryItem_Pig_with_Mustache", "eInventoryItem_Zelkas_Locker", "eInventoryItem_Trash_Can",
    "eInventoryItem_Trash_Bag", "eInventoryItem_Script_Page_1_Taped", "eInventoryItem_Script_Page_2_Taped",
    "eInventoryItem_Script_Page_3_Taped", "eInventoryItem_JokeBook", "eInventoryItem_HairDryer",
    "eInventoryItem_Tools", "eInventoryItem_Chime", "eInventoryItem_Wet_Lumapad", "eInventoryItem_Unpowered_Lumapad",
    "eInventoryItem_Fixed_Lumapad", "eInventoryItem_backpack", "eInventoryItem_Quib", "eInventoryItem_Joke_Book",
    "eInventoryItem_Diary", "eInventoryItem_Fake_Lumapad", "eInventoryItem_Guitar", "eInventoryItem_Box_of_Markers",
    "eInventoryItem_Scissors", "eInventoryItem_Cardboard_Box", "eInventoryItem_Cardboard_Lumapad",
    "eInventoryItem_Book_Velsa", "eInventoryItem_Soda_with_Straw", "eInventoryItem_Frog", "eInventoryItem_Prism",
    "eInventoryItem_Tambourine", "eInventoryItem_Oven_Mitt", "eInventoryItem_Magic_Kit", "eInventoryItem_Locker_Clue",
    "eInventoryItem_Love_Letter", "eInventoryItem_RecordingDevice_Empty", "eInventoryItem_RecordingDevice_Zelka1",
    "eInventoryItem_RecordingDevice_Zelka2", "eInventoryItem_MysteryMeat", "eInventoryItem_FizzyDrink",
    "eInventoryItem_HotDog", "eInventoryItem_CupoCheese", "eInventoryItem_Saw", "eInventoryItem_Cymbals",
    "eInventoryItem_Magic_Book", "eInventoryItem_Glitter", "eInventoryItem_PowerDrink_Coconut",
    "eInventoryItem_RedPaint", "eInventoryItem_BluePaint", "eInventoryItem_GreyPaint",
    "eInventoryItem_Vanilla_Extract", "eInventoryItem_Cherries", "eInventoryItem_Coconut_Shavings",
    "eInventoryItem_Dough", "eInventoryItem_Burnt_Cookies", "eInventoryItem_Bad_Cookies",
    "eInventoryItem_Frosted_Cherry_Cookies", "eInventoryItem_Recipe", "eInventoryItem_Cookie_Tray",
    "eInventoryItem_Bad_Dough", "eInventoryItem_Dough_With_Vanilla", "eInventoryItem_Dough_With_Vanilla_And_Cherries",
    "eInventoryItem_Dough_Ready_For_Oven", "eInventoryItem_Cookie_Tray_Full", "eInventoryItem_Frosting",
    "eInventoryItem_Cookie_Tray_Full_Bad", "eInventoryItem_Non_Frosted_Cookies", "eInventoryItem_Megaphone",
    "eInventoryItem_Rose", "eInventoryItem_Tea_Packet_Relax", "eInventoryItem_Ear_Bud",
    "eInventoryItem_Detention_Slip", "eInventoryItem_Ticket", "eInventoryItem_LPhone", "eInventoryItem_RubberBoots",
    "eInventoryItem_Red_Hair_Dye", "eInventoryItem_Bracks_Phone", "eInventoryItem_Limon_Power_Drink",
    "eInventoryItem_Coconut_Power_Drink", "eInventoryItem_Super_Fizz_Power_Drink",
    "eInventoryItem_Lighting_Role_Card", "eInventoryItem_Costume_Role_Card", "eInventoryItem_Concessions_Role_Card",
    "eInventoryItem_Set_Design_Role_Card", "eInventoryItem_Music_Composition_Role_Card",
    "eInventoryItem_Bracks_Costume", "eInventoryItem_Coffee_Beans", "eInventoryItem_Oranges",
    "eInventoryItem_Chocolate", "eInventoryItem_Tea_Bag", "eInventoryItem_Iced_Tea_Cup",
    "eInventoryItem_Cherry_Soda_Cup", "eInventoryItem_Orange_Slushy_Cup", "eInventoryItem_Hot_Tea_Cup",
    "eInventoryItem_Coffee_Cup", "eInventoryItem_Hot_Chocolate_Cup", "eInventoryItem_Script_Repaired",
    "eInventoryItem_Hairbrush_Clean", "eInventoryItem_Hairbrush_With_Hair", "eInventoryItem_Magic_Hat",
    "eInventoryItem_Hard_Hat", "eInventoryItem_Hair_Dye", "eInventoryItem_Janitors_Keys",
    "eInventoryItem_Ticket_Orders", "eInventoryItem_LunchPail1", "eInventoryItem_LunchPail2",
    "eInventoryItem_Sandwich", "eInventoryItem_PeanutButter", "eInventoryItem_Coconut", "eInventoryItem_Combo_Lock",
    "eInventoryItem_Magic_Hat_E1A3", "eInventoryItem_Hard_Hat_E1A3", "eInventoryItem_Hair_Dryer_E1A3",
    "eInventoryItem_Hair_Dye_E1A3", "eInventoryItem_Diary_02", "eInventoryItem_Diary_03", "eInventoryItem_Diary_04",
    "eInventoryItem_Diary_05", "eInventoryItem_Pig_With_Mustache_E2A4", "eInventoryItem_Markers_E2A4",
    "eInventoryItem_Poster_E3A1", "eInventoryItem_Power_Drink_E3A3", "eInventoryItem_Hot_Tea_Cup_E3A5",
    "eInventoryItem_Cymbals_E4A1", "eInventoryItem_Tea_Packet_E4A1", "eInventoryItem_Cherries_E4A1",
    "eInventoryItem_Zingle_Punch_E4A1", "eInventoryItem_Coconut_Drink_E4A1", "eInventoryItem_Saw_E4A2",
    "eInventoryItem_LPhone2", "eInventoryItem_Book_of_Poems_02", "eInventoryItem_Music_Sheet",
    "eInventoryItem_Tebbel_Note", "eInventoryItem_RecordingDevice_03", "eInventoryItem_TechBook_E2A4",
    "eInventoryItem_MusicHint_E4A4", "kMaxInventoryItems"
};
// Each table ends with its sentinel, so its size is the sentinel's value plus one. The assert
// fails the build when an enum value is added or removed without its name here, which would
// otherwise shift every later exported value by one.
static_assert(std::size(kInventoryItemNames) == kMaxInventoryItems + 1);

// ELocation runs from eLocation_LockerHUB at 0 to eLocation_TassiroRestaurant at 10, so
// eLocation_Total is exported as 11, the number of locations.
constexpr const char* kLocationNames[] = {
    "eLocation_LockerHUB", "eLocation_NelkasHouse", "eLocation_BrickwayCafe", "eLocation_JanitorsCloset",
    "eLocation_MardrakesActingClassroom", "eLocation_ArtClassroom", "eLocation_MusicClassroom",
    "eLocation_BlackboxTheater", "eLocation_Auditorium", "eLocation_KaraokeBlimsy", "eLocation_TassiroRestaurant",
    "eLocation_Total"
};
static_assert(std::size(kLocationNames) == eLocation_Total + 1);

// ELocationState runs Hidden 0, Locked 1, Open 2, Quest 3, and scripts see eLocationState_Total as
// 4.
constexpr const char* kLocationStateNames[] = {
    "eLocationState_Hidden", "eLocationState_Locked", "eLocationState_Open", "eLocationState_Quest",
    "eLocationState_Total"
};
static_assert(std::size(kLocationStateNames) == eLocationState_Total + 1);

// EConversationSpeaker lists the named characters first, then eConversationSpeaker_None at 14,
// followed by generic voices and objects up to eConversationSpeaker_GenericMale2 at 25. So the
// value 0 names eConversationSpeaker_Nelka, not the absence of a speaker, and the sentinel is 26.
constexpr const char* kConversationSpeakerNames[] = {
    "eConversationSpeaker_Nelka", "eConversationSpeaker_Mardrake", "eConversationSpeaker_Pim",
    "eConversationSpeaker_Brack", "eConversationSpeaker_Dovan", "eConversationSpeaker_Zelka",
    "eConversationSpeaker_Klem", "eConversationSpeaker_Quib", "eConversationSpeaker_Velsa",
    "eConversationSpeaker_Tebbel", "eConversationSpeaker_Brennick", "eConversationSpeaker_MrsQuarne",
    "eConversationSpeaker_Pellow", "eConversationSpeaker_Gorrim", "eConversationSpeaker_None",
    "eConversationSpeaker_GenericMale", "eConversationSpeaker_GenericFemale",
    "eConversationSpeaker_PowerDrinkMachine", "eConversationSpeaker_BeverageMachine", "eConversationSpeaker_LPad",
    "eConversationSpeaker_ZelkasCombinationLock", "eConversationSpeaker_KlemsBackpack", "eConversationSpeaker_Nomvan",
    "eConversationSpeaker_Lumaphone", "eConversationSpeaker_RecordingDevice", "eConversationSpeaker_GenericMale2",
    "eConversationSpeaker_Total"
};
static_assert(std::size(kConversationSpeakerNames) == eConversationSpeaker_Total + 1);

// EMood places the character-specific moods at 5..14, then LPad2, Special1 and Special2 at 15..17,
// eMood_NoChange at 18 and eMood_MAX at 19. szGetMoodName below relies on NoChange's value and on
// kMoodWords covering only 0..14.
constexpr const char* kMoodNames[] = {
    "eMood_Neutral", "eMood_Happy", "eMood_Sad", "eMood_Dance", "eMood_LPad", "eMood_Nelka_Nervous",
    "eMood_Zelka_Angry", "eMood_Brack_Cool", "eMood_Pim_Scared", "eMood_Pim_Distracted", "eMood_Pim_Sleepy",
    "eMood_Velsa_Nervous", "eMood_Mardrake_Meditating", "eMood_Grandma_Paranoid", "eMood_Pellow_Angry", "eMood_LPad2",
    "eMood_Special1", "eMood_Special2", "eMood_NoChange", "eMood_MAX"
};
// NoChange and MAX both lie past kMoodWords; this assert checks only this name table, and the
// shorter word table has no assert of its own.
static_assert(std::size(kMoodNames) == eMood_MAX + 1);

// EMoveState runs from eMove_Idle 0 to eMove_Waving 6, with eMove_MAX exported as 7.
constexpr const char* kMoveStateNames[] = {
    "eMove_Idle", "eMove_Occ", "eMove_Walk", "eMove_Dance", "eMove_SetAnimation", "eMove_Talk", "eMove_Waving",
    "eMove_MAX"
};
static_assert(std::size(kMoveStateNames) == eMove_MAX + 1);

// ERandomType has five values 0..4, with eRandom_MAX exported as 5.
constexpr const char* kRandomTypeNames[] = {
    "eRandom_Present", "eRandom_Busy", "eRandom_Combination", "eRandom_Success", "eRandom_Failure", "eRandom_MAX"
};
static_assert(std::size(kRandomTypeNames) == eRandom_MAX + 1);

// EHeadShotVariants starts with eHeadShotVariant_Nothing 0, then construction, magician and wig at
// 1..3, then the Juliet and Romeo colours at 4..9. eHeadShotVariant_MAX is 10, the length
// kHeadShotVariantWords is held to.
constexpr const char* kHeadShotVariantNames[] = {
    "eHeadShotVariant_Nothing", "eHeadShotVariant_Construction", "eHeadShotVariant_Magician", "eHeadShotVariant_Wig",
    "eHeadShotVariant_Juliet_Purple", "eHeadShotVariant_Juliet_Blue", "eHeadShotVariant_Juliet_Red",
    "eHeadShotVariant_Romeo_Purple", "eHeadShotVariant_Romeo_Blue", "eHeadShotVariant_Romeo_Red",
    "eHeadShotVariant_MAX"
};
static_assert(std::size(kHeadShotVariantNames) == eHeadShotVariant_MAX + 1);

// EEmoticon has 23 emoticons, eEmoticon_Away 0 to eEmoticon_Scared 22, with eEmoticon_MAX at 23.
// The icon and descriptive word tables further down follow this order and are asserted to hold
// exactly 23 entries each.
constexpr const char* kEmoticonNames[] = {
    "eEmoticon_Away", "eEmoticon_Wazz", "eEmoticon_Mad", "eEmoticon_Barf", "eEmoticon_Annoyed", "eEmoticon_Bruised",
    "eEmoticon_Optimistic", "eEmoticon_Relieved", "eEmoticon_Chill", "eEmoticon_Thinky", "eEmoticon_Amuzed",
    "eEmoticon_Happy", "eEmoticon_Rockin", "eEmoticon_Cool", "eEmoticon_Talented", "eEmoticon_Fierce",
    "eEmoticon_Starvane", "eEmoticon_Fabulous", "eEmoticon_Triumphant", "eEmoticon_Fantastic", "eEmoticon_Electric",
    "eEmoticon_Sleepy", "eEmoticon_Scared", "eEmoticon_MAX"
};
static_assert(std::size(kEmoticonNames) == eEmoticon_MAX + 1);

// ERhythmMedal orders the medals upward from eRhythmMedal_None 0 through Bronze 1 and Silver 2 to
// eRhythmMedal_Gold 3; eRhythmMedal_MAX is 4.
constexpr const char* kRhythmMedalNames[] = {
    "eRhythmMedal_None", "eRhythmMedal_Bronze", "eRhythmMedal_Silver", "eRhythmMedal_Gold", "eRhythmMedal_MAX"
};
static_assert(std::size(kRhythmMedalNames) == eRhythmMedal_MAX + 1);

// EQuestStatus runs Nothing 0, QuestAvailable 1, QuestFailed 2, QuestComplete 3, with MAX at 4.
// kQuestStatusWords gives each of 0..3 its word.
constexpr const char* kQuestStatusNames[] = {
    "eQuestStatus_Nothing", "eQuestStatus_QuestAvailable", "eQuestStatus_QuestFailed", "eQuestStatus_QuestComplete",
    "eQuestStatus_MAX"
};
static_assert(std::size(kQuestStatusNames) == eQuestStatus_MAX + 1);

// EStatusIcon has Nothing at 0, then Quest, Map, Locker and Inventory at 1..4, and eStatusIcon_MAX
// at 5.
constexpr const char* kStatusIconNames[] = {
    "eStatusIcon_Nothing", "eStatusIcon_Quest", "eStatusIcon_Map", "eStatusIcon_Locker", "eStatusIcon_Inventory",
    "eStatusIcon_MAX"
};
static_assert(std::size(kStatusIconNames) == eStatusIcon_MAX + 1);

// ETokenTier counts from 0: eTokenTier_1 is exported as 0, eTokenTier_2 as 1 and eTokenTier_3 as
// 2. A tier's number is therefore its value plus one, and eTokenTier_MAX is 3.
constexpr const char* kTokenTierNames[] = {
    "eTokenTier_1", "eTokenTier_2", "eTokenTier_3", "eTokenTier_MAX"
};
static_assert(std::size(kTokenTierNames) == eTokenTier_MAX + 1);

// ESideQuest has eSideQuest_None at 0 and 36 quests at 1..36. eSideQuest_MAX is 37, equal to
// kSideQuests, the length of the save record's quest-completed byte array.
constexpr const char* kSideQuestNames[] = {
    "eSideQuest_None", "eSideQuest_ScrapOfInspiration", "eSideQuest_MoHair", "eSideQuest_ToothFairy",
    "eSideQuest_Premonitions", "eSideQuest_GiddyPim", "eSideQuest_ShadowOfZelka", "eSideQuest_Promotions",
    "eSideQuest_KnockOffBrand", "eSideQuest_UncomfortableSilence", "eSideQuest_Infamous", "eSideQuest_DabbosRevenge",
    "eSideQuest_BadChoiceOfWords", "eSideQuest_MarkedForPim", "eSideQuest_Animals", "eSideQuest_SafeCracker",
    "eSideQuest_WoeIsMe", "eSideQuest_HocusPocus", "eSideQuest_CuckooForCoconuts", "eSideQuest_GreatestCookieEver",
    "eSideQuest_CheesyDeliciousness", "eSideQuest_ManOfMysteryMeat", "eSideQuest_MySaw", "eSideQuest_NelkaPlusOne",
    "eSideQuest_StandingRoomOnly", "eSideQuest_TalkToTheHand", "eSideQuest_Relaxed", "eSideQuest_Inspired",
    "eSideQuest_Confident", "eSideQuest_YoureJustTerrible", "eSideQuest_Concessions", "eSideQuest_BetterThanBrixmug",
    "eSideQuest_SoreThroat", "eSideQuest_MisSpellingBee", "eSideQuest_FeelingBlue", "eSideQuest_JammingOnTheOne",
    "eSideQuest_GoingGreen", "eSideQuest_MAX"
};
static_assert(std::size(kSideQuestNames) == eSideQuest_MAX + 1);

// EScoreLevel runs from eScoreLevel_Miss 0 through Okay, Good and Starvane to eScoreLevel_Perfect
// 4; eScoreLevel_MAX is 5.
constexpr const char* kScoreLevelNames[] = {
    "eScoreLevel_Miss", "eScoreLevel_Okay", "eScoreLevel_Good", "eScoreLevel_Starvane", "eScoreLevel_Perfect",
    "eScoreLevel_MAX"
};
static_assert(std::size(kScoreLevelNames) == eScoreLevel_MAX + 1);

// ETutorialState runs from eTutorialState_None 0 to eTutorialState_FloorArrow1 13, with the
// sentinel eTutorialState_Max at 14, equal to kTutorialStates. The CPersistData natives exported
// in save_natives.cpp name this enum as their parameter type, and their getter and setter accept
// only 0..13.
constexpr const char* kTutorialStateNames[] = {
    "eTutorialState_None", "eTutorialState_Zelka", "eTutorialState_LPhone", "eTutorialState_InventoryBag",
    "eTutorialState_InventoryUse", "eTutorialState_InventoryExamine", "eTutorialState_InventoryCombine0",
    "eTutorialState_InventoryCombine1", "eTutorialState_Sidequest0", "eTutorialState_Sidequest1",
    "eTutorialState_Sidequest2", "eTutorialState_ShineToken", "eTutorialState_FloorArrow0",
    "eTutorialState_FloorArrow1", "eTutorialState_Max"
};
static_assert(std::size(kTutorialStateNames) == eTutorialState_Max + 1);

// One exported enum: its script type name, its value names in value order, and how many names
// there are, sentinel included.
struct SEnumTable {
  const char* name;
  const char* const* values;
  int count;
};

// Deduces N from the array's own type, so a table's count cannot drift from its name array when
// names are added or removed.
template <int N>
constexpr SEnumTable table(const char* name, const char* const (&values)[N]) {
  return {name, values, N};
}

// Every enum that exportVocabularyEnums publishes, in export order. It is the only list that
// function reads, so a new enum needs both its name array above and a row here.
constexpr SEnumTable kEnums[] = {
    table("EInventoryItem", kInventoryItemNames),
    table("ELocation", kLocationNames),
    table("ELocationState", kLocationStateNames),
    table("EConversationSpeaker", kConversationSpeakerNames),
    table("EMood", kMoodNames),
    table("EMoveState", kMoveStateNames),
    table("ERandomType", kRandomTypeNames),
    table("EHeadShotVariants", kHeadShotVariantNames),
    table("EEmoticon", kEmoticonNames),
    table("ERhythmMedal", kRhythmMedalNames),
    table("EQuestStatus", kQuestStatusNames),
    table("EStatusIcon", kStatusIconNames),
    table("ETokenTier", kTokenTierNames),
    table("ESideQuest", kSideQuestNames),
    table("EScoreLevel", kScoreLevelNames),
    table("ETutorialState", kTutorialStateNames)};
// Sixteen enums are exported. Adding or dropping a row fails the build until this count is changed
// as well.
static_assert(std::size(kEnums) == 16);

// Mood words for szGetMoodName, indexed by EMood value 0..14 only. Several moods share a word:
// eMood_Nelka_Nervous 5 and eMood_Velsa_Nervous 11 both give "nervous", and eMood_Zelka_Angry 6
// and eMood_Pellow_Angry 14 both give "angry". Values 15..17 have no entry here.
constexpr const char* kMoodWords[] = {"neutral", "happy", "sad", "dance", "lpad", "nervous", "angry", "cool",
                                      "scared", "distracted", "sleepy", "nervous", "meditating", "paranoid", "angry"};
// Lower-case words for EHeadShotVariants 0..9, index for index. Index 0, the Nothing variant,
// gives an empty word.
constexpr const char* kHeadShotVariantWords[] = {"", "construction", "magician", "wig", "juliet_purple", "juliet_blue",
                                                "juliet_red", "romeo_purple", "romeo_blue", "romeo_red"};
// Sized without the sentinel, so eHeadShotVariant_MAX itself has no word and gets wordOf's
// out-of-range result.
static_assert(std::size(kHeadShotVariantWords) == eHeadShotVariant_MAX);
// Icon names for EEmoticon 0..22, each the enum suffix in lower case after "emoticon_". For
// example, eEmoticon_Thinky 9 gives "emoticon_thinky".
constexpr const char* kEmoticonIconNames[] = {
    "emoticon_away", "emoticon_wazz", "emoticon_mad", "emoticon_barf", "emoticon_annoyed", "emoticon_bruised",
    "emoticon_optimistic", "emoticon_relieved", "emoticon_chill", "emoticon_thinky", "emoticon_amuzed",
    "emoticon_happy", "emoticon_rockin", "emoticon_cool", "emoticon_talented", "emoticon_fierce", "emoticon_starvane",
    "emoticon_fabulous", "emoticon_triumphant", "emoticon_fantastic", "emoticon_electric", "emoticon_sleepy",
    "emoticon_scared"};
static_assert(std::size(kEmoticonIconNames) == eEmoticon_MAX);
// Names numbered from 1: emoticon value i maps to "mood_" followed by i + 1 in two digits. For
// example, eEmoticon_Mad 2 gives "mood_03" and eEmoticon_Scared 22 gives "mood_23".
constexpr const char* kEmoticonDescriptiveNames[] = {
    "mood_01", "mood_02", "mood_03", "mood_04", "mood_05", "mood_06", "mood_07", "mood_08", "mood_09", "mood_10",
    "mood_11", "mood_12", "mood_13", "mood_14", "mood_15", "mood_16", "mood_17", "mood_18", "mood_19", "mood_20",
    "mood_21", "mood_22", "mood_23"};
static_assert(std::size(kEmoticonDescriptiveNames) == eEmoticon_MAX);
// Words for EQuestStatus 0..3 in enum order; eQuestStatus_Nothing gives "no_quest".
constexpr const char* kQuestStatusWords[] = {"no_quest", "quest_available", "quest_failed", "quest_complete"};
static_assert(std::size(kQuestStatusWords) == eQuestStatus_MAX);

// Bounded lookup shared by the name getters below. N comes from the array type, so the range check
// always matches the table. A negative value, or one at or past N such as a sentinel, gives an
// empty string instead of reading past the array: wordOf(kQuestStatusWords, 4) for
// eQuestStatus_MAX returns "".
template <int N>
const char* wordOf(const char* const (&words)[N], int value) {
  return value >= 0 && value < N ? words[value] : "";
}

}  // namespace

// Inventory rows indexed by EInventoryItem value, parallel to kInventoryItemNames without its
// sentinel. Each row holds a name key, a .swf icon file and an examine-text key. Row 0
// (eInventoryNothing) and row 1 (the hat) carry plain text instead of the Inv_Name_/Examine_ keys
// that later rows use, and row 0 shows the absent-item icon.
const SInventoryProp gInventoryProps[kMaxInventoryItems] = {
    {"Empty", "InventoryIcon_Absent.swf", "Empty Examine Text"},
    {"Hat", "InventoryIcon_Hat.swf", "Hat Examine Text"},
    {"Inv_Name_Book_01", "InventoryIcon_Book.swf", "Examine_Book_01"},
    {"Inv_Name_Empty_Watering_Can_01", "InventoryIcon_Empty_Watering_Can.swf", "Examine_Empty_Watering_Can_01"},
    {"Inv_Name_Eraser_01", "InventoryIcon_Eraser.swf", "Examine_Eraser_01"},
    {"Inv_Name_Janitor_Keys_01", "InventoryIcon_Janitor_Keys.swf", "Examine_Keys_01"},
    {"Inv_Name_Tooth_01", "InventoryIcon_Tooth.swf", "Examine_Tooth_01"},
    {"Inv_Name_Wig_01", "InventoryIcon_Wig.swf", "Examine_Wig_01"},
    {"Inv_Name_Towels_01", "InventoryIcon_Towels.swf", "Examine_Towels_01"},
    {"Inv_Name_Soda_01", "InventoryIcon_Soda.swf", "Examine_Soda_01"},
    {"Inv_Name_Bendy_Straw_01", "InventoryIcon_Bendy_Straw.swf", "Examine_Bendy_Straw_01"},
    {"Inv_Name_Book_of_Poems_01", "InventoryIcon_Book_of_Poems.swf", "Examine_Book_of_Poems_01"},
    {"Inv_Name_Saddest_Poem_Ever_Transcription_01", "InventoryIcon_Saddest_Poem_Ever_Transcription.swf",
     "Examine_Saddest_Poem_Ever_Transcription_01"},
    {"Inv_Name_CD_01", "InventoryIcon_CD.swf", "Examine_CD_01"},
    {"Inv_Name_Full_Watering_Can_01", "InventoryIcon_Full_Watering_Can.swf", "Examine_Full_Watering_Can_01"},
    {"Inv_Name_Hairbrush_01", "InventoryIcon_Hairbrush.swf", "Examine_Hairbrush_01"},
    {"Inv_Name_Script_Page_01", "InventoryIcon_Script_Page.swf", "Examine_Script_Page_01"},
    {"Inv_Name_Tape_01", "InventoryIcon_Tape.swf", "Examine_Tape_01"},
    {"Inv_Name_Script_Half_1_01", "InventoryIcon_Script_Half_1.swf", "Examine_Script_Half_1_01"},
    {"Inv_Name_Script_Half_2_01", "InventoryIcon_Script_Half_2.swf", "Examine_Script_Half_2_01"},
    {"Inv_Name_Script_Half_3_01", "InventoryIcon_Script_Half_3.swf", "Examine_Script_Half_3_01"},
    {"Inv_Name_Script_Half_4_01", "InventoryIcon_Script_Half_4.swf", "Examine_Script_Half_4_01"},
    {"Inv_Name_Script_Half_5_01", "InventoryIcon_Script_Half_5.swf", "Examine_Script_Half_5_01"},
    {"Inv_Name_Script_Half_6_01", "InventoryIcon_Script_Half_6.swf", "Examine_Script_Half_6_01"},
    {"Inv_Name_Poster_01", "InventoryIcon_Poster.swf", "Examine_Poster_01"},
    {"Inv_Name_Pig_with_Mustache_01", "InventoryIcon_Pig_with_Mustache.swf", "Examine_Pig_with_Mustache_01"},
    {"Inv_Name_Zelkas_Locker_01", "InventoryIcon_Zelkas_Locker.swf", "Examine_Zelkas_Locker_01"},
    {"Inv_Name_Trash_Can_01", "InventoryIcon_Trash_Can.swf", "Examine_Trash_Can_01"},
    {"Inv_Name_Trash_Bag_01", "InventoryIcon_Trash_Bag.swf", "Examine_Trash_Bag_01"},
    {"Inv_Name_Script_Page_1_Taped_01", "InventoryIcon_Script_Page_1_Taped.swf", "Examine_Script_Page_1_Taped_01"},
    {"Inv_Name_Script_Page_2_Taped_01", "InventoryIcon_Script_Page_2_Taped.swf", "Examine_Script_Page_2_Taped_01"},
    {"Inv_Name_Script_Page_3_Taped_01", "InventoryIcon_Script_Page_3_Taped.swf", "Examine_Script_Page_3_Taped_01"},
    {"Inv_Name_JokeBook_01", "InventoryIcon_JokeBook.swf", "Examine_JokeBook_01"},
    {"Inv_Name_HairDryer_01", "InventoryIcon_HairDryer.swf", "Examine_HairDryer_01"},
    {"Inv_Name_Tools_01", "InventoryIcon_Tools.swf", "Examine_Tools_01"},
    {"Inv_Name_Chime_01", "InventoryIcon_Chime.swf", "Examine_Chime_01"},
    {"Inv_Name_Wet_Lumapad_01", "InventoryIcon_Wet_Lumapad.swf", "Examine_Wet_Lumapad_01"},
    {"Inv_Name_Unpowered_Lumapad_01", "InventoryIcon_Unpowered_Lumapad.swf", "Examine_Unpowered_Lumapad_01"},
    {"Inv_Name_Fixed_Lumapad_01", "InventoryIcon_Fixed_Lumapad.swf", "Examine_Fixed_Lumapad_01"},
    {"Inv_Name_backpack_01", "InventoryIcon_backpack.swf", "Examine_backpack_01"},
    {"Inv_Name_Quib_01", "InventoryIcon_Quib.swf", "Examine_Quib_01"},
    {"Inv_Name_Joke_Book_01", "InventoryIcon_Joke_Book.swf", "Examine_Joke_Book_01"},
    {"Inv_Name_Diary_01", "InventoryIcon_Diary.swf", "Examine_Diary_01"},
    {"Inv_Name_Fake_Lumapad_01", "InventoryIcon_Fake_Lumapad.swf", "Examine_Fake_Lumapad_01"},
    {"Inv_Name_Guitar_01", "InventoryIcon_Guitar.swf", "Examine_Guitar_01"},
    {"Inv_Name_Box_of_Markers_01", "InventoryIcon_Box_of_Markers.swf", "Examine_Box_of_Markers_01"},
    {"Inv_Name_Scissors_01", "InventoryIcon_Scissors.swf", "Examine_Scissors_01"},
    {"Inv_Name_Cardboard_Box_01", "InventoryIcon_Cardboard_Box.swf", "Examine_Cardboard_Box_01"},
    {"Inv_Name_Cardboard_Lumapad_01", "InventoryIcon_Cardboard_Lumapad.swf", "Examine_Cardboard_Lumapad_01"},
    {"Inv_Name_Book_Velsa_01", "InventoryIcon_Book_Velsa.swf", "Examine_Book_Velsa_01"},
    {"Inv_Name_Soda_with_Straw_01", "InventoryIcon_Soda_with_Straw.swf", "Examine_Soda_with_Straw_01"},
    {"Inv_Name_Frog_01", "InventoryIcon_Frog.swf", "Examine_Frog_01"},
    {"Inv_Name_Prism_01", "InventoryIcon_Prism.swf", "Examine_Prism_01"},
    {"Inv_Name_Tambourine_01", "InventoryIcon_Tambourine.swf", "Examine_Tambourine_01"},
    {"Inv_Name_Oven_Mitt_01", "InventoryIcon_Oven_Mitt.swf", "Examine_Oven_Mitt_01"},
    {"Inv_Name_Magic_Kit_01", "InventoryIcon_Magic_Kit.swf", "Examine_Magic_Kit_01"},
    {"Inv_Name_Locker_Clue_01", "InventoryIcon_Locker_Clue.swf", "Examine_Locker_Clue_01"},
    {"Inv_Name_Love_Letter_01", "InventoryIcon_Love_Letter.swf", "Examine_Love_Letter_01"},
    {"Inv_Name_RecordingDevice_Empty_01", "InventoryIcon_RecordingDevice_Empty.swf",
     "Examine_RecordingDevice_Empty_01"},
    {"Inv_Name_RecordingDevice_Zelka1_01", "InventoryIcon_RecordingDevice_Zelka1.swf",
     "Examine_RecordingDevice_Zelka1_01"},
    {"Inv_Name_RecordingDevice_Zelka2_01", "InventoryIcon_RecordingDevice_Zelka2.swf",
     "Examine_RecordingDevice_Zelka2_01"},
    {"Inv_Name_MysteryMeat_01", "InventoryIcon_MysteryMeat.swf", "Examine_MysteryMeat_01"},
    {"Inv_Name_FizzyDrink_01", "InventoryIcon_FizzyDrink.swf", "Examine_FizzyDrink_01"},
    {"Inv_Name_HotDog_01", "InventoryIcon_HotDog.swf", "Examine_HotDog_01"},
    {"Inv_Name_CupoCheese_01", "InventoryIcon_CupoCheese.swf", "Examine_CupoCheese_01"},
    {"Inv_Name_Saw_01", "InventoryIcon_Saw.swf", "Examine_Saw_01"},
    {"Inv_Name_Cymbals_01", "InventoryIcon_Cymbals.swf", "Examine_Cymbals_01"},
    {"Inv_Name_Magic_Book_01", "InventoryIcon_Magic_Book.swf", "Examine_Magic_Book_01"},
    {"Inv_Name_Glitter_01", "InventoryIcon_Glitter.swf", "Examine_Glitter_01"},
    {"Inv_Name_PowerDrink_Coconut_01", "InventoryIcon_PowerDrink_Coconut.swf", "Examine_PowerDrink_Coconut_01"},
    {"Inv_Name_RedPaint_01", "InventoryIcon_RedPaint.swf", "Examine_RedPaint_01"},
    {"Inv_Name_BluePaint_01", "InventoryIcon_BluePaint.swf", "Examine_BluePaint_01"},
    {"Inv_Name_GreyPaint_01", "InventoryIcon_GreyPaint.swf", "Examine_GreyPaint_01"},
    {"Inv_Name_Vanilla_Extract_01", "InventoryIcon_Vanilla_Extract.swf", "Examine_Vanilla_Extract_01"},
    {"Inv_Name_Cherries_01", "InventoryIcon_Cherries.swf", "Examine_Cherries_01"},
    {"Inv_Name_Coconut_Shavings_01", "InventoryIcon_Coconut_Shavings.swf", "Examine_Coconut_Shavings_01"},
    {"Inv_Name_Dough_01", "InventoryIcon_Dough.swf", "Examine_Dough_01"},
    {"Inv_Name_Burnt_Cookies_01", "InventoryIcon_Burnt_Cookies.swf", "Examine_Burnt_Cookies_01"},
    {"Inv_Name_Bad_Cookies_01", "InventoryIcon_Bad_Cookies.swf", "Examine_Bad_Cookies_01"},
    {"Inv_Name_Frosted_Cherry_Cookies_01", "InventoryIcon_Frosted_Cherry_Cookies.swf",
     "Examine_Frosted_Cherry_Cookies_01"},
    {"Inv_Name_Recipe_01", "InventoryIcon_Recipe.swf", "Examine_Recipe_01"},
    {"Inv_Name_Cookie_Tray_01", "InventoryIcon_Cookie_Tray.swf", "Examine_Cookie_Tray_01"},
    {"Inv_Name_Bad_Dough_01", "InventoryIcon_Bad_Dough.swf", "Examine_Bad_Dough_01"},
    {"Inv_Name_Dough_With_Vanilla_01", "InventoryIcon_Dough_With_Vanilla.swf", "Examine_Dough_With_Vanilla_01"},
    {"Inv_Name_Dough_With_Vanilla_And_Cherries_01", "InventoryIcon_Dough_With_Vanilla_And_Cherries.swf",
     "Examine_Dough_With_Vanilla_And_Cherries_01"},
    {"Inv_Name_Dough_Ready_For_Oven_01", "InventoryIcon_Dough_Ready_For_Oven.swf", "Examine_Dough_Ready_For_Oven_01"},
    {"Inv_Name_Cookie_Tray_Full_01", "InventoryIcon_Cookie_Tray_Full.swf", "Examine_Cookie_Tray_Full_01"},
    {"Inv_Name_Frosting_01", "InventoryIcon_Frosting.swf", "Examine_Frosting_01"},
    {"Inv_Name_Cookie_Tray_Full_Bad_01", "InventoryIcon_Cookie_Tray_Full_Bad.swf", "Examine_Cookie_Tray_Full_Bad_01"},
    {"Inv_Name_Non_Frosted_Cookies_01", "InventoryIcon_Non_Frosted_Cookies.swf", "Examine_Non_Frosted_Cookies_01"},
    {"Inv_Name_Megaphone_01", "InventoryIcon_Megaphone.swf", "Examine_Megaphone_01"},
    {"Inv_Name_Rose_01", "InventoryIcon_Rose.swf", "Examine_Rose_01"},
    {"Inv_Name_Tea_Packet_Relax_01", "InventoryIcon_Tea_Packet_Relax.swf", "Examine_Tea_Packet_Relax_01"},
    {"Inv_Name_Ear_Bud_01", "InventoryIcon_Ear_Bud.swf", "Examine_Ear_Bud_01"},
    {"Inv_Name_Detention_Slip_01", "InventoryIcon_Detention_Slip.swf", "Examine_Detention_Slip_01"},
    {"Inv_Name_Ticket_01", "InventoryIcon_Ticket.swf", "Examine_Ticket_01"},
    {"Inv_Name_LPhone_01", "InventoryIcon_LPhone.swf", "Examine_LPhone_01"},
    {"Inv_Name_RubberBoots_01", "InventoryIcon_RubberBoots.swf", "Examine_RubberBoots_01"},
    {"Inv_Name_Red_Hair_Dye_01", "InventoryIcon_Red_Hair_Dye.swf", "Examine_Red_Hair_Dye_01"},
    {"Inv_Name_Bracks_Phone_01", "InventoryIcon_Bracks_Phone.swf", "Examine_Bracks_Phone_01"},
    {"Inv_Name_Limon_Power_Drink_01", "InventoryIcon_Limon_Power_Drink.swf", "Examine_Limon_Power_Drink_01"},
    {"Inv_Name_Coconut_Power_Drink_01", "InventoryIcon_Coconut_Power_Drink.swf", "Examine_Coconut_Power_Drink_01"},
    {"Inv_Name_Super_Fizz_Power_Drink_01", "InventoryIcon_Super_Fizz_Power_Drink.swf",
     "Examine_Super_Fizz_Power_Drink_01"},
    {"Inv_Name_Lighting_Role_Card_01", "InventoryIcon_Lighting_Role_Card.swf", "Examine_Lighting_Role_Card_01"},
    {"Inv_Name_Costume_Role_Card_01", "InventoryIcon_Costume_Role_Card.swf", "Examine_Costume_Role_Card_01"},
    {"Inv_Name_Concessions_Role_Card_01", "InventoryIcon_Concessions_Role_Card.swf",
     "Examine_Concessions_Role_Card_01"},
    {"Inv_Name_Set_Design_Role_Card_01", "InventoryIcon_Set_Design_Role_Card.swf", "Examine_Set_Design_Role_Card_01"},
    {"Inv_Name_Music_Composition_Role_Card_01", "InventoryIcon_Music_Composition_Role_Card.swf",
     "Examine_Music_Composition_Role_Card_01"},
    {"Inv_Name_Bracks_Costume_01", "InventoryIcon_Bracks_Costume.swf", "Examine_Bracks_Costume_01"},
    {"Inv_Name_Coffee_Beans_01", "InventoryIcon_Coffee_Beans.swf", "Examine_Coffee_Beans_01"},
    {"Inv_Name_Oranges_01", "InventoryIcon_Oranges.swf", "Examine_Oranges_01"},
    {"Inv_Name_Chocolate_01", "InventoryIcon_Chocolate.swf", "Examine_Chocolate_01"},
    {"Inv_Name_Tea_Bag_01", "InventoryIcon_Tea_Bag.swf", "Examine_Tea_Bag_01"},
    {"Inv_Name_Iced_Tea_Cup_01", "InventoryIcon_Iced_Tea_Cup.swf", "Examine_Iced_Tea_Cup_01"},
    {"Inv_Name_Cherry_Soda_Cup_01", "InventoryIcon_Cherry_Soda_Cup.swf", "Examine_Cherry_Soda_Cup_01"},
    {"Inv_Name_Orange_Slushy_Cup_01", "InventoryIcon_Orange_Slushy_Cup.swf", "Examine_Orange_Slushy_Cup_01"},
    {"Inv_Name_Hot_Tea_Cup_01", "InventoryIcon_Hot_Tea_Cup.swf", "Examine_Hot_Tea_Cup_01"},
    {"Inv_Name_Coffee_Cup_01", "InventoryIcon_Coffee_Cup.swf", "Examine_Coffee_Cup_01"},
    {"Inv_Name_Hot_Chocolate_Cup_01", "InventoryIcon_Hot_Chocolate_Cup.swf", "Examine_Hot_Chocolate_Cup_01"},
    {"Inv_Name_Script_Repaired_01", "InventoryIcon_Script_Repaired.swf", "Examine_Script_Repaired_01"},
    {"Inv_Name_Hairbrush_Clean_01", "InventoryIcon_Hairbrush_Clean.swf", "Examine_Hairbrush_Clean_01"},
    {"Inv_Name_Hairbrush_With_Hair_01", "InventoryIcon_Hairbrush_With_Hair.swf", "Examine_Hairbrush_With_Hair_01"},
    {"Inv_Name_Magic_Hat_01", "InventoryIcon_Magic_Hat.swf", "Examine_Magic_Hat_01"},
    {"Inv_Name_Hard_Hat_01", "InventoryIcon_Hard_Hat.swf", "Examine_Hard_Hat_01"},
    {"Inv_Name_Hair_Dye_01", "InventoryIcon_Hair_Dye.swf", "Examine_Hair_Dye_01"},
    {"Inv_Name_Janitors_Keys_01", "InventoryIcon_Janitors_Keys.swf", "Examine_Janitors_Keys_01"},
    {"Inv_Name_Ticket_Orders_01", "InventoryIcon_Ticket_Orders.swf", "Examine_Ticket_Orders_01"},
    {"Inv_Name_LunchPail1_01", "InventoryIcon_LunchPail1.swf", "Examine_LunchPail1_01"},
    {"Inv_Name_LunchPail2_01", "InventoryIcon_LunchPail2.swf", "Examine_LunchPail2_01"},
    {"Inv_Name_Sandwich_01", "InventoryIcon_Sandwich.swf", "Examine_Sandwich_01"},
    {"Inv_Name_PeanutButter_01", "InventoryIcon_PeanutButter.swf", "Examine_PeanutButter_01"},
    {"Inv_Name_Coconut_01", "InventoryIcon_Coconut.swf", "Examine_Coconut_01"},
    {"Inv_Name_Combo_Lock_01", "InventoryIcon_Combo_Lock.swf", "Examine_Combo_Lock_01"},
    {"Inv_Name_Magic_Hat_E1A3_01", "InventoryIcon_Magic_Hat_E1A3.swf", "Examine_Magic_Hat_E1A3_01"},
    {"Inv_Name_Hard_Hat_E1A3_01", "InventoryIcon_Hard_Hat_E1A3.swf", "Examine_Hard_Hat_E1A3_01"},
    {"Inv_Name_Hair_Dryer_E1A3_01", "InventoryIcon_Hair_Dryer_E1A3.swf", "Examine_Hair_Dryer_E1A3_01"},
    {"Inv_Name_Hair_Dye_E1A3_01", "InventoryIcon_Hair_Dye_E1A3.swf", "Examine_Hair_Dye_E1A3_01"},
    {"Inv_Name_Diary_02_01", "InventoryIcon_Diary_02.swf", "Examine_Diary_02_01"},
    {"Inv_Name_Diary_03_01", "InventoryIcon_Diary_03.swf", "Examine_Diary_03_01"},
    {"Inv_Name_Diary_04_01", "InventoryIcon_Diary_04.swf", "Examine_Diary_04_01"},
    {"Inv_Name_Diary_05_01", "InventoryIcon_Diary_05.swf", "Examine_Diary_05_01"},
    {"Inv_Name_Pig_With_Mustache_E2A4_01", "InventoryIcon_Pig_With_Mustache_E2A4.swf",
     "Examine_Pig_With_Mustache_E2A4_01"},
    {"Inv_Name_Markers_E2A4_01", "InventoryIcon_Markers_E2A4.swf", "Examine_Markers_E2A4_01"},
    {"Inv_Name_Poster_E3A1_01", "InventoryIcon_Poster_E3A1.swf", "Examine_Poster_E3A1_01"},
    {"Inv_Name_Power_Drink_E3A3_01", "InventoryIcon_Power_Drink_E3A3.swf", "Examine_Power_Drink_E3A3_01"},
    {"Inv_Name_Hot_Tea_Cup_E3A5_01", "InventoryIcon_Hot_Tea_Cup_E3A5.swf", "Examine_Hot_Tea_Cup_E3A5_01"},
    {"Inv_Name_Cymbals_E4A1_01", "InventoryIcon_Cymbals_E4A1.swf", "Examine_Cymbals_E4A1_01"},
    {"Inv_Name_Tea_Packet_E4A1_01", "InventoryIcon_Tea_Packet_E4A1.swf", "Examine_Tea_Packet_E4A1_01"},
    {"Inv_Name_Cherries_E4A1_01", "InventoryIcon_Cherries_E4A1.swf", "Examine_Cherries_E4A1_01"},
    {"Inv_Name_Zingle_Punch_E4A1_01", "InventoryIcon_Zingle_Punch_E4A1.swf", "Examine_Zingle_Punch_E4A1_01"},
    {"Inv_Name_Coconut_Drink_E4A1_01", "InventoryIcon_Coconut_Drink_E4A1.swf", "Examine_Coconut_Drink_E4A1_01"},
    {"Inv_Name_Saw_E4A2_01", "InventoryIcon_Saw_E4A2.swf", "Examine_Saw_E4A2_01"},
    {"Inv_Name_LPhone2_01", "InventoryIcon_LPhone2.swf", "Examine_LPhone2_01"},
    {"Inv_Name_Book_of_Poems_02_01", "InventoryIcon_Book_of_Poems_02.swf", "Examine_Book_of_Poems_02_01"},
    {"Inv_Name_Music_Sheet_01", "InventoryIcon_Music_Sheet.swf", "Examine_Music_Sheet_01"},
    {"Inv_Name_Tebbel_Note_01", "InventoryIcon_Tebbel_Note.swf", "Examine_Tebbel_Note_01"},
    {"Inv_Name_RecordingDevice_03_01", "InventoryIcon_RecordingDevice_03.swf", "Examine_RecordingDevice_03_01"},
    {"Inv_Name_TechBook_E2A4_01", "InventoryIcon_TechBook_E2A4.swf", "Examine_TechBook_E2A4_01"},
    {"Inv_Name_MusicHint_E4A4_01", "InventoryIcon_MusicHint_E4A4.swf", "Examine_MusicHint_E4A4_01"}};

// Publishes each table in kEnums: first the enum type, then every name with its array index as
// value. The sentinel is included, so ELocation gets eLocation_Total = 11 and ETokenTier gets
// eTokenTier_1 = 0. The values scripts see are set only by position in the arrays above.
void exportVocabularyEnums() {
  for (const SEnumTable& e : kEnums) {
    VM::exportEnum(e.name);
    // The loop runs to e.count, the full array length, so each sentinel is exported as a value
    // alongside the real ones.
    for (int i = 0; i < e.count; ++i) VM::exportEnumValue(e.name, e.values[i], i);
  }
}

// Returns the mood's display word. eMood_NoChange (18) is checked first because it lies past
// kMoodWords. Other values outside 0..14 (LPad2, Special1, Special2, eMood_MAX or a negative
// number) fall back to "neutral" rather than an empty string. For example, 12 gives "meditating"
// and 16 gives "neutral".
const char* szGetMoodName(int mood) {
  if (mood == eMood_NoChange) return "No Change";
  return mood >= 0 && mood < int(std::size(kMoodWords)) ? kMoodWords[mood] : "neutral";
}

// This getter and the three below use wordOf, so any value outside their table, sentinels
// included, gives an empty string. For example, szGetEmoticonIconName(eEmoticon_MAX) returns ""
// while szGetEmoticonIconName(13) returns "emoticon_cool".
const char* szGetHeadShotVariantName(int variant) { return wordOf(kHeadShotVariantWords, variant); }
const char* szGetEmoticonIconName(int emoticon) { return wordOf(kEmoticonIconNames, emoticon); }
// Indexed the same way as szGetEmoticonIconName, so one emoticon value picks its icon name and its
// descriptive name from the same position.
const char* szGetEmoticonDescriptiveName(int emoticon) { return wordOf(kEmoticonDescriptiveNames, emoticon); }
// For example, eQuestStatus_QuestFailed 2 gives "quest_failed", and eQuestStatus_MAX 4 gives "".
const char* szGetQuestStatusName(int status) { return wordOf(kQuestStatusWords, status); }
