// The game's movies, built from data/ by the disc builder exactly as the disc
// carries them, driven the way the program drives them: invokes with the
// program's argument kinds, variables, keys, the pointer and Advance, in
// strict views (a missing method or a failing movie fails the test).
#include "game_movie_fixture.h"

TEST_F(GameMovieTest, EveryMovieOfTheDiscPlaysItsFirstFrames) {
  // At least 35 built files are required first, so a short or empty build fails here instead of
  // passing with few movies checked.
  ASSERT_GE(builtFlashFiles().size(), 35u);
  for (const auto& [name, bytes] : builtFlashFiles()) {
    // The length check comes first because substr with a start past the end would throw; files not
    // ending in .gfx are skipped.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".gfx") continue;
    SCOPED_TRACE(name);
    // A null definition ends the test at that movie, named by the trace.
    GFxMovieDef* def = load(name.c_str());
    ASSERT_NE(def, nullptr);
    // Created from the definition directly rather than through open(), and given the fixture's
    // interface at once so its callbacks are recorded.
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
    ASSERT_NE(view, nullptr);
    view->SetExternalInterface(iface);
    views.push_back(view);
    // Four Advances of 0.25 s, one second, cover each movie's first frames.
    for (int i = 0; i < 4; ++i) view->Advance(0.25f);
    // A movie that stopped itself during that second fails with the reason it gave.
    EXPECT_FALSE(view->IsStopped()) << view->StopReason();
  }
}

// Every method the program invokes, with its argument kinds, exists on the
// clip the program invokes it on (a missing one fails the strict view).
TEST_F(GameMovieTest, EveryMethodTheProgramInvokesExists) {
  // A path may appear twice with two formats, as PhoneControl's vPlayPhoneRing does, so each arity
  // the program uses is tried.
  struct Case {
    const char* movie;
    std::vector<std::pair<const char*, const char*>> methods;   // path below _root, format
  };
  // Paths with a dot reach a child clip from _root, such as list.vAdd or
  // m_mcGameContainer.vSetScore; RhythmGameControl must answer intro, update and outro both on its
  // root and on m_mcGameContainer.
  const std::vector<Case> cases = {
      {"Dialog", {{"vLoadDependencyIntoObject", "%s%s%i"}, {"vReset", ""}, {"vShowBackground", "%b"},
                  {"vSetText", "%s%s"}, {"list.vAdd", "%s%b"}, {"vInitialize", ""}, {"vOutroStart", ""}}},
      // The cursor's root until "cursor_loaded", then the clip it hands over.
      {"MouseCursor", {{"vEnableWideScreen", "%b"}, {"vInitialize", ""}, {"vMouseClick", ""},
                       {"vSetCursorIcon", "%s"}, {"vSetCursorItem", "%s"}, {"vSetPopupPos", "%f%f"},
                       {"bSetPortraitFrame", "%i%s"}, {"vSetPopupInventoryItem", "%i%s"}, {"vClearPopup", ""},
                       {"vSetCursorAlpha", "%f"}, {"cursor.vEnableWideScreen", "%b"}, {"cursor.vInitialize", ""},
                       {"cursor.vMouseClick", ""}, {"cursor.vSetCursorIcon", "%s"}, {"cursor.vSetCursorItem", "%s"},
                       {"cursor.vSetPopupPos", "%f%f"}, {"cursor.bSetPortraitFrame", "%i%s"},
                       {"cursor.vSetPopupInventoryItem", "%i%s"}, {"cursor.vClearPopup", ""},
                       {"cursor.vSetCursorAlpha", "%f"}}},
      {"FrontEndMouseCursor", {{"vInitialize", ""}, {"vSetCursorIcon", "%s"}, {"vSetCursorAlpha", "%f"},
                               {"cursor.vInitialize", ""}, {"cursor.vSetCursorIcon", "%s"},
                               {"cursor.vSetCursorAlpha", "%f"}}},
      {"TutorialOverlay", {{"vLoadDependencyIntoObject", "%s%s%i"}, {"vSetTutorialState", "%s%s%s"}}},
      {"HudContainer", {{"vLoadHudControlIntoObject", "%s%s"}, {"vLoadHudControlIntoLevel", "%s%i"},
                        {"vLoadDynamicControl", "%s"}, {"vUnloadDynamicControl", "%s"}}},
      {"FrontEndContainer", {{"vPushScreen", "%s"}, {"vPopScreen", ""}, {"vLoadDependencyIntoObject", "%s%s%i"},
                             {"vLoadDependencyIntoLevel", "%s%i%i"}, {"vUnloadDependencies", ""},
                             {"vOpenDialog", "%s%s%s%s%s%i"}, {"vCloseDialog", ""}}},
      {"ConversationControl", {{"vInitialize", ""}, {"vPlayIntro", ""}, {"vSetThoughtBubbleEnabled", "%b"},
                               {"bSetPortraitFrame", "%i%s"}, {"vSetTitleText", "%s"}, {"vAddOptionText", "%s"},
                               {"vSetBodyText", "%s"}, {"vSetTextDisplayState_NPC", ""},
                               {"vSetTextDisplayState_Player", ""}, {"vSetTextDisplayState_NPC_Options", ""},
                               {"vSetTextDisplayState_Player_Options", ""}, {"vSetHelpText", "%s"},
                               {"vPlayOutro", ""}}},
      {"PhoneControl", {{"vInitialize", ""}, {"vPlayPhoneRing", ""}, {"vPlayPhoneRing", "%b"}, {"vHideLPhone", ""}}},
      {"StatusUpdateControl", {{"vInitialize", ""}, {"vAddInventoryIcon", "%s"}, {"vPrepUpdate", ""},
                               {"vSetTitleText", "%s"}, {"vSetIconFrame", "%s"}, {"vSetInventoryIcon", "%s"},
                               {"vSetTime", "%f"}, {"vPlayIntro", ""}}},
      {"CurrencyControl", {{"vInitialize", ""}, {"vPrepUpdate", ""}, {"vSetStartingCoinCount", "%i"},
                           {"vSetCoinFrame", "%s"}, {"vPlayIntro", ""}}},
      {"CompletionControl", {{"vInitialize", ""}, {"vPlaySuccessTween", ""}, {"vPlayFailTween", ""},
                             {"vPlayTextTween", "%s"}}},
      {"SubtitleControl", {{"vInitialize", ""}, {"vSetText", "%s"}, {"vPlayTextIntro", "%b"}, {"vPlayTextOutro", ""},
                           {"vAlignToTop", ""}, {"vAlignToBottom", ""}}},
      {"InventoryControl", {{"vInitialize", ""}, {"vGotoFrameLabel", "%s"}, {"vSelectInventoryItem", "%i"},
                            {"vPlayCallout", "%b"}, {"vResetInventoryList", ""}, {"vAddInventoryItem", "%i%s%b"},
                            {"vDisplayCallout", "%i%b"}, {"vSetExamineHeaderText", "%s"},
                            {"vSetExamineBodyText", "%s"}, {"vSetExamineIcon", "%s"}}},
      {"RhythmGameControl",
       {{"vInitialize", ""}, {"vPlayIntro", ""}, {"vPlayOutro", ""}, {"vUpdate", ""},
        {"m_mcGameContainer.vSetGameFrame", "%i"}, {"m_mcGameContainer.vSetNumberOfBeatsPerMinute", "%i"},
        {"m_mcGameContainer.vSetNumberOfBeatsPerMeasures", "%i"}, {"m_mcGameContainer.vSetBeatDuration", "%f"},
        {"m_mcGameContainer.vSetNumberOfActivePlayers", "%i"}, {"m_mcGameContainer.vSetCurrentPlayerIndex", "%i"},
        {"m_mcGameContainer.vSetScore", "%f"}, {"m_mcGameContainer.vReset", ""},
        {"m_mcGameContainer.bCreateButton", "%i%i%i%i"}, {"m_mcGameContainer.vBeatWindowOpen", "%i"},
        {"m_mcGameContainer.vBeatWindowClosed", "%i"}, {"m_mcGameContainer.vBeatTrailWindowClosed", "%i"},
        {"m_mcGameContainer.bHandleButtonPress", "%i"}, {"m_mcGameContainer.vHandleButtonRelease", "%i"},
        {"m_mcGameContainer.vCreateBeatFeedbackEffect", "%i%i"},
        {"m_mcGameContainer.vCreateMeasureFeedbackEffect", "%i"},
        {"m_mcGameContainer.vSetMeterSlidePercentage", "%f"},
        {"m_mcGameContainer.vBeatTrailReleaseWindowOpen", "%i"},
        {"m_mcGameContainer.vBeatTrailReleaseWindowClosed", "%i"}, {"m_mcGameContainer.vAddScoreSection", "%i%i"},
        {"m_mcGameContainer.vSetScoreSectionSuccessful", "%b"}, {"m_mcGameContainer.vSetCurrentMeasure", "%i"},
        {"m_mcGameContainer.vSetCurrentBeat", "%i"}, {"m_mcGameContainer.vSetCurrentBeatTimer", "%f"},
        {"m_mcGameContainer.vSetCurrentSongTimer", "%f"}, {"m_mcGameContainer.vSetScoringEnabled", "%b"},
        {"m_mcGameContainer.vUpdate", ""}, {"m_mcGameContainer.vPlayIntro", ""},
        {"m_mcGameContainer.vPlayOutro", ""}}},
      {"SplashScreen", {{"vSetIsSpanish", "%b"}, {"vSetInstructionText", "%s"}, {"vInitialize", ""}}},
      {"SaveGameScreen", {{"vSetHeaderText", "%s"}, {"vReset", ""}, {"list.vAdd", "%s%b"},
                          {"vSetInfoPanelAttributes", "%i%i%s%s%s%s"}, {"vInitialize", ""},
                          {"help_text_container.vRemoveAllHelpText", ""},
                          {"help_text_container.vAddHelpText", "%s"}, {"help_text_container.validateNow", ""}}},
      {"GenericListScreen", {{"vSetHeaderText", "%s"}, {"vReset", ""}, {"r_list.vAdd", "%s%b"}, {"vInitialize", ""},
                             {"vShowNelkaOverlay", ""}, {"vHideNelkaOverlay", ""}}},
      {"EpisodeSelectScreen", {{"vSetHeaderText", "%s"}, {"vAddEpisode", "%s%s%b"}, {"vSetActLabel", "%s"},
                               {"vInitialize", ""}, {"vAddAct", "%s%b%b"}, {"vSetSideQuestData", "%i%i"}}},
      {"RhythmSelectScreen", {{"vSetHeaderText", "%s"}, {"vReset", ""}, {"vAddButton", "%s%i%b%b%s%i"},
                              {"vSetNumberOfTokens", "%i"}, {"vInitialize", ""}, {"vPurchaseGame", "%i"},
                              {"vDialogInputLock", "%b"}}},
      {"FlurbScreen", {{"vReset", ""}, {"vAddButton", "%s%b%i%s%b"}, {"vSetNelkaStatus_CoinCount", "%i"},
                       {"vSetMoodHeaderText", "%s"}, {"vSetStatusHeaderText", "%s"}, {"vInitialize", ""},
                       {"vSetCharacterStatus_Portrait", "%i"}, {"vSetCharacterStatus_TitleText", "%s"},
                       {"vSetCharacterStatus_BodyText", "%s"}, {"vSetCharacterStatus_MoodText", "%s"},
                       {"vSetCharacterStatus_EmoticonFrame", "%s"}}},
      {"MapScreen", {{"vSetHeaderText", "%s"}, {"vAddMapLocation", "%b%s%s"}, {"vInitialize", ""},
                     {"vSetPanelText", "%s"}}},
      {"LockersScreen", {{"vReset", ""}, {"vSetHeaderText", "%s"}, {"vSetNumberOfTokens", "%i"},
                         {"vAddSkin", "%s%i%b%b"}, {"vEquipLocker", "%s%b"}, {"vInitialize", ""},
                         {"vPurchaseSkin", "%i"}, {"vLockInput", "%b"}}},
      {"OptionScreen", {{"vSetHeaderText", "%s"}, {"vSetSubtitleLabel", "%s"}, {"vSetShowSubtitles", "%s"},
                        {"list.vAdd", "%s%b"}, {"vInitialize", ""}, {"vSetMusicVolume", "%i"},
                        {"vSetSfxVolume", "%i"}, {"vSetVoiceOverVolume", "%i"}, {"vAllowInput", "%b"}}},
      {"DebugLevelSelectScreen", {{"scrollingList.vAddListItem", "%s%b"}}},
      {"AfterActionReview", {{"vReset", ""}, {"vSetHeaderText", "%s"}, {"list.vAdd", "%s%b"},
                             {"vSetMedalInfo", "%b%i%s"}, {"vInitialize", ""}, {"vPrepUpdate", ""},
                             {"vSetStartingCoinCount", "%i"}, {"vSetCoinFrame", "%s"}, {"vSetCoinsAwarded", "%i"},
                             {"vPlayIntro", ""}}},
  };
  // Each movie is checked twice: once with arguments built from each format, then on a second,
  // fresh view with nulls and with no arguments.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.movie);
    GFxMovieView* view = open(c.movie);
    ASSERT_NE(view, nullptr);
    for (const auto& [path, format] : c.methods) {
      SCOPED_TRACE(path);
      // Every call must succeed, and the short Advance after it lets whatever the call started run
      // before the next call.
      EXPECT_TRUE(call(view, std::string("_root.") + path, argsOf(format)));
      view->Advance(0.1f);
    }
    // Five more seconds of play, ten Advances of 0.5 s, so a method whose failure shows only on
    // later frames still appears as a strict failure or a stop.
    for (int i = 0; i < 10; ++i) view->Advance(0.5f);
    // front() is evaluated only when the expectation fails, so it is never read from an empty
    // list.
    EXPECT_TRUE(view->strictFailures().empty()) << view->strictFailures().front();
    EXPECT_FALSE(view->IsStopped()) << view->StopReason();
    // Texts the program had no pointer for arrive as null, numbers it did not
    // send as nothing: no method stops its movie over them.
    GFxMovieView* bare = open(c.movie);
    ASSERT_NE(bare, nullptr);
    for (const auto& [path, format] : c.methods) {
      SCOPED_TRACE(path);
      // One null per argument of the format; "%s%b" gives two nulls.
      std::vector<GFxValue> nulls(argsOf(format).size(), GFxValue(GFxValue::VT_Null));
      EXPECT_TRUE(call(bare, std::string("_root.") + path, nulls));
      // Right after the null call, the same path with no arguments at all.
      EXPECT_TRUE(call(bare, std::string("_root.") + path));
      bare->Advance(0.1f);
      // ASSERT ends the test at the first method that stops the movie, named by the traces.
      ASSERT_FALSE(bare->IsStopped()) << bare->StopReason();
    }
  }
  // Variables the program reads and sets.
  GFxMovieView* tutorial = open("TutorialOverlay");
  ASSERT_NE(tutorial, nullptr);
  // _DEBUG must exist as a boolean and be false, not merely some falsy value.
  GFxValue debug = variable(tutorial, "_root._DEBUG");
  ASSERT_TRUE(debug.IsBool());
  EXPECT_FALSE(debug.GetBool());
  GFxMovieView* inventory = open("InventoryControl");
  ASSERT_NE(inventory, nullptr);
  // Only the kind is checked: both must already be booleans on a freshly opened view.
  EXPECT_TRUE(variable(inventory, "_root.bMouseInInventorySpace").IsBool());
  EXPECT_TRUE(variable(inventory, "_root.bMouseInFocusFrame").IsBool());
}

// The overlays report themselves loaded with the first Advance, never while
// the program is still creating the view.
TEST_F(GameMovieTest, LoadedCallbacksWaitForTheFirstAdvance) {
  // Each overlay and the one callback it must send, written as the recorder records calls: the
  // name, then the arguments, with a clip shown as clip.
  const std::vector<std::pair<const char*, const char*>> cases = {{"Dialog", "dialog_loaded(clip)"},
                                                                  {"MouseCursor", "cursor_loaded(clip)"},
                                                                  {"FrontEndMouseCursor", "cursor_loaded(clip)"},
                                                                  {"TutorialOverlay", "tutorial_overlay_loaded()"}};
  for (const auto& [movie, loaded] : cases) {
    // Opened with false, and the record is checked empty before any Advance this test makes.
    GFxMovieView* view = open(movie, false);
    ASSERT_NE(view, nullptr) << movie;
    EXPECT_TRUE(take().empty()) << movie;
    // A zero-length Advance is enough: no time has to pass, only the first Advance.
    view->Advance(0.0f);
    // Exactly one entry, so a duplicate report fails as well.
    EXPECT_EQ(take(), std::vector<std::string>{loaded}) << movie;
  }
}

// The dialog box as the dialog system drives it: loaded, given its icons,
// filled, answered by keys (Escape does nothing) and by the pointer, closed.
TEST_F(GameMovieTest, DialogBoxIsAnsweredByKeysAndPointerAndIgnoresEscape) {
  GFxMovieView* view = open("Dialog");
  ASSERT_NE(view, nullptr);
  // Opened the default way, the dialog's loaded report is already recorded when open returns.
  EXPECT_EQ(take(), (std::vector<std::string>{"dialog_loaded(clip)"}));
  ASSERT_TRUE(call(view, "_root.vLoadDependencyIntoObject", {GFxValue("WiiButtonIconLibrary.swf"),
                                                             GFxValue("ButtonIcons"), GFxValue(0)}));
  EXPECT_TRUE(take().empty()) << "loads finish on a later Advance";
  view->Advance(0.1f);
  // On this Advance the icon load reports itself and then the help entry it adds, in that order.
  EXPECT_EQ(take(), (std::vector<std::string>{"dependency_loaded(clip)", "help_text_entry_added(clip)"}));
  GFxValue icons = variable(view, "_root.ButtonIcons.m_abmpButtonIcons");
  EXPECT_TRUE(icons.IsDisplayObject());

  // fill sets the box up the same way twice in this test; an ASSERT failing inside it returns from
  // the lambda only.
  auto fill = [&] {
    ASSERT_TRUE(call(view, "_root.vReset"));
    ASSERT_TRUE(call(view, "_root.vShowBackground", {GFxValue(true)}));
    ASSERT_TRUE(call(view, "_root.vSetText", {GFxValue("Save"), GFxValue("Overwrite the slot?")}));
    ASSERT_TRUE(call(view, "_root.list.vAdd", {GFxValue("Yes"), GFxValue(true)}));
    ASSERT_TRUE(call(view, "_root.list.vAdd", {GFxValue("No"), GFxValue(true)}));
    ASSERT_TRUE(view->SetVariable("_root.m_nDefaultSelection", GFxValue(0)));
    ASSERT_TRUE(call(view, "_root.vInitialize"));
    view->Advance(0.5f);
  };
  fill();
  // The dump lists the display tree as text and is searched for the body text given to vSetText.
  const std::string dump = view->DumpDisplayList();
  EXPECT_NE(dump.find("Overwrite the slot?"), std::string::npos) << dump;
  // Texts appear in the dump in quotes, so the search matches a whole text "Yes".
  EXPECT_NE(dump.find("\"Yes\""), std::string::npos) << dump;
  // Callbacks from filling are discarded so the next checks see only what the keys cause.
  take();
  key(view, 27);
  EXPECT_TRUE(take().empty()) << "a box is answered by an option, never by Escape";
  // Down (40) moves to the second row and Enter (13) chooses it: the box reports focus, then
  // select with index 1, the zero-based index of No.
  key(view, 40);
  key(view, 13);
  EXPECT_EQ(take(), (std::vector<std::string>{"list_focus_gained()", "list_select_finished(clip, 1)"}));
  // The outro ends on the following Advance and reports once.
  ASSERT_TRUE(call(view, "_root.vOutroStart"));
  view->Advance(0.5f);
  EXPECT_EQ(take(), (std::vector<std::string>{"outro_finished()"}));

  // The box is filled again after its outro, so the pointer is tried on a box shown a second time.
  fill();
  take();
  // The first row sits at (177 + 100, 104 + 136) on the stage.
  click(view, 177 + 100 + 20, 104 + 136 + 10);
  EXPECT_EQ(take(), (std::vector<std::string>{"list_select_finished(clip, 0)"}));
}

// A screen pushed into the front-end container: help line before the screen,
// intro ends with state 1 and the list taking input, outro ends with state 2.
TEST_F(GameMovieTest, ListScreenInTheContainerFollowsTheScreenProtocol) {
  GFxMovieView* view = open("FrontEndContainer");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(call(view, "_root.vLoadDependencyIntoObject",
                   {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons"), GFxValue(0)}));
  // The callback below reports 3, the last argument of this call.
  ASSERT_TRUE(call(view, "_root.vLoadDependencyIntoLevel",
                   {GFxValue("OverlayDependency.swf"), GFxValue(100), GFxValue(3)}));
  // Both dependency loads and the push are requested before any Advance; all their callbacks
  // arrive on the one Advance below.
  ASSERT_TRUE(call(view, "_root.vPushScreen", {GFxValue("GenericListScreen.swf")}));
  view->Advance(0.1f);
  // The dependencies report first, in the order they were requested, then the help line, then the
  // screen.
  EXPECT_EQ(take(), (std::vector<std::string>{"dependency_loaded(0, clip)", "dependency_loaded(3, clip)",
                                              "help_text_added(clip)", "screen_loaded(clip)"}));
  // A pushed screen lives at _root.screens.screen1.
  const std::string screen = "_root.screens.screen1";
  for (const char* row : {"$Main_Choice_01", "$Main_Choice_02", "$ui_mainmenu_list_3"})
    ASSERT_TRUE(call(view, screen + ".r_list.vAdd", {GFxValue(row), GFxValue(true)}));
  ASSERT_TRUE(call(view, screen + ".vSetHeaderText", {GFxValue("$ui_mainmenu_header")}));
  ASSERT_TRUE(view->SetVariable((screen + ".m_nDefaultSelection").c_str(), GFxValue(0)));
  // Rows, header and default selection are all set before vInitialize.
  ASSERT_TRUE(call(view, screen + ".vInitialize"));
  ASSERT_TRUE(call(view, screen + ".vShowNelkaOverlay"));
  GFxValue help = variable(view, (screen + ".help_text_container").c_str());
  // The screen's help entries are replaced by one tag; validateNow adds it at once and reports a
  // single entry.
  ASSERT_TRUE(help.Invoke("vRemoveAllHelpText"));
  GFxValue tag("$ui_helptext_1");
  ASSERT_TRUE(help.Invoke("vAddHelpText", nullptr, &tag, 1));
  ASSERT_TRUE(help.Invoke("validateNow"));
  EXPECT_EQ(take(), (std::vector<std::string>{"help_text_entry_added(clip)"}));
  key(view, 40);
  EXPECT_TRUE(take().empty()) << "no input before the intro has played";
  // The clip is held as a GFxValue so the test can later see it become undefined after the pop.
  GFxValue clip = variable(view, screen.c_str());
  ASSERT_TRUE(clip.GotoAndPlay("intro"));
  // After 0.1 s the intro is still playing and reports nothing; by 0.3 s in all it has ended,
  // setting state 1 and focusing row 0.
  view->Advance(0.1f);
  EXPECT_TRUE(take().empty());
  view->Advance(0.2f);
  EXPECT_EQ(take(), (std::vector<std::string>{"set_screen_state(1)", "list_focus_gained(clip, 0)"}));
  // Down then Enter: focus leaves row 0, reaches row 1, and row 1 is chosen, in that order.
  key(view, 40);
  key(view, 13);
  EXPECT_EQ(take(), (std::vector<std::string>{"list_focus_lost(clip, 0)", "list_focus_gained(clip, 1)",
                                              "list_select_finished(clip, 1)"}));
  const std::string dump = view->DumpDisplayList();
  // The row shows exactly the text it was given, here the key itself.
  EXPECT_NE(dump.find("$Main_Choice_02"), std::string::npos) << dump;
  ASSERT_TRUE(clip.GotoAndPlay("outro"));
  // Up (38) during the outro is ignored.
  key(view, 38);
  EXPECT_TRUE(take().empty()) << "the outro takes no input";
  // The outro ends within 0.3 s and reports state 2, once.
  view->Advance(0.3f);
  EXPECT_EQ(take(), (std::vector<std::string>{"set_screen_state(2)"}));
  ASSERT_TRUE(call(view, "_root.vPopScreen"));
  // The pop takes effect inside the call: the held clip is undefined without any Advance.
  EXPECT_TRUE(clip.IsUndefined());
  key(view, 40);
  EXPECT_TRUE(take().empty()) << "a popped screen's list is gone with it";
}

// Rows the program adds disabled (locked acts, levels, skins) take the focus
// but are never chosen; the debug list reports the row first.
TEST_F(GameMovieTest, LockedRowsSendNoSelect) {
  // A screen, the calls that fill it with a locked first row and an enabled second, and the last
  // callback expected.
  struct Case {
    const char* movie;
    std::vector<std::pair<std::string, std::vector<GFxValue>>> fill;
    std::string chosen;   // the call after choosing the second (enabled) row
  };
  // In every case the two rows differ in a single boolean, false for the first row and true for
  // the second; which argument it is depends on the movie.
  const std::vector<Case> cases = {
      {"EpisodeSelectScreen",
       {{"vAddEpisode", {GFxValue("$Episode_Name_01"), GFxValue("episode_1"), GFxValue(true)}},
        {"vInitialize", {}},
        {"vAddAct", {GFxValue("1"), GFxValue(false), GFxValue(false)}},
        {"vAddAct", {GFxValue("2"), GFxValue(false), GFxValue(true)}}},
       "act_list_select_finished(clip, 1)"},
      {"LockersScreen",
       {{"vAddSkin", {GFxValue("skin_1"), GFxValue(10), GFxValue(false), GFxValue(false)}},
        {"vAddSkin", {GFxValue("skin_2"), GFxValue(10), GFxValue(true), GFxValue(false)}},
        {"vInitialize", {}}},
       "list_select_finished(clip, 1)"},
      {"RhythmSelectScreen",
       {{"vAddButton", {GFxValue("$Character_Name_02"), GFxValue(5), GFxValue(false), GFxValue(false), GFxValue("a"),
                        GFxValue(0)}},
        {"vAddButton", {GFxValue("$Character_Name_03"), GFxValue(5), GFxValue(true), GFxValue(false), GFxValue("b"),
                        GFxValue(0)}},
        {"vInitialize", {}}},
       "list_select_finished(clip, 1)"},
      {"DebugLevelSelectScreen",
       {{"scrollingList.vAddListItem", {GFxValue("E1A1"), GFxValue(false)}},
        {"scrollingList.vAddListItem", {GFxValue("E1A2"), GFxValue(true)}}},
       "list_item_selected(1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.movie);
    GFxMovieView* view = open(c.movie);
    ASSERT_NE(view, nullptr);
    // Opened alone, each screen reports its help line and then itself.
    EXPECT_EQ(take(), (std::vector<std::string>{"help_text_added(clip)", "screen_loaded(clip)"}));
    for (auto& [path, args] : c.fill) ASSERT_TRUE(call(view, "_root." + path, args)) << path;
    GFxValue root = variable(view, "_root");
    // With no container the intro is started on _root, and 0.3 s plays it through as for a pushed
    // screen.
    ASSERT_TRUE(root.GotoAndPlay("intro"));
    view->Advance(0.3f);
    take();
    // Enter on the locked first row: focus reports may come, but none whose text contains select.
    key(view, 13);
    for (const std::string& line : take()) EXPECT_EQ(line.find("select"), std::string::npos) << line;
    key(view, 40);
    key(view, 13);
    // Down and Enter may also report focus changes, so only the last callback is compared.
    const std::vector<std::string> calls = take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.chosen);
  }
}

// One A press reaches a movie twice, as Enter (the controller's key mapping)
// and as the pointer's button (the cursor), in either order: a row is chosen
// once per press, whichever release comes first.
TEST_F(GameMovieTest, OnePressChoosesOnceThoughItArrivesAsEnterAndAsThePointer) {
  // A screen to fill, a stage point over its first row, and the one callback each press must
  // cause.
  struct Case {
    const char* movie;
    std::vector<std::pair<std::string, std::vector<GFxValue>>> fill;
    float x, y;            // over the first row, on the stage
    std::string chosen;
  };
  // For AfterActionReview the point is 427 - 180 + 40 = 287 across and 300 + 10 = 310 down; the
  // other screens use (100, 110).
  const std::vector<Case> cases = {
      {"RhythmSelectScreen",
       {{"vAddButton", {GFxValue("$Character_Name_13"), GFxValue(5), GFxValue(true), GFxValue(false), GFxValue("dovan"),
                        GFxValue(0)}},
        {"vAddButton", {GFxValue("$Character_Name_03"), GFxValue(5), GFxValue(true), GFxValue(false), GFxValue("brack"),
                        GFxValue(0)}},
        {"vInitialize", {}}},
       100, 110, "list_select_finished(clip, 0)"},
      {"FlurbScreen",
       {{"vAddButton", {GFxValue(""), GFxValue(true), GFxValue(0), GFxValue("no_quest"), GFxValue(false)}},
        {"vAddButton", {GFxValue(""), GFxValue(true), GFxValue(1), GFxValue("no_quest"), GFxValue(false)}},
        {"vInitialize", {}}},
       100, 110, "list_select_finished(clip, 0)"},
      {"AfterActionReview",
       {{"list.vAdd", {GFxValue("$ui_pausemenu_selection_03"), GFxValue(true)}},
        {"list.vAdd", {GFxValue("$ui_pause_list_3"), GFxValue(true)}},
        {"vInitialize", {}}},
       427 - 180 + 40, 300 + 10, "list_select_finished(clip, 0)"},
  };
  // Built once and reused for every press; 13 is Enter.
  const GFxKeyEvent enterDown(GFxEvent::KeyDown, 13), enterUp(GFxEvent::KeyUp, 13);
  for (const Case& c : cases) {
    // Each order gets a fresh view, so one order cannot leave state behind for the other.
    for (bool keyFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.movie) + (keyFirst ? " Enter first" : " pointer first"));
      GFxMovieView* view = open(c.movie);
      ASSERT_NE(view, nullptr);
      for (auto& [path, args] : c.fill) ASSERT_TRUE(call(view, "_root." + path, args)) << path;
      // The intro is started on _root and played 0.3 s before the pointer moves.
      ASSERT_TRUE(variable(view, "_root").GotoAndPlay("intro"));
      view->Advance(0.3f);
      // The pointer is moved over the first row before any press, and whatever that move reports
      // is discarded.
      view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, c.x, c.y));
      take();
      const GFxMouseEvent pointerDown(GFxEvent::MouseDown, 0, c.x, c.y), pointerUp(GFxEvent::MouseUp, 0, c.x, c.y);
      // Two presses in a row: the second must again choose exactly once, so a press leaves nothing
      // that doubles or swallows the next.
      for (int press = 1; press <= 2; ++press) {
        // Both downs arrive before either up, with Enter first or the pointer first.
        if (keyFirst) {
          view->HandleEvent(enterDown);
          view->HandleEvent(pointerDown);
          view->HandleEvent(enterUp);
          view->HandleEvent(pointerUp);
        } else {
          view->HandleEvent(pointerDown);
          view->HandleEvent(enterDown);
          view->HandleEvent(pointerUp);
          view->HandleEvent(enterUp);
        }
        // The short Advance lets a choice made on a frame, not inside the event, be counted before
        // take().
        view->Advance(0.1f);
        EXPECT_EQ(take(), std::vector<std::string>{c.chosen}) << "press " << press;
      }
    }
  }
}

// Banners and coin counters count the frame's amount; the rhythm HUD plays on
// both of its clips.
TEST_F(GameMovieTest, CoinsCountedOnTheFramesAmount) {
  // Each coin frame and the coins it counts; update_medium counts 3, so a start of 7 ends at 10.
  const std::vector<std::pair<const char*, int>> frames = {
      {"idle", 0}, {"update_small", 1}, {"update_medium", 3}, {"update_large", 5}};
  for (const char* movie : {"CurrencyControl", "AfterActionReview"}) {
    for (const auto& [frame, coins] : frames) {
      SCOPED_TRACE(std::string(movie) + " " + frame);
      if (std::string(movie) == "CurrencyControl" && coins == 0) continue;   // the control has no idle frame
      GFxMovieView* view = open(movie);
      ASSERT_NE(view, nullptr);
      take();
      // Prepare, starting count, frame, then the intro that does the counting.
      ASSERT_TRUE(call(view, "_root.vPrepUpdate"));
      ASSERT_TRUE(call(view, "_root.vSetStartingCoinCount", {GFxValue(7)}));
      ASSERT_TRUE(call(view, "_root.vSetCoinFrame", {GFxValue(frame)}));
      ASSERT_TRUE(call(view, "_root.vPlayIntro"));
      // 1.5 s of play, fifteen Advances of 0.1 s, lets the count finish.
      for (int i = 0; i < 15; ++i) view->Advance(0.1f);
      const std::vector<std::string> calls = take();
      // Exactly one coin_earned() per coin; idle on AfterActionReview gives an empty list.
      EXPECT_EQ(calls, std::vector<std::string>(size_t(coins), "coin_earned()"));
      const std::string dump = view->DumpDisplayList();
      // The total is searched with its quotes, so "10" cannot match inside a longer number.
      EXPECT_NE(dump.find("\"" + std::to_string(7 + coins) + "\""), std::string::npos) << dump;
    }
  }
}

// A bettered medal pays what the frames cannot show (2 or 4): the review
// counts the award it is given, on any frame.
TEST_F(GameMovieTest, ReviewCountsTheTokensAwarded) {
  // update_small with 2 and update_medium with 4 pay more than those frames count (1 and 3 above);
  // update_medium with 3 and idle with 0 pay what the frames count.
  const std::vector<std::pair<const char*, int>> awards = {{"update_small", 2}, {"update_medium", 4},
                                                           {"update_medium", 3}, {"idle", 0}};
  for (const auto& [frame, award] : awards) {
    SCOPED_TRACE(std::string(frame) + " " + std::to_string(award));
    GFxMovieView* view = open("AfterActionReview");
    ASSERT_NE(view, nullptr);
    take();
    ASSERT_TRUE(call(view, "_root.vPrepUpdate"));
    ASSERT_TRUE(call(view, "_root.vSetStartingCoinCount", {GFxValue(4)}));
    ASSERT_TRUE(call(view, "_root.vSetCoinFrame", {GFxValue(frame)}));
    // The award is set after the frame, and the count follows the award, not the frame.
    ASSERT_TRUE(call(view, "_root.vSetCoinsAwarded", {GFxValue(award)}));
    ASSERT_TRUE(call(view, "_root.vPlayIntro"));
    for (int i = 0; i < 15; ++i) view->Advance(0.1f);
    EXPECT_EQ(take(), std::vector<std::string>(size_t(award), "coin_earned()"));
    const std::string dump = view->DumpDisplayList();
    // The total is the start plus the award, e.g. 4 + 4 = 8 for update_medium with 4.
    EXPECT_NE(dump.find("\"" + std::to_string(4 + award) + "\""), std::string::npos) << dump;
  }
}

// Callbacks that follow each display, intro or state request.
TEST_F(GameMovieTest, ControlsReportEveryDisplayIntroAndState) {
  GFxMovieView* conversation = open("ConversationControl");
  ASSERT_NE(conversation, nullptr);
  ASSERT_TRUE(call(conversation, "_root.vInitialize"));
  ASSERT_TRUE(call(conversation, "_root.vPlayIntro"));
  // Body text then a display state, once for the NPC and once for the player; each ends its text
  // intro on the Advance and reports it.
  for (const char* state : {"vSetTextDisplayState_NPC", "vSetTextDisplayState_Player"}) {
    ASSERT_TRUE(call(conversation, "_root.vSetBodyText", {GFxValue("Hello.")}));
    ASSERT_TRUE(call(conversation, std::string("_root.") + state));
    conversation->Advance(0.5f);
  }
  ASSERT_TRUE(call(conversation, "_root.vSetTitleText", {GFxValue("Answer?")}));
  ASSERT_TRUE(call(conversation, "_root.vAddOptionText", {GFxValue("Yes")}));
  ASSERT_TRUE(call(conversation, "_root.vAddOptionText", {GFxValue("No")}));
  ASSERT_TRUE(call(conversation, "_root.vSetTextDisplayState_Player_Options"));
  conversation->Advance(0.5f);
  key(conversation, 40);
  key(conversation, 13);
  // Two intro reports from the two body texts; the options state focuses row 0 and reports its own
  // intro; Down focuses row 1; Enter chooses it.
  EXPECT_EQ(take(), (std::vector<std::string>{"conversation_text_intro_over()", "conversation_text_intro_over()",
                                              "list_focus_gained(clip, 0)", "conversation_text_intro_over()",
                                              "list_focus_gained(clip, 1)", "list_select_finished(clip, 1)"}));
  // result is reused for every call below that returns a value.
  GFxValue result;
  // An unknown portrait name answers false, while a known one at index 0 answers true.
  ASSERT_TRUE(call(conversation, "_root.bSetPortraitFrame", {GFxValue(1), GFxValue("headshot_zelka_talk_angry")},
                   &result));
  EXPECT_FALSE(result.GetBool()) << "no such image";
  ASSERT_TRUE(call(conversation, "_root.bSetPortraitFrame", {GFxValue(0), GFxValue("headshot_nelka_thinking")},
                   &result));
  EXPECT_TRUE(result.GetBool());
  // The outro reports once, on the Advance after the call.
  ASSERT_TRUE(call(conversation, "_root.vPlayOutro"));
  conversation->Advance(0.5f);
  EXPECT_EQ(take(), (std::vector<std::string>{"conversation_control_outro_over()"}));

  GFxMovieView* subtitle = open("SubtitleControl");
  ASSERT_NE(subtitle, nullptr);
  // Three intros, the middle one skipped; a skipped intro still reports its end.
  for (bool skip : {false, true, false}) {
    ASSERT_TRUE(call(subtitle, "_root.vSetText", {GFxValue("line")}));
    ASSERT_TRUE(call(subtitle, "_root.vPlayTextIntro", {GFxValue(skip)}));
    subtitle->Advance(0.5f);
  }
  // An intro cut off by the outro before any Advance still reports its end, then the outro's: four
  // intro reports and one outro report in all.
  ASSERT_TRUE(call(subtitle, "_root.vPlayTextIntro", {GFxValue(false)}));
  ASSERT_TRUE(call(subtitle, "_root.vPlayTextOutro")) << "an intro cut short still ends";
  subtitle->Advance(0.5f);
  EXPECT_EQ(take(), (std::vector<std::string>{"subtitle_text_intro_over()", "subtitle_text_intro_over()",
                                              "subtitle_text_intro_over()", "subtitle_text_intro_over()",
                                              "subtitle_text_outro_over()"}));

  GFxMovieView* inventory = open("InventoryControl");
  ASSERT_NE(inventory, nullptr);
  ASSERT_TRUE(call(inventory, "_root.vInitialize"));
  // vInitialize's state reports wait for the Advance; hidden is entered first.
  EXPECT_TRUE(take().empty()) << "never inside the program's call";
  inventory->Advance(0.5f);
  // Each frame label change reports init and then arrival, so hidden then inactive give four
  // callbacks.
  ASSERT_TRUE(call(inventory, "_root.vGotoFrameLabel", {GFxValue("inactive")}));
  inventory->Advance(0.5f);
  EXPECT_EQ(take(), (std::vector<std::string>{"inventory_init_state(\"hidden\")",
                                              "inventory_arrived_at_state(\"hidden\")",
                                              "inventory_init_state(\"inactive\")",
                                              "inventory_arrived_at_state(\"inactive\")"}));
  // The pointer over the bag (at 20, 330 on the stage).
  inventory->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 40, 350));
  // From (40, 350), 20 into the bag both ways, to (400, 100), away from it: focus gained, then
  // lost.
  inventory->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 400, 100));
  EXPECT_EQ(take(), (std::vector<std::string>{"bag_focus_gained()", "bag_focus_lost()"}));

  GFxMovieView* rhythm = open("RhythmGameControl");
  ASSERT_NE(rhythm, nullptr);
  // Intro, update and outro must each be answered on the root and on m_mcGameContainer.
  for (const char* path : {"_root.vPlayIntro", "_root.m_mcGameContainer.vPlayIntro", "_root.vUpdate",
                           "_root.m_mcGameContainer.vUpdate", "_root.vPlayOutro",
                           "_root.m_mcGameContainer.vPlayOutro"})
    EXPECT_TRUE(call(rhythm, path)) << path;
  ASSERT_TRUE(call(rhythm, "_root.m_mcGameContainer.bHandleButtonPress", {GFxValue(1)}, &result));
  EXPECT_FALSE(result.GetBool()) << "no window open";
}

// The judge's prompts (button, first beat, last beat or -1, taps; beats
// counted over the song) are drawn on their button's row where the song will
// be at their beat, and a press answers true only while a prompt of its
// button is in an open beat window.
TEST_F(GameMovieTest, RhythmHudDrawsThePromptsAndAnswersPressesInTheirWindows) {
  GFxMovieView* view = open("RhythmGameControl");
  ASSERT_NE(view, nullptr);
  const std::string g = "_root.m_mcGameContainer.";
  ASSERT_TRUE(call(view, "_root.vInitialize"));
  // Reset first, so this song starts with no prompts.
  ASSERT_TRUE(call(view, g + "vReset"));
  ASSERT_TRUE(call(view, g + "vSetBeatDuration", {GFxValue(0.5)}));
  ASSERT_TRUE(call(view, g + "vPlayIntro"));
  // Measure 4, beat 0: the prompts of measure 8 arrive (beats 32 to 35), and
  // one far ahead that is still off the track.
  ASSERT_TRUE(call(view, g + "vSetCurrentMeasure", {GFxValue(4)}));
  ASSERT_TRUE(call(view, g + "vSetCurrentBeat", {GFxValue(0)}));
  ASSERT_TRUE(call(view, g + "vSetCurrentBeatTimer", {GFxValue(0.0)}));
  struct Prompt {
    int button, first, last, taps;
  };
  // Button, first beat, last beat (-1 for none) and taps: a press at 17, the B hold from 18 to 20,
  // a tap run of six from 21 to 23, the shake at 22, and a press at 40.
  const Prompt prompts[] = {{0, 17, -1, 0}, {1, 18, 20, 0}, {0, 21, 23, 6}, {2, 22, -1, 0}, {0, 40, -1, 0}};
  GFxValue result;
  for (const Prompt& p : prompts) {
    ASSERT_TRUE(call(view, g + "bCreateButton", {GFxValue(p.button), GFxValue(p.first), GFxValue(p.last),
                                                 GFxValue(p.taps)}, &result));
    // Every creation answers true, even the one at beat 40 that is not drawn.
    EXPECT_TRUE(result.IsBool() && result.GetBool());
  }
  ASSERT_TRUE(call(view, g + "vUpdate"));
  // One second of play draws the prompts before the dump.
  for (int i = 0; i < 10; ++i) view->Advance(0.1f);
  std::string dump = view->DumpDisplayList();
  // 110 is the "now" line, 30 a beat; the rows are 20 apart from 364.
  EXPECT_NE(dump.find("clip prompt1 at 140,364"), std::string::npos) << dump;
  // prompt2 (beat 18) is two beats ahead, 110 + 60 = 170, on row 1 at 364 + 20 = 384.
  EXPECT_NE(dump.find("clip prompt2 at 170,384"), std::string::npos) << dump;
  // The hold's trail starts at its prompt, 5 lower, and spans beats 18 to 20: 2 x 30 = 60 long.
  EXPECT_NE(dump.find("rect trail at 170,389 alpha 0.6 60x8"), std::string::npos) << "the B hold's two beats\n" << dump;
  EXPECT_NE(dump.find("\"x6\""), std::string::npos) << "the tap run's taps\n" << dump;
  // Beat 22 is six beats ahead, 110 + 180 = 290, on row 2 at 404.
  EXPECT_NE(dump.find("clip prompt4 at 290,404"), std::string::npos) << "the shake\n" << dump;
  // Beat 40 is 24 beats ahead and would sit at 110 + 720 = 830.
  EXPECT_EQ(dump.find("prompt5"), std::string::npos) << "beat 40 is beyond the track\n" << dump;

  // press answers true only when the call succeeds and returns the boolean true.
  auto press = [&](int button) {
    GFxValue answer;
    EXPECT_TRUE(call(view, g + "bHandleButtonPress", {GFxValue(button)}, &answer));
    return answer.IsBool() && answer.GetBool();
  };
  EXPECT_FALSE(press(0)) << "no window open";
  // The window of beat 17 (global numbers, as the judge sends them).
  ASSERT_TRUE(call(view, g + "vBeatWindowOpen", {GFxValue(17)}));
  EXPECT_TRUE(press(0));
  EXPECT_FALSE(press(1)) << "no B prompt at beat 17";
  ASSERT_TRUE(call(view, g + "vBeatWindowClosed", {GFxValue(17)}));
  // Once the window closes, the same press answers false.
  EXPECT_FALSE(press(0));
  ASSERT_TRUE(call(view, g + "vBeatWindowOpen", {GFxValue(18)}));
  EXPECT_TRUE(press(1)) << "the hold starts at 18";
  EXPECT_FALSE(press(0));
  ASSERT_TRUE(call(view, g + "vBeatWindowClosed", {GFxValue(18)}));
  // Beat 22 lies inside the tap run and on the shake, but after the start of the hold.
  ASSERT_TRUE(call(view, g + "vBeatWindowOpen", {GFxValue(22)}));
  EXPECT_TRUE(press(0)) << "inside the tap run of 21 to 23";
  EXPECT_TRUE(press(2)) << "the shake at 22";
  EXPECT_FALSE(press(1)) << "the hold is pressed at its start only";
  ASSERT_TRUE(call(view, g + "vBeatWindowClosed", {GFxValue(22)}));

  // The song moves on: the prompts move toward the line and go once passed.
  ASSERT_TRUE(call(view, g + "vSetCurrentMeasure", {GFxValue(9)}));
  ASSERT_TRUE(call(view, g + "vSetCurrentBeat", {GFxValue(1)}));
  ASSERT_TRUE(call(view, g + "vUpdate"));
  view->Advance(0.1f);
  dump = view->DumpDisplayList();
  // The trailing space matches prompt1 only, not a longer name that starts with it.
  EXPECT_EQ(dump.find("prompt1 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("clip prompt5 at 200,364"), std::string::npos) << dump;
  // vReset removes every prompt by the next Advance.
  ASSERT_TRUE(call(view, g + "vReset"));
  view->Advance(0.1f);
  EXPECT_EQ(view->DumpDisplayList().find("prompt"), std::string::npos) << "a new song starts empty";
}

// The program drives the clip the cursor movie hands over with
// "cursor_loaded": on it each icon shows, the readied item rides with the
// item icon, and the popup opens in each of the three corners.
TEST_F(GameMovieTest, CursorAnswersOnTheClipItHandsOver) {
  GFxMovieView* view = open("MouseCursor");
  ASSERT_NE(view, nullptr);
  // The cursor movie reports the clip it hands over, once, on opening.
  EXPECT_EQ(take(), std::vector<std::string>{"cursor_loaded(clip)"});
  const std::string c = "_root.cursor.";
  ASSERT_TRUE(call(view, c + "vEnableWideScreen", {GFxValue(true)}));
  ASSERT_TRUE(call(view, c + "vInitialize"));
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 300, 200));
  // Each of the seven icons in turn; after each, exactly one icon clip shows.
  for (const char* icon : {"standard", "hand", "mouth", "feet", "eye", "item", "inactive"}) {
    SCOPED_TRACE(icon);
    ASSERT_TRUE(call(view, c + "vSetCursorIcon", {GFxValue(icon)}));
    // One 0.1 s Advance lets the icon change reach the dump.
    view->Advance(0.1f);
    const std::string dump = view->DumpDisplayList();
    EXPECT_NE(dump.find(std::string("clip icon_") + icon + " "), std::string::npos) << dump;
    // A second icon_ clip is searched from one past the first match, so any other icon shown
    // fails.
    EXPECT_EQ(dump.find("clip icon_", dump.find("clip icon_") + 1), std::string::npos) << "one icon at a time\n" << dump;
  }
  // The readied Book beside the item icon.
  ASSERT_TRUE(call(view, c + "vSetCursorItem", {GFxValue("InventoryIcon_Book.swf")}));
  ASSERT_TRUE(call(view, c + "vSetCursorIcon", {GFxValue("item")}));
  view->Advance(0.1f);
  view->Advance(0.1f);
  std::string dump = view->DumpDisplayList();
  EXPECT_NE(dump.find("\"B\""), std::string::npos) << "the Book's icon\n" << dump;
  ASSERT_TRUE(call(view, c + "vSetCursorIcon", {GFxValue("hand")}));
  view->Advance(0.1f);
  EXPECT_EQ(view->DumpDisplayList().find("\"B\""), std::string::npos) << "only with the item icon";

  // A speaker's portrait in each corner, the last one too.
  ASSERT_TRUE(call(view, c + "vSetPopupPos", {GFxValue(400.0), GFxValue(200.0)}));
  for (int corner : {0, 1, 2}) {
    SCOPED_TRACE(corner);
    GFxValue shown;
    ASSERT_TRUE(call(view, c + "bSetPortraitFrame", {GFxValue(corner), GFxValue("headshot_pim_idle_neutral")},
                     &shown));
    EXPECT_TRUE(shown.IsBool() && shown.GetBool());
    view->Advance(0.2f);
    dump = view->DumpDisplayList();
    // Each corner shows its own clip with the portrait's image, and the other two corners are
    // absent.
    EXPECT_NE(dump.find("clip corner" + std::to_string(corner) + " "), std::string::npos) << dump;
    EXPECT_NE(dump.find("headshot_pim_idle_neutral.tga"), std::string::npos) << dump;
    for (int other : {0, 1, 2}) {
      if (other != corner) {
        EXPECT_EQ(dump.find("clip corner" + std::to_string(other) + " "), std::string::npos) << dump;
      }
    }
  }
  GFxValue shown;
  // Index 3 answers false as a boolean, while the call itself succeeds.
  ASSERT_TRUE(call(view, c + "bSetPortraitFrame", {GFxValue(3), GFxValue("headshot_pim_idle_neutral")}, &shown));
  EXPECT_TRUE(shown.IsBool() && !shown.GetBool()) << "no fourth corner";
  // An item's popup, then nothing.
  ASSERT_TRUE(call(view, c + "vSetPopupInventoryItem", {GFxValue(2), GFxValue("InventoryIcon_Book.swf")}));
  view->Advance(0.1f);
  view->Advance(0.1f);
  dump = view->DumpDisplayList();
  EXPECT_NE(dump.find("clip popupItem"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("headshot_pim"), std::string::npos) << dump;
  ASSERT_TRUE(call(view, c + "vClearPopup"));
  view->Advance(0.1f);
  // The trailing space matches the popup clip itself, not popupItem.
  EXPECT_EQ(view->DumpDisplayList().find("clip popup "), std::string::npos);
  // Alpha and click are only checked to be answered by the handed-over clip.
  ASSERT_TRUE(call(view, c + "vSetCursorAlpha", {GFxValue(0.5)}));
  ASSERT_TRUE(call(view, c + "vMouseClick"));
}

// What the program sends every frame changes nothing when it is the same.
TEST_F(GameMovieTest, RepeatedPerFrameSettersChangeNothing) {
  // A movie, the calls the program repeats each frame, and the callbacks only the first frame may
  // cause.
  struct Case {
    const char* movie;
    std::vector<std::pair<std::string, std::vector<GFxValue>>> frame;
    std::vector<std::string> once;   // the callbacks of the first frame only
  };
  const std::vector<Case> cases = {
      {"TutorialOverlay",
       {{"vSetTutorialState", {GFxValue("lphone"), GFxValue("Tutorial_Phone_01"), GFxValue("")}}},
       {"intro_start()"}},
      {"MouseCursor",
       {{"vSetCursorIcon", {GFxValue("hand")}}, {"vSetPopupPos", {GFxValue(100.0), GFxValue(80.0)}},
        {"bSetPortraitFrame", {GFxValue(1), GFxValue("headshot_nelka_talk_neutral")}},
        {"vSetCursorAlpha", {GFxValue(1.0)}}},
       {"popup_started()"}},
      {"RhythmGameControl",
       {{"m_mcGameContainer.vSetCurrentMeasure", {GFxValue(3)}}, {"m_mcGameContainer.vSetCurrentBeat", {GFxValue(2)}},
        {"m_mcGameContainer.vSetScore", {GFxValue(120.0)}},
        {"m_mcGameContainer.vSetScoringEnabled", {GFxValue(true)}}, {"m_mcGameContainer.vUpdate", {}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.movie);
    GFxMovieView* view = open(c.movie);
    ASSERT_NE(view, nullptr);
    take();
    std::string dump;
    // Four frames of one second each, with the same calls each time.
    for (int frame = 0; frame < 4; ++frame) {
      for (auto& [path, args] : c.frame) ASSERT_TRUE(call(view, "_root." + path, args)) << path;
      view->Advance(1.0f);
      // Only frame 0 may report, and exactly c.once; the same calls later must report nothing.
      if (frame == 0) {
        EXPECT_EQ(take(), c.once);
      } else {
        EXPECT_TRUE(take().empty());
      }
      // Frame 1's display list is the reference; frames 2 and 3 must draw the same, and frame 0 is
      // not compared.
      if (frame == 1) {
        dump = view->DumpDisplayList();
      } else if (frame > 1) {
        EXPECT_EQ(view->DumpDisplayList(), dump);
      }
    }
  }
  // And a change of lesson back to "hidden" is one outro.
  GFxMovieView* tutorial = views.front();
  ASSERT_TRUE(call(tutorial, "_root.vSetTutorialState", {GFxValue("hidden"), GFxValue(""), GFxValue("")}));
  // The same hidden request twice still gives a single outro.
  ASSERT_TRUE(call(tutorial, "_root.vSetTutorialState", {GFxValue("hidden"), GFxValue(""), GFxValue("")}));
  tutorial->Advance(0.5f);
  EXPECT_EQ(take(), (std::vector<std::string>{"outro_start()"}));
}

// A HUD control loaded into its level of the HUD container reports the level
// and its clip; the rhythm HUD comes as a dynamic control.
TEST_F(GameMovieTest, HudContainerLoadsControlsIntoLevels) {
  GFxMovieView* view = open("HudContainer");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(call(view, "_root.vLoadHudControlIntoObject",
                   {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons")}));
  view->Advance(0.1f);
  // Loaded into an object, the control reports undefined where a level would be.
  EXPECT_EQ(take(), (std::vector<std::string>{"control_loaded(undefined, clip)"}));
  // The library lands under _level0, the container's own root.
  EXPECT_TRUE(variable(view, "_level0.ButtonIcons.m_abmpButtonIcons").IsDisplayObject());
  const char* controls[] = {"ConversationControl.swf", "PhoneControl.swf", "InventoryControl.swf",
                            "StatusUpdateControl.swf", "CurrencyControl.swf", "CompletionControl.swf",
                            "SubtitleControl.swf"};
  // Control i goes into level i + 1; the reports come back in level order, the dynamic control
  // last.
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(call(view, "_root.vLoadHudControlIntoLevel", {GFxValue(controls[i]), GFxValue(i + 1)}));
  ASSERT_TRUE(call(view, "_root.vLoadDynamicControl", {GFxValue("RhythmGameControl.swf")}));
  view->Advance(0.1f);
  EXPECT_EQ(take(), (std::vector<std::string>{"control_loaded(1, clip)", "control_loaded(2, clip)",
                                              "control_loaded(3, clip)", "control_loaded(4, clip)",
                                              "control_loaded(5, clip)", "control_loaded(6, clip)",
                                              "control_loaded(7, clip)",
                                              "dynamic_control_loaded(\"RhythmGameControl.swf\", clip)"}));
  // _level2 holds PhoneControl, the second in the list.
  ASSERT_TRUE(call(view, "_level2.vInitialize"));
  ASSERT_TRUE(call(view, "_level2.vPlayPhoneRing"));
  view->Advance(0.1f);
  // 0.1 s starts the ring; a further second plays through the rumble to the end of the intro.
  view->Advance(1.0f);
  EXPECT_EQ(take(), (std::vector<std::string>{"phone_ring_started()", "phone_rumble()", "phone_intro_over()"}));
  // Unloading is only checked to be answered.
  ASSERT_TRUE(call(view, "_root.vUnloadDynamicControl", {GFxValue("RhythmGameControl.swf")}));
}

// The sample disc's speakers (Nelka, Pim), talking and idle in the moods its
// scripts use, have headshots the conversation control shows; Pim's talking
// face differs from the idle one.
TEST_F(GameMovieTest, TheSamplesSpeakersHaveTheirHeadshots) {
  GFxMovieView* conversation = open("ConversationControl");
  ASSERT_NE(conversation, nullptr);
  // Each speaker, talking and idle, set at index 1 must answer true.
  for (const char* name : {"headshot_nelka_talk_neutral", "headshot_nelka_idle_neutral", "headshot_pim_talk_neutral",
                           "headshot_pim_idle_neutral"}) {
    SCOPED_TRACE(name);
    GFxValue shown;
    ASSERT_TRUE(call(conversation, "_root.bSetPortraitFrame", {GFxValue(1), GFxValue(name)}, &shown));
    EXPECT_TRUE(shown.IsBool() && shown.GetBool());
  }
  // The files map keys its disc paths with a backslash separator.
  const auto& talk = files.at("flash\\headshot_pim_talk_neutral.tga");
  const auto& idle = files.at("flash\\headshot_pim_idle_neutral.tga");
  // Same size but different bytes: the talking face is a distinct image of the same dimensions.
  EXPECT_EQ(talk.size(), idle.size());
  EXPECT_NE(talk, idle);
}

TEST(HeadshotRecipe, FaceAndMouthAreDrawnOrRefused) {
  // A 32 x 32 recipe with one colour at top and bottom; each case adds its own face and mouth
  // lines.
  const std::string base = "width 32\nheight 32\ntop 000000FF\nbottom 000000FF\n";
  const struct {
    const char* what;
    std::string extra;
    bool ok;
  } cases[] = {
      {"talking", "face E8C0A0FF\nmouth open\n", true},
      {"idle", "face E8C0A0FF\nmouth closed\n", true},
      {"a face without a mouth", "face E8C0A0FF\n", false},
      {"a mouth without a face", "mouth open\n", false},
      {"an unknown mouth", "face E8C0A0FF\nmouth wide\n", false},
      {"a short colour", "face E8C0A0\nmouth open\n", false},
  };
  std::vector<std::vector<uint8_t>> images;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string error;
    // A refused recipe returns false and must leave a message in error.
    EXPECT_EQ(buildGradientImage(base + c.extra, w, h, rgba, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    // at copies the four RGBA bytes of pixel (x, y), rows being w pixels wide.
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&rgba[(size_t(y) * w + x) * 4], &rgba[(size_t(y) * w + x) * 4 + 4]); };
    // In both accepted cases (16, 11) lies on the face and (0, 0) on the background.
    EXPECT_EQ(at(16, 11), (std::vector<uint8_t>{0xE8, 0xC0, 0xA0, 0xFF})) << "the face";
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{0, 0, 0, 0xFF})) << "the background";
    images.push_back(rgba);
  }
  // Only talking and idle are accepted, pushed in that order.
  ASSERT_EQ(images.size(), 2u);
  // Open, the mouth fills rows under its middle line (row 21); closed, only that row.
  const size_t below = (size_t(23) * 32 + 16) * 4;
  EXPECT_EQ(images[0][below], 0x60);
  // Its red byte is 0x60 with the mouth open and the face's 0xE8 with it closed.
  EXPECT_EQ(images[1][below], 0xE8);
}

namespace {

// The stage position of the clip named `name` in a dump's visible items, or
// false when it is not shown.
bool shownAt(const std::string& dump, const std::string& name, double& x, double& y) {
  const size_t at = dump.find("clip " + name + " at ");
  // The numbers start 5 + name.size() + 4 characters past the match, after "clip ", the name and "
  // at "; both must parse.
  return at != std::string::npos && std::sscanf(dump.c_str() + at + name.size() + 9, "%lf,%lf", &x, &y) == 2;
}

}  // namespace

// The options rows' values are changed by Left and Right or by the arrows the
// movie draws beside the focused row's value; a click on an arrow reports
// what the key reports, once per press though A arrives as Enter and as the
// pointer, and the left/right hint follows the help line while a row with a
// value has the focus.
TEST_F(GameMovieTest, OptionsArrowsBesideTheFocusedValueStepItAsTheKeysDo) {
  GFxMovieView* view = open("OptionScreen");
  ASSERT_NE(view, nullptr);
  take();
  // Subtitles and music get values, and one plain Credits row is added to the list.
  ASSERT_TRUE(call(view, "_root.vSetShowSubtitles", {GFxValue("On")}));
  ASSERT_TRUE(call(view, "_root.vSetMusicVolume", {GFxValue(5)}));
  ASSERT_TRUE(call(view, "_root.list.vAdd", {GFxValue("Credits"), GFxValue(true)}));
  ASSERT_TRUE(call(view, "_root.vInitialize"));
  GFxValue help = variable(view, "_root.help_text_container");
  ASSERT_TRUE(help.Invoke("vRemoveAllHelpText"));
  for (const char* tag : {"$ui_helptext_4", "$ui_helptext_1", "$ui_helptext_3"}) {
    GFxValue t(tag);
    ASSERT_TRUE(help.Invoke("vAddHelpText", nullptr, &t, 1));
  }
  ASSERT_TRUE(help.Invoke("validateNow"));
  EXPECT_EQ(take(), std::vector<std::string>(4, "help_text_entry_added(clip)"))
      << "the three entries and the hint, each given its icons";
  ASSERT_TRUE(variable(view, "_root").GotoAndPlay("intro"));
  view->Advance(0.3f);
  // The intro ends with state 1 and the arrows on row 0, subtitles.
  EXPECT_EQ(take(), (std::vector<std::string>{"set_screen_state(1)", "arrow_focus_gained(0)"}));

  // Each row with a value in turn: its arrows only, left and right of the
  // value, and the hint after the last help entry.
  const char* const rowNames[] = {"subtitles", "music", "sfx", "voice"};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(rowNames[row]);
    // Down from the previous row moves the arrows and reports the new row's index.
    if (row > 0) {
      key(view, 40);
      EXPECT_EQ(take(), std::vector<std::string>{"arrow_focus_gained(" + std::to_string(row) + ")"});
    }
    const std::string dump = view->DumpDisplayList();
    double rowX, rowY, prevX, prevY, nextX, nextY, valueX, valueY, hintX, hintY, entryX, entryY;
    ASSERT_TRUE(shownAt(dump, rowNames[row], rowX, rowY)) << dump;
    ASSERT_TRUE(shownAt(dump, "prevArrow", prevX, prevY)) << dump;
    ASSERT_TRUE(shownAt(dump, "nextArrow", nextX, nextY)) << dump;
    // find and rfind agree only when prevArrow appears once in the dump.
    EXPECT_EQ(dump.find("prevArrow"), dump.rfind("prevArrow")) << "arrows beside one row only\n" << dump;
    // The value text is the first one after this row's clip in the dump.
    const size_t value = dump.find("text value at ", dump.find("clip " + std::string(rowNames[row]) + " at "));
    ASSERT_NE(value, std::string::npos);
    // 14 is the length of "text value at ".
    ASSERT_EQ(std::sscanf(dump.c_str() + value + 14, "%lf,%lf", &valueX, &valueY), 2);
    // The arrows sit within the row's 34 units of height, level with each other.
    EXPECT_GE(prevY, rowY);
    EXPECT_LT(prevY, rowY + 34);
    EXPECT_EQ(prevY, nextY);
    EXPECT_LT(prevX, valueX) << dump;
    // The next arrow lies more than 50 right of where the value starts, so it clears the value.
    EXPECT_GT(nextX, valueX + 50) << dump;
    // Each arrow points away from the value: its point (the shortest step)
    // on the outer side.
    for (const char* arrow : {"prevArrow", "nextArrow"}) {
      const size_t at = dump.find("clip " + std::string(arrow) + " at ");
      double shortX, tallX, unused;
      // step1 and step5 are looked up after the arrow's own entry; 14 is the length of "rect step1
      // at ".
      ASSERT_EQ(std::sscanf(dump.c_str() + dump.find("rect step1 at ", at) + 14, "%lf,%lf", &shortX, &unused), 2);
      ASSERT_EQ(std::sscanf(dump.c_str() + dump.find("rect step5 at ", at) + 14, "%lf,%lf", &tallX, &unused), 2);
      // For prevArrow the shortest step is leftmost, for nextArrow rightmost.
      EXPECT_EQ(shortX < tallX, std::string(arrow) == "prevArrow") << arrow << "\n" << dump;
    }
    ASSERT_NE(dump.find("text changeHint at "), std::string::npos) << dump;
    // 19 and 15 are the lengths of "text changeHint at " and "text entry3 at ".
    ASSERT_EQ(std::sscanf(dump.c_str() + dump.find("text changeHint at ") + 19, "%lf,%lf", &hintX, &hintY), 2);
    ASSERT_EQ(std::sscanf(dump.c_str() + dump.find("text entry3 at ") + 15, "%lf,%lf", &entryX, &entryY), 2);
    // The hint follows entry3 on the same line.
    EXPECT_GT(hintX, entryX) << dump;
    EXPECT_EQ(hintY, entryY);

    const std::string r = std::to_string(row);
    // Left (37) and Right (39) report the arrows with the focused row's index.
    key(view, 37);
    key(view, 39);
    EXPECT_EQ(take(), (std::vector<std::string>{"prev_arrow_selected(" + r + ")", "next_arrow_selected(" + r + ")"}));
    // A click 13 right and 13 down from an arrow's position lands on it and reports as its key
    // does.
    click(view, float(prevX + 13), float(prevY + 13));
    click(view, float(nextX + 13), float(nextY + 13));
    EXPECT_EQ(take(), (std::vector<std::string>{"prev_arrow_selected(" + r + ")", "next_arrow_selected(" + r + ")"}));
    // A with the pointer on an arrow: Enter and the pointer's button, in
    // either order, step once.
    const GFxMouseEvent down(GFxEvent::MouseDown, 0, float(nextX + 13), float(nextY + 13)),
        up(GFxEvent::MouseUp, 0, float(nextX + 13), float(nextY + 13));
    const GFxKeyEvent enterDown(GFxEvent::KeyDown, 13), enterUp(GFxEvent::KeyUp, 13);
    for (bool keyFirst : {true, false}) {
      // The cast gives both operands of the conditional the common type const GFxEvent&, since a
      // key event and a mouse event have different types.
      view->HandleEvent(keyFirst ? static_cast<const GFxEvent&>(enterDown) : down);
      view->HandleEvent(keyFirst ? static_cast<const GFxEvent&>(down) : enterDown);
      view->HandleEvent(keyFirst ? static_cast<const GFxEvent&>(enterUp) : up);
      view->HandleEvent(keyFirst ? static_cast<const GFxEvent&>(up) : enterUp);
      EXPECT_EQ(take(), std::vector<std::string>{"next_arrow_selected(" + r + ")"}) << (keyFirst ? "Enter first" : "pointer first");
    }
    // A press off the arrow, released on it, steps nothing.
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, float(rowX + 20), float(rowY + 10)));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, float(nextX + 13), float(nextY + 13)));
    EXPECT_TRUE(take().empty());
  }

  // The credits row has no value: no arrows, no hint; A chooses it.
  key(view, 40);
  EXPECT_EQ(take(), (std::vector<std::string>{"list_focus_gained(clip, 0)"}));
  // No arrows and no hint: the search for Arrow covers both prevArrow and nextArrow.
  std::string dump = view->DumpDisplayList();
  EXPECT_EQ(dump.find("Arrow"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("changeHint"), std::string::npos) << dump;
  // Right on a row without a value reports nothing.
  key(view, 39);
  EXPECT_TRUE(take().empty());
  key(view, 13);
  EXPECT_EQ(take(), (std::vector<std::string>{"list_select_finished(clip, 0)"}));

  // While the program holds the input (its question is open) an arrow's
  // click changes nothing.
  key(view, 38);
  take();
  dump = view->DumpDisplayList();
  double nextX, nextY;
  ASSERT_TRUE(shownAt(dump, "nextArrow", nextX, nextY)) << dump;
  // While the program holds the input, both the click and Right are ignored.
  ASSERT_TRUE(call(view, "_root.vAllowInput", {GFxValue(false)}));
  click(view, float(nextX + 13), float(nextY + 13));
  key(view, 39);
  EXPECT_TRUE(take().empty());
  // Once input is allowed again, the same click steps row 3.
  ASSERT_TRUE(call(view, "_root.vAllowInput", {GFxValue(true)}));
  click(view, float(nextX + 13), float(nextY + 13));
  EXPECT_EQ(take(), (std::vector<std::string>{"next_arrow_selected(3)"}));
}
