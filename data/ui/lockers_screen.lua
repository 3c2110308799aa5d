-- LockersScreen.swf: the locker skins with price and state, the focused one
-- shown large (the equipped one while no row has the focus); a locked skin
-- takes the focus but is never chosen.
--
-- The program names each skin "skin_<number>": the row shows the disc's text
-- for that name ("$skin_<number>") beside a swatch of the skin's colour. The
-- list shows kShown rows at a time and scrolls to keep the focused one in
-- view; the arrows above and below it (or Left and Right) turn a page.
local call = ExternalInterface.call
local screen = this
local list, group
local kShown, kRowHeight, kListY = 10, 28, 100
-- Each skin's colour, by skin number (the disc's text names each one).
local kColours = {
  0x8890A0, 0x70B0F0, 0xD03040, 0xF0E050, 0x80E0B0, 0xF08830, 0xB090E0, 0xF090B0, 0x209090, 0x307040,
  0x203060, 0x803070, 0xF0C020, 0xF07060, 0x40D0D0, 0x704020, 0xD8C090, 0x607080, 0xA01030, 0x20A060,
  0x2050C0, 0xE0A020, 0xC8A0E0, 0xF8C0A0, 0x808030, 0xC01020, 0x50A080, 0x3060E0, 0xF070C0, 0xA0E040,
  0xB06030, 0xC0E8F8, 0x383840, 0xD0A830, 0xC0C4CC, 0x8040C0, 0xF0A000, 0x90E0C8, 0x901838, 0x4068A0,
  0xF0B070, 0xD030A0,
}
local function colourOf(name)
  local n = math.tointeger(tonumber(UI.str(name):match("^skin_(%d+)$")) or -1) or -1
  return kColours[n + 1] or 0x404040
end

local skins, first, equippedName = {}, 0, ""
local focusedSkin   -- the skin of the focused row; nil while the list has no focus
local showPreview
UI.screen(screen, {header = "",
  onActive = function()
    group = list:activate(tonumber(screen.m_nDefaultSelection) or 0)
    group.onPointer = function(_, kind, x, y) screen:pointer(kind, x, y) end
  end,
  onLeave = function()
    list:deactivate()
    group = nil
    focusedSkin = nil
    showPreview()
  end})
local tokens = UI.text(screen, {name = "tokens", font = "$GameFont2", x = 600, y = 70, width = 190, height = 20,
  align = "right"})
local preview = UI.panel(screen, {name = "preview", x = 470, y = 100, width = 320, height = 240})
local wallpaper = preview:addRect{name = "wallpaper", x = 12, y = 12, width = 296, height = 186, color = 0x404040}
local skinName = UI.text(preview, {name = "skinName", font = "$GameFont2", x = 12, y = 206, width = 180, height = 20})
local skinState = UI.text(preview, {name = "skinState", x = 192, y = 208, width = 104, height = 18, align = "right"})
list = UI.list(screen, {name = "list", x = 60, y = kListY, width = 360, rowHeight = kRowHeight,
  onFocus = function(r)
    focusedSkin = r.data
    showPreview()
    screen:reveal(r.index)
    call("list_focus_gained", list, r.index)
  end,
  onSelect = function(r) call("list_select_finished", list, r.index) end,
  onKey = function(code) if code == 37 or code == 39 then screen:page(code == 37 and -1 or 1) end end})

-- The page arrows, right of the list at its top and its foot.
local function arrow(name, y, up)
  local a = screen:addClip{name = name, x = 428, y = y}
  a:addRect{name = "back", width = 32, height = 32, color = 0x202A48, alpha = 0.9}
  -- A triangle in steps, its point up or down.
  for i = 1, 5 do
    local w = 4 * i
    a:addRect{name = "step" .. i, x = 16 - w / 2, y = up and 6 + 4 * i or 26 - 4 * i, width = w, height = 4,
      color = 0xFFFFFF}
  end
  return a
end
local upArrow = arrow("arrowUp", kListY, true)
local downArrow = arrow("arrowDown", kListY + kShown * kRowHeight - 36, false)

-- Puts the rows from `first` in the window, the rest out of sight (a hidden
-- row takes no pointer).
local function layout()
  local rows = list:rows()
  first = math.max(0, math.min(first, #rows - kShown))
  for k, r in ipairs(rows) do
    local at = k - 1 - first
    r.clip.y = at * kRowHeight
    r.clip.visible = at >= 0 and at < kShown
  end
  upArrow.visible = first > 0
  downArrow.visible = first + kShown < #rows
end
function screen:reveal(index)
  if index < first then first = index
  elseif index >= first + kShown then first = index - kShown + 1 end
  layout()
end
-- A page up (-1) or down (1): the window moves and the focus goes with it.
function screen:page(direction)
  local before = first
  first = first + direction * kShown
  layout()
  if first == before then return end
  call("arrow_selected")
  if group then group:focus(direction < 0 and first + kShown or first + 1) end
end
local over
function screen:pointer(kind, x, y)
  local on = (upArrow.visible and upArrow:hitTest(x, y) and upArrow) or
             (downArrow.visible and downArrow:hitTest(x, y) and downArrow) or nil
  if kind == 1 and on ~= over then
    over = on
    if on then call("arrow_focus_gain") end
  elseif kind == 3 and on then
    screen:page(on == upArrow and -1 or 1)
  end
end

-- A count with its noun: one token, but any other number of tokens.
local function counted(n, one, many) return tostring(n) .. " " .. (n == 1 and one or many) end
local function sideText(s)
  if not s.unlocked then return "locked" end
  if s.name == equippedName then return "equipped" end
  if s.bought then return "owned" end
  return counted(s.price, "token", "tokens")
end
local function stateColour(s) return s.unlocked and 0xFFD860 or 0x808080 end
local function refresh(s)
  s.side.text = sideText(s)
  s.side.color = stateColour(s)
end
-- The large picture: the focused skin with its state, else the equipped one.
showPreview = function()
  local s = focusedSkin
  local name = s and s.name or equippedName
  wallpaper.color = colourOf(name)
  skinName.text = name ~= "" and "$" .. name or ""
  skinState.text = s and sideText(s) or (name ~= "" and "equipped" or "")
  skinState.color = s and stateColour(s) or 0xFFD860
end
function screen:vReset()
  list:clear()
  skins, first, focusedSkin = {}, 0, nil
  showPreview()
end
function screen:vAddSkin(name, price, unlocked, bought)
  local s = {name = UI.str(name), price = math.tointeger(tonumber(price) or 0) or 0, unlocked = unlocked and true,
    bought = bought and true}
  skins[#skins + 1] = s
  -- The name's tag alone in the row's label: the translator replaces only a
  -- text that is one whole tag.
  s.row = list:add{text = "$" .. s.name, enabled = s.unlocked or false, data = s}
  s.row.clip.label.x, s.row.clip.label.width = 34, 190
  s.row.clip:addRect{name = "swatch", x = 6, y = 4, width = 20, height = kRowHeight - 12, color = colourOf(s.name)}
  s.side = UI.text(s.row.clip, {name = "price", x = 220, y = (kRowHeight - 20) / 2, width = 132, height = 18,
    align = "right"})
  refresh(s)
  layout()
end
function screen:vEquipLocker(name, atOnce)
  equippedName = UI.str(name)
  for _, s in ipairs(skins) do refresh(s) end
  showPreview()
  local back = preview.back
  back.alpha = atOnce and 0.85 or 0.4
  if not atOnce then back:tween{alpha = 0.85, seconds = UI.kFade} end
end
function screen:vPurchaseSkin(i)
  local s = skins[(math.tointeger(tonumber(i) or -1) or -1) + 1]
  if s then
    s.bought = true
    refresh(s)
    if s == focusedSkin then showPreview() end
  end
end
function screen:vSetNumberOfTokens(n)
  tokens.text = counted(math.tointeger(tonumber(n) or 0) or 0, "shine token", "shine tokens")
end
function screen:vLockInput(on) list:enable(not on) end
function screen:vInitialize() end
UI.screenLoaded(screen)
