-- FrontEndContainer.swf: the screen stack, the dependencies (button icons,
-- background, character overlay) and the movie dialog.
local call = ExternalInterface.call
local root = this
root.m_bWiiWideScreen = false
local background = root:addClip{name = "Background"}
local stack = root:addClip{name = "screens"}
local screens = {}

function root:vLoadDependencyIntoObject(movie, objectName, index)
  UI.loadInto(root, movie, objectName, function(clip) call("dependency_loaded", index, clip) end)
end
function root:vLoadDependencyIntoLevel(movie, level, index)
  loadMovie(movie, level, function(clip)
    if clip then call("dependency_loaded", index, clip) else call("load_error") end
  end)
end
function root:vUnloadDependencies()
  for _, name in ipairs({"ButtonIcons", "Background", "InGameBackground"}) do
    if root[name] then root[name]:remove() end
  end
end
-- A pushed screen hides the one below it; popping shows it again.
function root:vPushScreen(movie)
  if type(movie) ~= "string" then return end
  if screens[#screens] then screens[#screens].visible = false end
  local holder = stack:addClip{name = "screen" .. (#screens + 1)}
  screens[#screens + 1] = holder
  loadMovie(movie, holder, function(clip)
    if not clip then call("load_error") end
  end)
end
function root:vPopScreen()
  local top = table.remove(screens)
  if top then top:remove() end
  if screens[#screens] then screens[#screens].visible = true end
end

-- The movie dialog: five texts and a number; Return answers it.
local dialog = UI.panel(root, {name = "movieDialog", x = 177, y = 134, width = 500, height = 180, visible = false})
local dialogTexts = {}
for i = 1, 5 do
  dialogTexts[i] = UI.text(dialog, {name = "text" .. i, x = 20, y = 10 + (i - 1) * 30, width = 460, height = 20,
    align = "center"})
end
local dialogGroup
function root:vOpenDialog(a, b, c, d, e, n)
  for i, t in ipairs({a, b, c, d, e}) do dialogTexts[i].text = UI.str(t) end
  dialog.visible = true
  if dialogGroup then dialogGroup:remove() end
  dialogGroup = focusGroup{items = {dialog}, onSelect = function() call("dialog_result", n) end}
end
function root:vCloseDialog()
  dialog.visible = false
  if dialogGroup then dialogGroup:remove(); dialogGroup = nil end
  UI.later("dialog_closed")
end
