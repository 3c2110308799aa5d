-- The list-screen template: a header, a list of rows and the help line. The
-- line in front of this one sets LIST:
--   member   the list's name on the screen clip ("list", "r_list", ...)
--   rows     "vAdd" (the list's vAdd(text, enabled)), "map" (the screen's
--            vAddMapLocation(visible, label, state)) or "debug" (the list's
--            vAddListItem(text, enabled) and selectedIndex)
--   extras   a function(screen, list) adding the screen's own methods
--   backdropImage  an image in place of the plain backdrop, and its labels
--            (UI.screen's)
-- Callbacks: "list_focus_gained", "list_focus_lost" and
-- "list_select_finished" with the list first and the row second, or for
-- "debug" "list_item_rolled_over", "list_item_rolled_out",
-- "list_item_changed" and "list_item_selected" with the row first.
local call = ExternalInterface.call
local screen = this
local cfg = LIST
local debugRows = cfg.rows == "debug"
local active = false
local list
local shownRows = 0   -- rows of the list that show, as they are added
UI.screen(screen, {header = cfg.header or "", backdropImage = cfg.backdropImage,
  onActive = function()
    active = true
    local first = tonumber(screen.m_nDefaultSelection) or 0
    if debugRows then first = tonumber(list.selectedIndex) or 0 end
    list:activate(first)
  end,
  onLeave = function() active = false; list:deactivate() end})

local function report(name, r)
  if debugRows then call(name, r.index) else call(name, list, r.index) end
end
list = UI.list(screen, {name = cfg.member, x = cfg.x or 60, y = cfg.y or 80, width = cfg.width or 420,
  rowHeight = cfg.rowHeight or 30,
  onFocus = function(r)
    report(debugRows and "list_item_rolled_over" or "list_focus_gained", r)
    if debugRows then call("list_item_changed", r.index) end
  end,
  onLost = function(r) report(debugRows and "list_item_rolled_out" or "list_focus_lost", r) end,
  onSelect = function(r) report(debugRows and "list_item_selected" or "list_select_finished", r) end})

if cfg.rows == "vAdd" then
  function list:vAdd(text, enabled) list:add{text = text, enabled = enabled ~= false} end
elseif cfg.rows == "map" then
  -- A hidden place keeps its entry, and so its index, but takes no line:
  -- the places shown close up under one another.
  function screen:vAddMapLocation(visible, label, state)
    local text = label == "back" and "$Map_Back" or ("$" .. tostring(label))
    local r = list:add{text = text, visible = visible and true or false, data = {label = label, state = state}}
    r.clip.y = shownRows * (cfg.rowHeight or 30)
    if r.visible then shownRows = shownRows + 1 end
  end
elseif debugRows then
  list.focused = false
  list.selectedIndex = 0
  function list:vAddListItem(text, enabled) list:add{text = text, enabled = enabled ~= false} end
end

function screen:vReset()
  list:clear()
  shownRows = 0
end
function screen:vInitialize()
  if active then list:activate(tonumber(screen.m_nDefaultSelection) or 0) end
end
if cfg.extras then cfg.extras(screen, list) end
UI.screenLoaded(screen)
