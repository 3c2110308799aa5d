-- OptionScreen.swf: the subtitles switch, three volume sliders (0 to 10)
-- and the credits row. Left and right on a slider row, or a click on one of
-- the arrows drawn beside its value, report "prev_arrow_selected" /
-- "next_arrow_selected" with the row first; the credits row is the list's
-- row 0.
local call = ExternalInterface.call
local screen = this
local rows, group, allowed, focused = {}, nil, true, nil
local focus, arrowUnder
-- The arrow the pointer went down on: a click changes the value when the
-- pointer comes up on the same arrow.
local pressedArrow
local function step(i, next)
  if allowed and i < #rows then call(next and "next_arrow_selected" or "prev_arrow_selected", i - 1) end
end
local _, help = UI.screen(screen, {header = "",
  onActive = function()
    if group then group:remove() end
    local items = {}
    for i, r in ipairs(rows) do items[i] = r.clip end
    group = focusGroup{items = items, index = 1,
      onFocus = function(_, i) focus(i) end,
      onSelect = function(_, i)
        if allowed and i == #rows then call("list_select_finished", screen.list, 0) end
      end,
      onKey = function(_, code, i)
        if code == 37 or code == 39 then step(i, code == 39) end
      end,
      onPointer = function(_, kind, x, y)
        if kind == 2 then
          pressedArrow = arrowUnder(x, y)
        elseif kind == 3 then
          local a = arrowUnder(x, y)
          if a and a == pressedArrow then step(focused, a.next) end
          pressedArrow = nil
        end
      end}
    group.owner = screen
    focused = nil
    focus(1)
  end,
  onLeave = function() if group then group:remove(); group = nil end end})

-- A triangle in steps pointing left or right, on a square that takes the
-- pointer.
local kArrow = 26
local function arrow(parent, name, x, pointsRight)
  local a = parent:addClip{name = name, x = x, y = 4, visible = false}
  a:addRect{name = "back", width = kArrow, height = kArrow, color = 0x2A3A6A}
  for i = 1, 5 do
    local h = 4 * i
    a:addRect{name = "step" .. i, x = pointsRight and 23 - 3 * i or 3 + 3 * i, y = (kArrow - h) / 2, width = 3,
      height = h, color = 0xFFFFFF}
  end
  return a
end

local function row(i, name, label)
  local c = screen:addClip{name = name, x = 60, y = 90 + (i - 1) * 40}
  c:addRect{name = "back", width = 530, height = 34, color = 0x202A48}
  local l = UI.text(c, {name = "label", text = label, x = 10, y = 8, width = 300, height = 18})
  local v = UI.text(c, {name = "value", x = 412, y = 8, width = 100, height = 18, align = "center"})
  local prev = arrow(c, "prevArrow", 398, false)
  local nxt = arrow(c, "nextArrow", 500, true)
  nxt.next = true
  rows[i] = {clip = c, label = l, value = v, arrows = {prev, nxt}}
  return rows[i]
end
local subtitles = row(1, "subtitles", "")
local music = row(2, "music", "$ui_options_list_1")
local sfx = row(3, "sfx", "$ui_options_list_2")
local voice = row(4, "voice", "$ui_options_list_3")
local credits = row(5, "list", "")
for _, a in ipairs(credits.arrows) do a:remove() end
credits.arrows = {}

-- The left/right hint, after the help line's entries while a row with a
-- value has the focus; reported as the entries are, for its button icon.
local hint = help:addText{name = "changeHint", text = "$ui_helptext_7", font = "$GameFont3", size = 12, y = 0,
  autoSize = "left", visible = false}
local hintPlaced = false
local helpValidate = help.validateNow
function help:validateNow()
  helpValidate(self)
  local x = 0
  for _, e in ipairs(help:entries()) do x = math.max(x, e.x + math.max(e.textWidth or 0, 40) + 24) end
  hint.x, hintPlaced = x, true
  hint.visible = focused ~= nil and focused < #rows
  call("help_text_entry_added", hint)
end

arrowUnder = function(x, y)
  local r = focused and rows[focused]
  if not r then return nil end
  for _, a in ipairs(r.arrows) do
    if a.visible and a:hitTest(x, y) then return a end
  end
end

focus = function(i)
  if i == focused then return end
  focused = i
  for j, r in ipairs(rows) do
    r.clip.back.color = j == i and 0x4060C0 or 0x202A48
    for _, a in ipairs(r.arrows) do a.visible = j == i end
  end
  hint.visible = hintPlaced and i < #rows
  if i == #rows then call("list_focus_gained", screen.list, 0) else call("arrow_focus_gained", i - 1) end
end
local function slider(r, n)
  n = math.max(0, math.min(10, math.tointeger(tonumber(n) or 0) or 0))
  r.value.text = string.rep("|", n) .. string.rep(".", 10 - n)
end
slider(music, 10); slider(sfx, 10); slider(voice, 10)

function screen.list:vAdd(text, enabled) credits.label.text = UI.str(text) end
function screen:vSetSubtitleLabel(t) subtitles.label.text = UI.str(t) end
function screen:vSetShowSubtitles(t) subtitles.value.text = UI.str(t) end
function screen:vSetMusicVolume(n) slider(music, n) end
function screen:vSetSfxVolume(n) slider(sfx, n) end
function screen:vSetVoiceOverVolume(n) slider(voice, n) end
function screen:vAllowInput(on) allowed = on and true or false end
function screen:vInitialize() end
UI.screenLoaded(screen)
