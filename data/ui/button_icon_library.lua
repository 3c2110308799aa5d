-- WiiButtonIconLibrary.swf: the button icons other movies put into their
-- help texts, as {subString=, image=} substitutions.
local icons = {}
for i, pair in ipairs(UI.kButtonIcons) do
  icons[i] = {subString = pair[1], image = pair[2], width = 16, height = 16}
end
this.m_abmpButtonIcons = icons
