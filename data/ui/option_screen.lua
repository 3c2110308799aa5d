-- OptionScreen.swf: the subtitles switch, three volume sliders (0 to 10)
-- and the credits row. Left and right on a slider row report
-- "prev_arrow_selected" / "next_arrow_selected" with the row first; the
-- credits row is the list's row 0.
local call = ExternalInterface.call
local screen = this
local rows, group, allowed, focused = {}, nil, true, nil
local focus
UI.screen(screen, {header = "",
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
        if not allowed or i >= #rows then return end
        if code == 37 then call("prev_arrow_selected", i - 1) elseif code == 39 then call("next_arrow_selected", i - 1) end
      end}
    group.owner = screen
    focused = nil
    focus(1)
  end,
  onLeave = function() if group then group:remove(); group = nil end end})

focus = function(i)
  if i == focused then return end
  focused = i
  for j, r in ipairs(rows) do r.clip.back.color = j == i and 0x4060C0 or 0x202A48 end
  if i == #rows then call("list_focus_gained", screen.list, 0) else call("arrow_focus_gained", i - 1) end
end
local function row(i, name, label)
  local c = screen:addClip{name = name, x = 60, y = 90 + (i - 1) * 40}
  c:addRect{name = "back", width = 500, height = 34, color = 0x202A48}
  local l = UI.text(c, {name = "label", text = label, x = 10, y = 8, width = 300, height = 18})
  local v = UI.text(c, {name = "value", x = 320, y = 8, width = 170, height = 18, align = "right"})
  rows[i] = {clip = c, label = l, value = v}
  return rows[i]
end
local subtitles = row(1, "subtitles", "")
local music = row(2, "music", "$ui_options_list_1")
local sfx = row(3, "sfx", "$ui_options_list_2")
local voice = row(4, "voice", "$ui_options_list_3")
local credits = row(5, "list", "")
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
