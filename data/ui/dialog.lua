-- Dialog.swf: the modal question box. The program resets it, sets the texts
-- and adds the options to "list", then vInitialize shows it; the chosen
-- option is reported with "list_select_finished" and vOutroStart closes it
-- ("outro_finished"). Escape does nothing: a box is answered by an option.
local call = ExternalInterface.call
local root = this
root._DEBUG = false

local shade = root:addRect{name = "shade", width = UI.kWidth, height = UI.kHeight, color = 0x000000, alpha = 0.5,
  visible = false}
local box = UI.panel(root, {name = "box", x = 177, y = 104, width = 500, height = 240, color = 0x18203C,
  alpha = 1, visible = false})   -- opaque: the screen behind does not show through the question
local title = UI.text(box, {name = "title", font = "$GameFont2", size = 20, x = 20, y = 14, width = 460, height = 24,
  align = "center"})
local body = UI.text(box, {name = "body", x = 20, y = 48, width = 460, height = 80, wrap = true, align = "center"})
local list
list = UI.list(box, {name = "list", x = 100, y = 136, width = 300, rowHeight = 28,
  onFocus = function() call("list_focus_gained") end,
  onSelect = function(r)
    list:deactivate()
    call("list_select_finished", list, r.index)
  end})
root.list = list   -- the program finds the options as the root's "list"
local help = UI.helpLine(box, {name = "helpText", text = "$ui_helptext_1", x = 20, y = 214})
local showBackground = false

function list:vAdd(text, enabled) list:add{text = text, enabled = enabled ~= false} end

function root:vReset()
  list:clear()
  title.text, body.text = "", ""
  box.visible, shade.visible = false, false
end
function root:vShowBackground(on) showBackground = on and true or false end
function root:vSetText(t, b)
  title.text = UI.str(t)
  body.text = UI.str(b)
end
function root:vInitialize()
  shade.visible = showBackground
  box.visible, box.alpha = true, 0
  box:tween{alpha = 1, seconds = UI.kFade}
  list:activate(tonumber(root.m_nDefaultSelection) or 0)
end
function root:vOutroStart()
  list:deactivate()
  box:tween{alpha = 0, seconds = UI.kFade, onEnd = function()
    box.visible, shade.visible = false, false
    call("outro_finished")
  end}
end
function root:vLoadDependencyIntoObject(movie, objectName, index)
  UI.loadInto(root, movie, objectName, function(lib)
    call("dependency_loaded", lib)
    call("help_text_entry_added", help)
  end)
end

call("dialog_loaded", root)
