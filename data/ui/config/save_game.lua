-- SaveGameScreen.swf: the three save slots and the info panel.
local LIST = {member = "list", rows = "vAdd", x = 60, y = 90, width = 360, extras = function(screen)
  local panel = UI.panel(screen, {name = "infoPanel", x = 450, y = 90, width = 340, height = 200})
  local fields = {}
  for i, name in ipairs({"episode", "tokens", "episodeName", "actName", "episodeLine", "actLine"}) do
    fields[i] = UI.text(panel, {name = name, x = 12, y = 8 + (i - 1) * 30, width = 316, height = 20})
  end
  function screen:vSetInfoPanelAttributes(episode, tokens, a, b, c, d)
    episode, tokens = math.tointeger(tonumber(episode) or 0) or 0, math.tointeger(tonumber(tokens) or 0) or 0
    local values = {episode > 0 and tostring(episode) or "", episode > 0 and tostring(tokens) or "", a, b, c, d}
    for i, v in ipairs(values) do fields[i].text = UI.str(v) end
  end
end}
