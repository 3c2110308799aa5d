-- MapScreen.swf: the quick-travel places and the info panel.
local LIST = {member = "map_list", rows = "map", x = 60, y = 70, width = 320, rowHeight = 28,
  extras = function(screen)
    local panel = UI.panel(screen, {name = "infoPanel", x = 420, y = 90, width = 370, height = 120})
    local text = UI.text(panel, {name = "panelText", x = 12, y = 12, width = 346, height = 96, wrap = true})
    function screen:vSetPanelText(t) text.text = UI.str(t) end
  end}
