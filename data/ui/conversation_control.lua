-- ConversationControl.swf: portraits, the spoken line or the options, and the
-- help line. Every display ends its intro with
-- "conversation_text_intro_over"; options are chosen with keys or the pointer.
local call = ExternalInterface.call
local clip = this
clip.m_nDefaultSelection = 0
clip.visible = false

local panel = UI.panel(clip, {name = "panel", x = 40, y = 300, width = 774, height = 136})
local portraits = {panel:addClip{name = "portrait0", x = 8, y = 8}, panel:addClip{name = "portrait1", x = 694, y = 8}}
for _, p in ipairs(portraits) do p:addRect{name = "frame", width = 72, height = 72, color = 0x303A60} end
local bubble = panel:addRect{name = "thoughtBubble", x = 84, y = 4, width = 12, height = 12, color = 0xFFFFFF,
  visible = false}
local title = UI.text(panel, {name = "title", font = "$GameFont2", x = 100, y = 8, width = 574, height = 20})
local body = UI.text(panel, {name = "body", x = 100, y = 30, width = 574, height = 80, wrap = true})
local help = UI.helpLine(panel, {name = "helpText", x = 100, y = 116})
local list
list = UI.list(panel, {name = "options", x = 100, y = 30, width = 574, rowHeight = 22,
  onFocus = function(r) call("list_focus_gained", list, r.index) end,
  onSelect = function(r)
    list:deactivate()
    call("list_select_finished", list, r.index)
  end})
local options, display = {}, 0

local function show(kind, playerSide)
  display = display + 1
  local mine = display
  list:clear()
  body.visible = kind == "body"
  title.visible = kind == "options"
  body.align = playerSide and "right" or "left"
  if kind == "options" then
    for i, text in ipairs(options) do list:add{text = text, index = i - 1} end
  end
  panel.alpha = 0.6
  panel:tween{alpha = 1, seconds = 0.2, onEnd = function()
    if mine ~= display then return end
    if kind == "options" then list:activate(tonumber(clip.m_nDefaultSelection) or 0) end
    call("conversation_text_intro_over")
  end}
end

function clip:vInitialize()
  list:clear()
  options = {}
  title.text, body.text = "", ""
end
function clip:vPlayIntro()
  clip.visible, clip.alpha = true, 0
  clip:tween{alpha = 1, seconds = UI.kFade}
end
function clip:vPlayOutro()
  list:deactivate()
  clip:tween{alpha = 0, seconds = UI.kFade, onEnd = function(c)
    c.visible = false
    call("conversation_control_outro_over")
  end}
end
function clip:vSetThoughtBubbleEnabled(on) bubble.visible = on and true or false end
function clip:bSetPortraitFrame(side, name)
  local p = portraits[(math.tointeger(tonumber(side) or 0) or 0) + 1]
  if not p then return false end
  if name == nil or name == "" then
    UI.showHeadshot(p, nil)
    return true
  end
  return UI.showHeadshot(p, name, 72)
end
function clip:vSetTitleText(text)
  title.text = UI.str(text)
  options = {}
end
function clip:vAddOptionText(text) options[#options + 1] = UI.str(text) end
function clip:vSetBodyText(text)
  body.text = UI.str(text)
  options = {}
end
function clip:vSetTextDisplayState_NPC() show("body", false) end
function clip:vSetTextDisplayState_Player() show("body", true) end
function clip:vSetTextDisplayState_NPC_Options() show("options", false) end
function clip:vSetTextDisplayState_Player_Options() show("options", true) end
function clip:vSetHelpText(text)
  text = UI.str(text)
  if text == help.text then return end
  help.text = text
  if text ~= "" then UI.later("conversation_help_text_entry_added", help) end
end
