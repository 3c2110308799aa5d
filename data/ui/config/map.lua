-- MapScreen.swf: the quick-travel places and the info panel, over a plan of
-- the school and the theatre (its rooms laid out as data/images/map_school.recipe
-- draws them: 4.25 stage pixels a foot, the yard on the left).
local LIST = {member = "map_list", rows = "map", x = 60, y = 70, width = 320, rowHeight = 28,
  backdropImage = {src = "flash\\Map_School.tga",
    labels = {{"Yard", 432, 302, 127}, {"Hall", 560, 302, 67}, {"Class A", 628, 260, 84}, {"Class B", 628, 345, 84},
      -- The theatre by the name the list gives it, on two lines in its room.
      {"$blackbox_theater", 730, 288, 60, 32}}},
  extras = function(screen)
    local panel = UI.panel(screen, {name = "infoPanel", x = 420, y = 90, width = 370, height = 120})
    local text = UI.text(panel, {name = "panelText", x = 12, y = 12, width = 346, height = 96, wrap = true})
    function screen:vSetPanelText(t) text.text = UI.str(t) end
  end}
