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
-- A status wraps to as many as four lines; the mood follows under it, clear
-- of its last, beside the emoticon that pictures it.
local kFieldTop = {title = 12, body = 52, mood = 130}
for _, name in ipairs({"title", "body", "mood"}) do
  fields[name] = UI.text(page, {name = name, x = name == "mood" and 140 or 96, y = kFieldTop[name],
    width = name == "mood" and 228 or 272, height = name == "body" and 68 or 36, wrap = true})
end
local emoticon = page:addClip{name = "emoticon", x = 96, y = 122}

-- The emoticons, by the frame label the program names them with: a round
-- face of the colour, eyes and mouth given (and a mark of its own for a few).
-- Each is drawn from rectangles on a 32-pixel square.
local kYellow = 0xF8D040
local kEmoticons = {
  emoticon_away = {face = 0xA8A8A8, eyes = "closed", mouth = "flat"},
  emoticon_wazz = {face = kYellow, eyes = "lids", mouth = "side"},
  emoticon_mad = {face = 0xE05040, eyes = "angry", mouth = "frown"},
  emoticon_barf = {face = 0xA8D068, eyes = "closed", mouth = "wavy"},
  emoticon_annoyed = {face = 0xF0A040, eyes = "angry", mouth = "flat"},
  emoticon_bruised = {face = kYellow, eyes = "dots", mouth = "frown", mark = "bruise"},
  emoticon_optimistic = {face = kYellow, eyes = "dots", mouth = "smile"},
  emoticon_relieved = {face = kYellow, eyes = "closed", mouth = "smile"},
  emoticon_chill = {face = 0x90D0F0, eyes = "lids", mouth = "smile"},
  emoticon_thinky = {face = kYellow, eyes = "dots", mouth = "side", mark = "hand"},
  emoticon_amuzed = {face = kYellow, eyes = "closed", mouth = "grin"},
  emoticon_happy = {face = kYellow, eyes = "dots", mouth = "grin"},
  emoticon_rockin = {face = kYellow, eyes = "shades", mouth = "grin"},
  emoticon_cool = {face = kYellow, eyes = "shades", mouth = "smile"},
  emoticon_talented = {face = kYellow, eyes = "dots", mouth = "smile", mark = "sparkle"},
  emoticon_fierce = {face = 0xF07830, eyes = "angry", mouth = "grin"},
  emoticon_starvane = {face = kYellow, eyes = "stars", mouth = "open"},
  emoticon_fabulous = {face = 0xF8A0C8, eyes = "closed", mouth = "smile", mark = "sparkle"},
  emoticon_triumphant = {face = 0xF0C020, eyes = "closed", mouth = "grin", mark = "crown"},
  emoticon_fantastic = {face = kYellow, eyes = "stars", mouth = "grin"},
  emoticon_electric = {face = kYellow, eyes = "wide", mouth = "grin", mark = "bolt"},
  emoticon_sleepy = {face = 0xE8DCA0, eyes = "closed", mouth = "open", mark = "zed"},
  emoticon_scared = {face = 0xC0D4F0, eyes = "wide", mouth = "open"},
}
local kInk = 0x302010
-- Each part as rectangles {x, y, width, height[, colour]}, ink unless given.
local kEyes = {
  dots = {{9, 10, 4, 5}, {19, 10, 4, 5}},
  wide = {{8, 8, 6, 7, 0xFFFFFF}, {18, 8, 6, 7, 0xFFFFFF}, {10, 10, 3, 3}, {20, 10, 3, 3}},
  closed = {{8, 12, 6, 2}, {18, 12, 6, 2}},
  lids = {{8, 11, 6, 2}, {9, 13, 4, 2}, {18, 11, 6, 2}, {19, 13, 4, 2}},
  angry = {{8, 8, 3, 2}, {10, 9, 3, 2}, {21, 8, 3, 2}, {19, 9, 3, 2}, {9, 12, 4, 3}, {19, 12, 4, 3}},
  shades = {{6, 10, 20, 2}, {7, 11, 7, 5}, {18, 11, 7, 5}},
  stars = {{10, 9, 2, 6, 0xF06020}, {8, 11, 6, 2, 0xF06020}, {20, 9, 2, 6, 0xF06020}, {18, 11, 6, 2, 0xF06020}},
}
local kMouths = {
  smile = {{10, 21, 2, 2}, {12, 23, 8, 2}, {20, 21, 2, 2}},
  grin = {{9, 19, 14, 2}, {10, 21, 12, 3, 0x802020}, {12, 24, 8, 2}},
  frown = {{10, 24, 2, 2}, {12, 22, 8, 2}, {20, 24, 2, 2}},
  flat = {{11, 22, 10, 2}},
  side = {{15, 22, 8, 2}, {22, 21, 2, 2}},
  open = {{13, 20, 6, 6}, {14, 21, 4, 4, 0x802020}},
  wavy = {{9, 22, 4, 2}, {12, 21, 4, 2}, {15, 22, 4, 2}, {18, 21, 4, 2}, {21, 22, 3, 2}},
}
local kMarks = {
  bruise = {{21, 16, 5, 4, 0x8050A0}},
  hand = {{22, 24, 6, 5, 0xE0B030}, {22, 22, 2, 3, 0xE0B030}},
  sparkle = {{27, 1, 2, 6, 0xFFFFFF}, {25, 3, 6, 2, 0xFFFFFF}},
  crown = {{9, 3, 14, 3, 0xF0E060}, {9, 0, 2, 3, 0xF0E060}, {15, 0, 2, 3, 0xF0E060}, {21, 0, 2, 3, 0xF0E060}},
  bolt = {{26, 0, 3, 5, 0x40A0F0}, {24, 4, 3, 4, 0x40A0F0}, {26, 7, 3, 5, 0x40A0F0}},
  zed = {{25, 0, 6, 1, 0xFFFFFF}, {28, 1, 2, 1, 0xFFFFFF}, {26, 2, 2, 1, 0xFFFFFF}, {25, 3, 6, 1, 0xFFFFFF}},
}
local function addRects(clip, prefix, rects)
  for i, r in ipairs(rects) do
    clip:addRect{name = prefix .. i, x = r[1], y = r[2], width = r[3], height = r[4], color = r[5] or kInk}
  end
end
-- The picture of the frame label `label` in place of the one shown; an
-- unknown label (the program names none for an emoticon out of range) shows
-- none.
local shownFace
local function showEmoticon(label)
  if shownFace then shownFace:remove(); shownFace = nil end
  local e = kEmoticons[label]
  if not e then return end
  local face = emoticon:addClip{name = "face"}
  shownFace = face
  -- A disc in two-pixel bands: each band as wide as the circle is there.
  for band = 0, 15 do
    local dy = band * 2 + 1 - 16
    local half = math.floor(math.sqrt(256 - dy * dy) + 0.5)
    face:addRect{name = "band" .. band, x = 16 - half, y = band * 2, width = 2 * half, height = 2, color = e.face}
  end
  addRects(face, "eye", kEyes[e.eyes])
  addRects(face, "mouth", kMouths[e.mouth])
  if e.mark then addRects(face, "mark", kMarks[e.mark]) end
end
list = UI.list(screen, {name = "list", x = 60, y = 100, width = 320, rowHeight = 30,
  onFocus = function(r) call("list_focus_gained", list, r.index) end,
  onSelect = function(r) call("list_select_finished", list, r.index) end})

function screen:vReset() list:clear() end
function screen:vAddButton(text, enabled, id, quest, new)
  local label = "$Flurb_" .. string.format("%02d", (math.tointeger(tonumber(id) or 0) or 0) + 3)
  local r = list:add{text = label, enabled = enabled ~= false,
    index = math.tointeger(tonumber(id) or #list:rows()) or 0}
  -- The state of the member's favour in words, each translated whole; a
  -- member who asks none says nothing there.
  quest = UI.str(quest)
  if quest ~= "" and quest ~= "no_quest" then
    UI.text(r.clip, {name = "quest", text = "$" .. quest, x = 180, y = 5, width = 132, height = 18,
      align = "right"})
  end
  -- A status not seen yet: a badge between the name and the favour.
  if new then
    local badge = r.clip:addClip{name = "news", x = 120, y = 4}
    badge:addRect{name = "back", width = 48, height = 18, color = 0xE04080}
    UI.text(badge, {name = "label", text = "$Flurb_New", size = 12, y = 2, width = 48, height = 16,
      align = "center"})
  end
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
function screen:vSetCharacterStatus_EmoticonFrame(name) showEmoticon(UI.str(name)) end
function screen:vInitialize() end
UI.screenLoaded(screen)
