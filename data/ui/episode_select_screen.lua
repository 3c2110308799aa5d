-- EpisodeSelectScreen.swf: the four episodes (left and right arrows) and the
-- acts of the one in focus. A locked act takes the focus but is never chosen.
local call = ExternalInterface.call
local screen = this
local episodes, current = {}, 0
local acts
local header = UI.screen(screen, {header = "",
  onActive = function() acts:activate(tonumber(screen.m_nDefaultSelection) or 0) end,
  onLeave = function() acts:deactivate() end})
local episodeList = screen:addClip{name = "episode_list", x = 60, y = 80}
local arrows = {left = episodeList:addRect{name = "arrowLeft", x = 0, y = 4, width = 20, height = 20,
  color = 0xC0C0FF}, right = episodeList:addRect{name = "arrowRight", x = 380, y = 4, width = 20, height = 20,
  color = 0xC0C0FF}}
local episodeName = UI.text(episodeList, {name = "episodeName", font = "$GameFont2", x = 30, y = 6, width = 340,
  height = 20, align = "center"})
local actLabel = UI.text(screen, {name = "actLabel", font = "$GameFont2", x = 460, y = 84, width = 330, height = 20})
-- The focused act's side quests: how many it has and how many are done, each
-- figure after the words that say what it counts.
UI.text(screen, {name = "sideQuestsLabel", text = "$Act_SideQuests_01", x = 460, y = 114, width = 270, height = 20,
  color = 0xC8D8FF})
local sideQuests = UI.text(screen, {name = "sideQuests", x = 734, y = 114, width = 56, height = 20, align = "right"})
UI.text(screen, {name = "sideQuestsDoneLabel", text = "$Act_SideQuests_02", x = 460, y = 140, width = 270,
  height = 20, color = 0xC8D8FF})
local sideQuestsDone = UI.text(screen, {name = "sideQuestsDone", x = 734, y = 140, width = 56, height = 20,
  align = "right"})

local function showEpisode(i)
  local e = episodes[i + 1]
  if not e then return end
  current = i
  episodeName.text = e.name
  acts:clear()
  call("episode_list_focus_gained", episodeList, e.label, i)
  acts:activate(0)
end
acts = UI.list(screen, {name = "act_list", x = 60, y = 120, width = 360,
  onFocus = function(r) call("act_list_focus_gained", acts, r.index) end,
  onLost = function(r) call("act_list_focus_lost", acts, r.index) end,
  onSelect = function(r) call("act_list_select_finished", acts, r.index) end,
  onKey = function(code)
    if code ~= 37 and code ~= 39 then return end
    local step = code == 37 and -1 or 1
    local i = current + step
    while episodes[i + 1] and not episodes[i + 1].enabled do i = i + step end
    if not episodes[i + 1] then return end
    call("arrow_focus_gain")
    call("arrow_selected")
    showEpisode(i)
  end})

function screen:vAddEpisode(name, label, enabled)
  episodes[#episodes + 1] = {name = UI.str(name), label = UI.str(label), enabled = enabled and true or false}
end
function screen:vAddAct(number, isPlay, unlocked)
  acts:add{text = (isPlay and "Play " or "Act ") .. tostring(number), enabled = unlocked and true or false}
end
function screen:vSetActLabel(t) actLabel.text = UI.str(t) end
function screen:vSetSideQuestData(total, done)
  sideQuests.text = tostring(math.tointeger(tonumber(total) or 0) or 0)
  sideQuestsDone.text = tostring(math.tointeger(tonumber(done) or 0) or 0)
end
function screen:vInitialize()
  if episodes[1] then showEpisode(0) end
end
UI.screenLoaded(screen)
