-- SaveGameScreen.swf: the three save slots and the info panel. The panel
-- names what it lists: the episode's and the act's numbered words beside
-- their titles, and the tokens after their label. A new slot's two titles
-- are the same line, shown once.
local LIST = {member = "list", rows = "vAdd", x = 60, y = 90, width = 360, extras = function(screen)
  local panel = UI.panel(screen, {name = "infoPanel", x = 450, y = 90, width = 340, height = 200})
  local function field(name, x, y, width, f)
    f = f or {}
    return UI.text(panel, {name = name, x = x, y = y, width = width, height = 22, font = f.font, align = f.align,
      color = f.color})
  end
  local kLabel = {font = "$GameFont2", color = 0xC8D8FF}
  local episodeLine = field("episodeLine", 12, 12, 110, kLabel)
  local episodeName = field("episodeName", 122, 12, 206)
  local actLine = field("actLine", 12, 48, 110, kLabel)
  local actName = field("actName", 122, 48, 206)
  local tokensLabel = field("tokensLabel", 12, 84, 200, kLabel)
  local tokens = field("tokens", 212, 84, 116, {align = "right"})
  function screen:vSetInfoPanelAttributes(episode, count, episodeTitle, actTitle, episodeWord, actWord)
    episode, count = math.tointeger(tonumber(episode) or 0) or 0, math.tointeger(tonumber(count) or 0) or 0
    episodeTitle, actTitle = UI.str(episodeTitle), UI.str(actTitle)
    episodeLine.text = UI.str(episodeWord)
    actLine.text = UI.str(actWord)
    episodeName.text = episodeTitle
    actName.text = actTitle ~= episodeTitle and actTitle or ""
    tokensLabel.text = episode > 0 and "$Profile_Screen_05" or ""
    tokens.text = episode > 0 and tostring(count) or ""
  end
end}
