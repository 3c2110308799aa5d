/*
 * Names the game's content as sixteen enums with a fixed 32-bit underlying type, and declares the
 * export hook and the string lookups for moods, headshot variants, emoticons and quest statuses.
 * No enumerator has an initializer, so each value equals its position in its list, and the closing
 * MAX, Total or count value equals the number of entries before it. Adding or removing an entry
 * anywhere but just before that closing value renumbers every later entry, so a number the scripts
 * already use would then name something else. The lookups take a plain int rather than the enum
 * type, so any integer can reach them.
 */
#pragma once
// The game's script vocabulary: the enums that name the game's content
// (inventory items, quick-travel places, speakers, moods, side quests, score
// levels, tutorial steps and the rest). Every enum counts from 0 in the order
// scripts know it; its last value is its count or "none of these" marker and
// is exported like the others. OmbrelGlobals::initClass exports them value by
// value as "<Enum> <value>" (cast/ombrel_globals.h).

#include <cstdint>

// Each value is its position in the list: eInventoryNothing is 0, eInventoryItem_Hat is 1 and
// eInventoryItem_MusicHint_E4A4 is 158. A new item belongs just before kMaxInventoryItems, because
// putting it earlier shifts every item after it.
enum EInventoryItem : int32_t {
  eInventoryNothing, eInventoryItem_Hat, eInventoryItem_Book, eInventoryItem_Empty_Watering_Can,
  eInventoryItem_Eraser, eInventoryItem_Janitor_Keys, eInventoryItem_Tooth, eInventoryItem_Wig, eInventoryItem_Towels,
  // eInventoryitem_Book_of_Poems is spelled with a lower-case "item" and has the value 11; every
  // reference has to use this exact spelling.
  eInventoryItem_Soda, eInventoryItem_Bendy_Straw, eInventoryitem_Book_of_Poems,
  eInventoryItem_Saddest_Poem_Ever_Transcription, eInventoryItem_CD, eInventoryItem_Full_Watering_Can,
  eInventoryItem_Hairbrush, eInventoryItem_Script_Page, eInventoryItem_Tape, eInventoryItem_Script_Half_1,
  eInventoryItem_Script_Half_2, eInventoryItem_Script_Half_3, eInventoryItem_Script_Half_4,
  eInventoryItem_Script_Half_5, eInventoryItem_Script_Half_6, eInventoryItem_Poster, eInventoryItem_Pig_with_Mustache,
  eInventoryItem_Zelkas_Locker, eInventoryItem_Trash_Can, eInventoryItem_Trash_Bag,
  eInventoryItem_Script_Page_1_Taped, eInventoryItem_Script_Page_2_Taped, eInventoryItem_Script_Page_3_Taped,
  // eInventoryItem_JokeBook (32) and eInventoryItem_Joke_Book (41) are separate values. So are
  // eInventoryItem_Janitor_Keys (5) and eInventoryItem_Janitors_Keys (125), and
  // eInventoryItem_HairDryer (33) and eInventoryItem_Hair_Dryer_E1A3 (135), so swapping one of
  // these names for its twin refers to a different item.
  eInventoryItem_JokeBook, eInventoryItem_HairDryer, eInventoryItem_Tools, eInventoryItem_Chime,
  eInventoryItem_Wet_Lumapad, eInventoryItem_Unpowered_Lumapad, eInventoryItem_Fixed_Lumapad, eInventoryItem_backpack,
  eInventoryItem_Quib, eInventoryItem_Joke_Book, eInventoryItem_Diary, eInventoryItem_Fake_Lumapad,
  eInventoryItem_Guitar, eInventoryItem_Box_of_Markers, eInventoryItem_Scissors, eInventoryItem_Cardboard_Box,
  eInventoryItem_Cardboard_Lumapad, eInventoryItem_Book_Velsa, eInventoryItem_Soda_with_Straw, eInventoryItem_Frog,
  eInventoryItem_Prism, eInventoryItem_Tambourine, eInventoryItem_Oven_Mitt, eInventoryItem_Magic_Kit,
  eInventoryItem_Locker_Clue, eInventoryItem_Love_Letter, eInventoryItem_RecordingDevice_Empty,
  eInventoryItem_RecordingDevice_Zelka1, eInventoryItem_RecordingDevice_Zelka2, eInventoryItem_MysteryMeat,
  eInventoryItem_FizzyDrink, eInventoryItem_HotDog, eInventoryItem_CupoCheese, eInventoryItem_Saw,
  eInventoryItem_Cymbals, eInventoryItem_Magic_Book, eInventoryItem_Glitter, eInventoryItem_PowerDrink_Coconut,
  eInventoryItem_RedPaint, eInventoryItem_BluePaint, eInventoryItem_GreyPaint, eInventoryItem_Vanilla_Extract,
  eInventoryItem_Cherries, eInventoryItem_Coconut_Shavings, eInventoryItem_Dough, eInventoryItem_Burnt_Cookies,
  eInventoryItem_Bad_Cookies, eInventoryItem_Frosted_Cherry_Cookies, eInventoryItem_Recipe,
  eInventoryItem_Cookie_Tray, eInventoryItem_Bad_Dough, eInventoryItem_Dough_With_Vanilla,
  eInventoryItem_Dough_With_Vanilla_And_Cherries, eInventoryItem_Dough_Ready_For_Oven,
  eInventoryItem_Cookie_Tray_Full, eInventoryItem_Frosting, eInventoryItem_Cookie_Tray_Full_Bad,
  eInventoryItem_Non_Frosted_Cookies, eInventoryItem_Megaphone, eInventoryItem_Rose, eInventoryItem_Tea_Packet_Relax,
  eInventoryItem_Ear_Bud, eInventoryItem_Detention_Slip, eInventoryItem_Ticket, eInventoryItem_LPhone,
  eInventoryItem_RubberBoots, eInventoryItem_Red_Hair_Dye, eInventoryItem_Bracks_Phone,
  eInventoryItem_Limon_Power_Drink, eInventoryItem_Coconut_Power_Drink, eInventoryItem_Super_Fizz_Power_Drink,
  eInventoryItem_Lighting_Role_Card, eInventoryItem_Costume_Role_Card, eInventoryItem_Concessions_Role_Card,
  eInventoryItem_Set_Design_Role_Card, eInventoryItem_Music_Composition_Role_Card, eInventoryItem_Bracks_Costume,
  eInventoryItem_Coffee_Beans, eInventoryItem_Oranges, eInventoryItem_Chocolate, eInventoryItem_Tea_Bag,
  eInventoryItem_Iced_Tea_Cup, eInventoryItem_Cherry_Soda_Cup, eInventoryItem_Orange_Slushy_Cup,
  eInventoryItem_Hot_Tea_Cup, eInventoryItem_Coffee_Cup, eInventoryItem_Hot_Chocolate_Cup,
  eInventoryItem_Script_Repaired, eInventoryItem_Hairbrush_Clean, eInventoryItem_Hairbrush_With_Hair,
  eInventoryItem_Magic_Hat, eInventoryItem_Hard_Hat, eInventoryItem_Hair_Dye, eInventoryItem_Janitors_Keys,
  eInventoryItem_Ticket_Orders, eInventoryItem_LunchPail1, eInventoryItem_LunchPail2, eInventoryItem_Sandwich,
  // From eInventoryItem_Magic_Hat_E1A3 onward, earlier item names come back with a suffix, and
  // each one gets its own number: eInventoryItem_Magic_Hat is 122 but
  // eInventoryItem_Magic_Hat_E1A3 is 133.
  eInventoryItem_PeanutButter, eInventoryItem_Coconut, eInventoryItem_Combo_Lock, eInventoryItem_Magic_Hat_E1A3,
  eInventoryItem_Hard_Hat_E1A3, eInventoryItem_Hair_Dryer_E1A3, eInventoryItem_Hair_Dye_E1A3, eInventoryItem_Diary_02,
  eInventoryItem_Diary_03, eInventoryItem_Diary_04, eInventoryItem_Diary_05, eInventoryItem_Pig_With_Mustache_E2A4,
  eInventoryItem_Markers_E2A4, eInventoryItem_Poster_E3A1, eInventoryItem_Power_Drink_E3A3,
  eInventoryItem_Hot_Tea_Cup_E3A5, eInventoryItem_Cymbals_E4A1, eInventoryItem_Tea_Packet_E4A1,
  eInventoryItem_Cherries_E4A1, eInventoryItem_Zingle_Punch_E4A1, eInventoryItem_Coconut_Drink_E4A1,
  eInventoryItem_Saw_E4A2, eInventoryItem_LPhone2, eInventoryItem_Book_of_Poems_02, eInventoryItem_Music_Sheet,
  eInventoryItem_Tebbel_Note, eInventoryItem_RecordingDevice_03, eInventoryItem_TechBook_E2A4,
  // kMaxInventoryItems is 159, one more than the 158 items, because eInventoryNothing at 0 is
  // counted too.
  eInventoryItem_MusicHint_E4A4, kMaxInventoryItems
};

// Eleven places run from eLocation_LockerHUB = 0 to eLocation_TassiroRestaurant = 10, so
// eLocation_Total is 11 and can size an array with one slot per location.
enum ELocation : int32_t {
  eLocation_LockerHUB, eLocation_NelkasHouse, eLocation_BrickwayCafe, eLocation_JanitorsCloset,
  eLocation_MardrakesActingClassroom, eLocation_ArtClassroom, eLocation_MusicClassroom, eLocation_BlackboxTheater,
  eLocation_Auditorium, eLocation_KaraokeBlimsy, eLocation_TassiroRestaurant, eLocation_Total
};

// The states are Hidden 0, Locked 1, Open 2 and Quest 3, and eLocationState_Total is 4.
enum ELocationState : int32_t {
  eLocationState_Hidden, eLocationState_Locked, eLocationState_Open, eLocationState_Quest, eLocationState_Total
};

// eConversationSpeaker_None is 14 and sits inside the list rather than at its end. Speakers 15 to
// 25, from GenericMale to GenericMale2, follow it, and eConversationSpeaker_Total is 26, so a test
// such as "speaker < None" would leave those later speakers out.
enum EConversationSpeaker : int32_t {
  eConversationSpeaker_Nelka, eConversationSpeaker_Mardrake, eConversationSpeaker_Pim, eConversationSpeaker_Brack,
  eConversationSpeaker_Dovan, eConversationSpeaker_Zelka, eConversationSpeaker_Klem, eConversationSpeaker_Quib,
  eConversationSpeaker_Velsa, eConversationSpeaker_Tebbel, eConversationSpeaker_Brennick,
  eConversationSpeaker_MrsQuarne, eConversationSpeaker_Pellow, eConversationSpeaker_Gorrim, eConversationSpeaker_None,
  eConversationSpeaker_GenericMale, eConversationSpeaker_GenericFemale, eConversationSpeaker_PowerDrinkMachine,
  eConversationSpeaker_BeverageMachine, eConversationSpeaker_LPad, eConversationSpeaker_ZelkasCombinationLock,
  eConversationSpeaker_KlemsBackpack, eConversationSpeaker_Nomvan, eConversationSpeaker_Lumaphone,
  eConversationSpeaker_RecordingDevice, eConversationSpeaker_GenericMale2, eConversationSpeaker_Total
};

// eMood_NoChange is 18 and comes after the moods 0 (Neutral) to 17 (Special2), and eMood_MAX is
// 19, so a loop up to eMood_MAX also visits NoChange. eMood_Happy (1) is unrelated to
// eEmoticon_Happy (11).
enum EMood : int32_t {
  eMood_Neutral, eMood_Happy, eMood_Sad, eMood_Dance, eMood_LPad, eMood_Nelka_Nervous, eMood_Zelka_Angry,
  eMood_Brack_Cool, eMood_Pim_Scared, eMood_Pim_Distracted, eMood_Pim_Sleepy, eMood_Velsa_Nervous,
  eMood_Mardrake_Meditating, eMood_Grandma_Paranoid, eMood_Pellow_Angry, eMood_LPad2, eMood_Special1, eMood_Special2,
  eMood_NoChange, eMood_MAX
};

// Seven states run from eMove_Idle = 0 to eMove_Waving = 6, and eMove_MAX is 7.
enum EMoveState : int32_t {
  eMove_Idle, eMove_Occ, eMove_Walk, eMove_Dance, eMove_SetAnimation, eMove_Talk, eMove_Waving, eMove_MAX
};

// Five kinds run from eRandom_Present = 0 to eRandom_Failure = 4, and eRandom_MAX is 5.
enum ERandomType : int32_t {
  eRandom_Present, eRandom_Busy, eRandom_Combination, eRandom_Success, eRandom_Failure, eRandom_MAX
};

// eHeadShotVariant_Nothing is 0 and the nine variants take 1 to 9, with the Juliet and Romeo
// colours at 4 to 9; eHeadShotVariant_MAX is 10.
enum EHeadShotVariants : int32_t {
  eHeadShotVariant_Nothing, eHeadShotVariant_Construction, eHeadShotVariant_Magician, eHeadShotVariant_Wig,
  eHeadShotVariant_Juliet_Purple, eHeadShotVariant_Juliet_Blue, eHeadShotVariant_Juliet_Red,
  eHeadShotVariant_Romeo_Purple, eHeadShotVariant_Romeo_Blue, eHeadShotVariant_Romeo_Red, eHeadShotVariant_MAX
};

// Twenty-three emoticons run from eEmoticon_Away = 0 to eEmoticon_Scared = 22, and eEmoticon_MAX
// is 23.
enum EEmoticon : int32_t {
  eEmoticon_Away, eEmoticon_Wazz, eEmoticon_Mad, eEmoticon_Barf, eEmoticon_Annoyed, eEmoticon_Bruised,
  eEmoticon_Optimistic, eEmoticon_Relieved, eEmoticon_Chill, eEmoticon_Thinky, eEmoticon_Amuzed, eEmoticon_Happy,
  eEmoticon_Rockin, eEmoticon_Cool, eEmoticon_Talented, eEmoticon_Fierce, eEmoticon_Starvane, eEmoticon_Fabulous,
  eEmoticon_Triumphant, eEmoticon_Fantastic, eEmoticon_Electric, eEmoticon_Sleepy, eEmoticon_Scared, eEmoticon_MAX
};

// The numbers rise from eRhythmMedal_None = 0 through Bronze 1 and Silver 2 to Gold 3, and
// eRhythmMedal_MAX is 4.
enum ERhythmMedal : int32_t {
  eRhythmMedal_None, eRhythmMedal_Bronze, eRhythmMedal_Silver, eRhythmMedal_Gold, eRhythmMedal_MAX
};

// The statuses are Nothing 0, QuestAvailable 1, QuestFailed 2 and QuestComplete 3, and
// eQuestStatus_MAX is 4.
enum EQuestStatus : int32_t {
  eQuestStatus_Nothing, eQuestStatus_QuestAvailable, eQuestStatus_QuestFailed, eQuestStatus_QuestComplete,
  eQuestStatus_MAX
};

// eStatusIcon_Nothing is 0, followed by Quest 1, Map 2, Locker 3 and Inventory 4; eStatusIcon_MAX
// is 5.
enum EStatusIcon : int32_t {
  eStatusIcon_Nothing, eStatusIcon_Quest, eStatusIcon_Map, eStatusIcon_Locker, eStatusIcon_Inventory, eStatusIcon_MAX
};

// Each tier's value is its number minus one: eTokenTier_1 is 0, eTokenTier_3 is 2, and
// eTokenTier_MAX is 3.
enum ETokenTier : int32_t {
  eTokenTier_1, eTokenTier_2, eTokenTier_3, eTokenTier_MAX
};

// eSideQuest_None takes 0, so the 36 side quests run from eSideQuest_ScrapOfInspiration = 1 to
// eSideQuest_GoingGreen = 36. eSideQuest_MAX is 37, so an array sized by it keeps a slot for None.
enum ESideQuest : int32_t {
  eSideQuest_None, eSideQuest_ScrapOfInspiration, eSideQuest_MoHair, eSideQuest_ToothFairy, eSideQuest_Premonitions,
  eSideQuest_GiddyPim, eSideQuest_ShadowOfZelka, eSideQuest_Promotions, eSideQuest_KnockOffBrand,
  eSideQuest_UncomfortableSilence, eSideQuest_Infamous, eSideQuest_DabbosRevenge, eSideQuest_BadChoiceOfWords,
  eSideQuest_MarkedForPim, eSideQuest_Animals, eSideQuest_SafeCracker, eSideQuest_WoeIsMe, eSideQuest_HocusPocus,
  eSideQuest_CuckooForCoconuts, eSideQuest_GreatestCookieEver, eSideQuest_CheesyDeliciousness,
  eSideQuest_ManOfMysteryMeat, eSideQuest_MySaw, eSideQuest_NelkaPlusOne, eSideQuest_StandingRoomOnly,
  eSideQuest_TalkToTheHand, eSideQuest_Relaxed, eSideQuest_Inspired, eSideQuest_Confident,
  eSideQuest_YoureJustTerrible, eSideQuest_Concessions, eSideQuest_BetterThanBrixmug, eSideQuest_SoreThroat,
  eSideQuest_MisSpellingBee, eSideQuest_FeelingBlue, eSideQuest_JammingOnTheOne, eSideQuest_GoingGreen,
  eSideQuest_MAX
};

// Levels rise from eScoreLevel_Miss = 0 through Okay 1, Good 2 and Starvane 3 to Perfect 4, and
// eScoreLevel_MAX is 5.
enum EScoreLevel : int32_t {
  eScoreLevel_Miss, eScoreLevel_Okay, eScoreLevel_Good, eScoreLevel_Starvane, eScoreLevel_Perfect, eScoreLevel_MAX
};

// The digits in these names are not their values: eTutorialState_InventoryCombine0 is 6,
// Sidequest0 is 8, FloorArrow1 is 13, and eTutorialState_Max is 14.
enum ETutorialState : int32_t {
  eTutorialState_None, eTutorialState_Zelka, eTutorialState_LPhone, eTutorialState_InventoryBag,
  eTutorialState_InventoryUse, eTutorialState_InventoryExamine, eTutorialState_InventoryCombine0,
  eTutorialState_InventoryCombine1, eTutorialState_Sidequest0, eTutorialState_Sidequest1, eTutorialState_Sidequest2,
  eTutorialState_ShineToken, eTutorialState_FloorArrow0, eTutorialState_FloorArrow1, eTutorialState_Max
};

// Exports every value of the sixteen enums above, each from its one name table.
void exportVocabularyEnums();

// The mood word of cast animation and headshot names: "neutral", "happy", ...;
// eMood_NoChange gives "No Change", values without a word "neutral".
const char* szGetMoodName(int mood);
// Name lookups of the HUD and the Flurb screen; "" for values without a name.
const char* szGetHeadShotVariantName(int variant);       // "" for none, else "wig", "romeo_red", ...
// Takes a plain int, so a value outside 0 to 22, such as eEmoticon_MAX (23), can still be passed,
// and the rule for values without a name applies to it.
const char* szGetEmoticonIconName(int emoticon);         // "emoticon_away" ... "emoticon_scared"
// Twenty-three names, the same number as the EEmoticon values 0 to 22.
const char* szGetEmoticonDescriptiveName(int emoticon);  // "mood_01" ... "mood_23"
// eQuestStatus_Nothing = 0 to eQuestStatus_QuestComplete = 3 have names, while eQuestStatus_MAX
// (4) is past that range.
const char* szGetQuestStatusName(int status);            // "no_quest" ... "quest_complete"
