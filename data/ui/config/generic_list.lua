-- GenericListScreen.swf: the main menu and the difficulty select, with the
-- lead character's overlay beside the list.
local LIST = {member = "r_list", rows = "vAdd", x = 60, y = 110, width = 380, extras = function(screen)
  local function overlay(on)
    local level = _level100
    if level and level.vShow then level:vShow(on) end
  end
  function screen:vShowNelkaOverlay() overlay(true) end
  function screen:vHideNelkaOverlay() overlay(false) end
end}
