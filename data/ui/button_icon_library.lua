-- WiiButtonIconLibrary.swf: the button icons other movies put into their
-- help texts. "m_abmpButtonIcons" is a clip of the icon images, each named
-- by the marker it stands for in a text ("<WII_A>", ...).
local icons = this:addClip{name = "m_abmpButtonIcons", visible = false}
for _, pair in ipairs(UI.kButtonIcons) do
  icons:addImage{name = pair[1], src = pair[2], width = 16, height = 16}
end
