-- FlurbScreen.swf: the pause screen, nine cast members with their status;
-- choosing one shows its page.
local call = ExternalInterface.call
local screen = this
local list
-- The screen's header is the program's mood header ("$Flurb_01", set in
-- vSetMoodHeaderText); the status header names the page.
UI.screen(screen, {header = "$Flurb_01",
  onActive = function() list:activate(tonumber(screen.m_nDefaultSelection) or 0) end,
  onLeave = function() list:deactivate() end})
local statusHeader = UI.text(screen, {name = "statusHeader", font = "$GameFont2", x = 420, y = 70, width = 200,
  height = 20})
-- The player's shine tokens, named as the save slots' panel names them.
UI.text(screen, {name = "coinsLabel", text = "$Profile_Screen_05", x = 600, y = 70, width = 140, height = 20,
  align = "right", color = 0xC8D8FF})
local coins = UI.text(screen, {name = "coins", x = 744, y = 70, width = 56, height = 20, align = "right"})
local page = UI.panel(screen, {name = "status", x = 420, y = 100, width = 380, height = 290})
-- The portrait: the member's headshot in its frame, by entry id (the
-- entries' order: Brack, Zelka, Tebbel, Pim, Nelka, Dovan, Velsa, Klem,
-- Mardrake).
local portrait = page:addClip{name = "portrait", x = 12, y = 12}
portrait:addRect{name = "frame", width = 72, height = 72, color = 0x303A60}
local kPortraits = {"brack", "zelka", "tebbel", "pim", "nelka", "dovan", "velsa", "klem", "mardrake"}
local fields = {}
-- A status wraps to as many as four lines; the mood and the icon's word
-- follow under it, clear of its last.
local kFieldTop = {title = 12, body = 52, mood = 124, emoticon = 164}
for _, name in ipairs({"title", "body", "mood", "emoticon"}) do
  fields[name] = UI.text(page, {name = name, x = 96, y = kFieldTop[name], width = 272,
    height = name == "body" and 68 or 36, wrap = true})
end
list = UI.list(screen, {name = "list", x = 60, y = 100, width = 320, rowHeight = 30,
  onFocus = function(r) call("list_focus_gained", list, r.index) end,
  onSelect = function(r) call("list_select_finished", list, r.index) end})

function screen:vReset() list:clear() end
function screen:vAddButton(text, enabled, id, quest, new)
  local label = "$Flurb_" .. string.format("%02d", (math.tointeger(tonumber(id) or 0) or 0) + 3)
  local r = list:add{text = label, enabled = enabled ~= false,
    index = math.tointeger(tonumber(id) or #list:rows()) or 0}
  -- The quest's state and the news mark in fields of their own, each
  -- translated whole.
  UI.text(r.clip, {name = "quest", text = "$" .. UI.str(quest), x = 180, y = 5, width = 132, height = 18,
    align = "right"})
  if new then UI.text(r.clip, {name = "news", text = "*", x = 170, y = 5, width = 10, height = 18}) end
end
function screen:vSetNelkaStatus_CoinCount(n) coins.text = tostring(math.tointeger(tonumber(n) or 0) or 0) end
function screen:vSetMoodHeaderText(t) screen:vSetHeaderText(t) end
function screen:vSetStatusHeaderText(t) statusHeader.text = UI.str(t) end
function screen:vSetCharacterStatus_Portrait(id)
  local name = kPortraits[(math.tointeger(tonumber(id) or -1) or -1) + 1]
  UI.showHeadshot(portrait, name and ("headshot_" .. name .. "_idle_neutral") or nil, 72)
end
function screen:vSetCharacterStatus_TitleText(t) fields.title.text = UI.str(t) end
function screen:vSetCharacterStatus_BodyText(t) fields.body.text = UI.str(t) end
function screen:vSetCharacterStatus_MoodText(t) fields.mood.text = UI.str(t) end
-- The icon is shown by its word.
function screen:vSetCharacterStatus_EmoticonFrame(name) fields.emoticon.text = "$" .. UI.str(name) end
function screen:vInitialize() end
UI.screenLoaded(screen)
