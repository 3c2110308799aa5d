-- Shared components, packed in front of every movie's own source: a movie
-- is one chunk, so nothing here is loaded at run time and nothing leaks into
-- the view's globals (every movie of a view gets its own copy of UI).
local UI = {}
local call = ExternalInterface.call

UI.kWidth, UI.kHeight = 854, 448
UI.kFade = 0.25   -- seconds of an intro or an outro

-- A text the program sent: a string, a number as text, anything else (null,
-- nothing) empty.
function UI.str(v)
  if type(v) == "string" then return v end
  if type(v) == "number" then return tostring(v) end
  return ""
end

-- A clip with a filled rectangle behind it.
function UI.panel(parent, f)
  local c = parent:addClip{name = f.name, x = f.x or 0, y = f.y or 0, visible = f.visible ~= false}
  c:addRect{name = "back", width = f.width, height = f.height, color = f.color or 0x1C2440, alpha = f.alpha or 0.85}
  return c
end

function UI.text(parent, f)
  return parent:addText{name = f.name, text = UI.str(f.text), font = f.font or "$GameFont1", size = f.size or 16,
    x = f.x or 0, y = f.y or 0, width = f.width, height = f.height, align = f.align, wrap = f.wrap,
    autoSize = f.autoSize or "none", color = f.color or 0xFFFFFF}
end

-- "intro" and "outro" frame labels on a clip: played, the clip fades in or
-- out over kFade seconds; f.onIntroStart / f.onOutroStart run when the label
-- is played, f.onIntro / f.onOutro when it ends.
function UI.introOutro(clip, f)
  f = f or {}
  clip:label("intro", UI.kFade, function(c)
    c.alpha = 1
    if f.onIntro then f.onIntro(c) end
  end, function(c)
    c.visible, c.alpha = true, 0
    c:tween{alpha = 1, seconds = UI.kFade}
    if f.onIntroStart then f.onIntroStart(c) end
  end)
  clip:label("outro", UI.kFade, function(c)
    c.alpha = 0
    if f.onOutro then f.onOutro(c) end
  end, function(c)
    c:tween{alpha = 0, seconds = UI.kFade}
    if f.onOutroStart then f.onOutroStart(c) end
  end)
end

-- A front-end screen: `screen` is the clip the container loaded the movie
-- into. Builds the backdrop (a plain panel, or f.backdropImage: {src = an
-- image drawn in the backdrop's place, labels = {{text, x, y, width[, height]}, ...}
-- texts over it, centred in their width, wrapped when a height is given}), the header and the help line; the intro's end
-- reports "set_screen_state" 1 and calls f.onActive, the outro's start calls
-- f.onLeave and its end reports "set_screen_state" 2. UI.screenLoaded
-- reports the screen once the movie has built the rest.
function UI.screen(screen, f)
  f = f or {}
  screen.alpha = 0
  if f.backdropImage then
    screen:addImage{name = "backdrop", src = f.backdropImage.src, x = 24, y = 16, width = 806, height = 420}
    local labels = screen:addClip{name = "backdropLabels"}
    for i, l in ipairs(f.backdropImage.labels or {}) do
      UI.text(labels, {name = "label" .. i, text = l[1], size = 12, x = l[2], y = l[3], width = l[4], height = l[5] or 16,
        wrap = l[5] ~= nil, align = "center", color = 0xC8D8FF})
    end
  elseif f.backdrop ~= false then
    screen:addRect{name = "backdrop", x = 24, y = 16, width = 806, height = 420, color = 0x101830, alpha = 0.6}
  end
  local header = UI.header(screen, f.header or "", f.headerBar)
  local help = UI.helpContainer(screen)
  UI.introOutro(screen, {
    onIntro = function()
      call("set_screen_state", 1)
      if f.onActive then f.onActive() end
    end,
    onOutroStart = function() if f.onLeave then f.onLeave() end end,
    onOutro = function() call("set_screen_state", 2) end})
  function screen:vSetHeaderText(text) header:vSetText(text) end
  return header, help
end

function UI.screenLoaded(screen)
  call("help_text_added", screen.help_text_container)
  call("screen_loaded", screen)
end

-- The header of a screen: "header" with its "headerLabel" text.
function UI.header(screen, text, bar)
  local header = screen:addClip{name = "header", x = 40, y = 24}
  if bar ~= false then header:addRect{name = "bar", width = 774, height = 36, color = 0x2A3A6A, alpha = 0.9} end
  UI.text(header, {name = "headerLabel", text = text, font = "$GameFont2", size = 24, x = 12, y = 6, width = 750,
    height = 28})
  -- The program sets the text, then empties the label as it readies the
  -- screen; the header's intro puts the text back.
  local shown = UI.str(text)
  function header:vSetText(t)
    shown = UI.str(t)
    header.headerLabel.text = shown
  end
  UI.introOutro(header, {onIntroStart = function() header.headerLabel.text = shown end})
  return header
end

-- The help line of a screen ("help_text_container"): the program lists tags,
-- then validateNow builds one text entry per tag and reports each one, so the
-- program can give it the button icons.
function UI.helpContainer(parent, f)
  f = f or {}
  local h = parent:addClip{name = f.name or "help_text_container", x = f.x or 40, y = f.y or 410}
  local tags, entries = {}, {}
  function h:vRemoveAllHelpText() tags = {} end
  function h:vAddHelpText(tag)
    if type(tag) == "string" then tags[#tags + 1] = tag end
  end
  function h:validateNow()
    for _, e in ipairs(entries) do e:remove() end
    entries = {}
    local x = 0
    for i, tag in ipairs(tags) do
      local e = h:addText{name = "entry" .. i, text = tag, font = "$GameFont3", size = 12, x = x, y = 0,
        autoSize = "left"}
      entries[i] = e
      x = x + math.max(e.textWidth or 0, 40) + 24
      call(f.callback or "help_text_entry_added", e)
    end
  end
  function h:entries() return entries end
  UI.introOutro(h)
  return h
end

-- A single help text entry (overlays): set its tag, report it.
function UI.helpLine(parent, f)
  local e = parent:addText{name = f.name or "helpText", text = UI.str(f.text), font = "$GameFont3", size = 12,
    x = f.x or 0, y = f.y or 0, autoSize = "left"}
  return e
end

-- Loads a movie into a named object of `parent`; onLoaded(clip) once it is in.
function UI.loadInto(parent, movie, objectName, onLoaded)
  local holder = parent[objectName]
  if not holder then holder = parent:addClip{name = objectName} end
  loadMovie(movie, holder, function(clip, err)
    if clip and onLoaded then onLoaded(clip) end
    if not clip then call("load_error", tostring(movie), tostring(err)) end
  end)
  return holder
end

-- A list of rows driven by keys and the pointer.
--   f = {name=, x=, y=, width=, rowHeight=, axis=, onFocus(row), onLost(row), onSelect(row),
--        onKey(code, row)}
-- Rows: list:add{text=, enabled=, index=, visible=}; list:activate(first)
-- starts taking input and reports the first focus; list:deactivate().
-- A disabled row takes the focus but is never selected.
function UI.list(parent, f)
  local list = parent:addClip{name = f.name, x = f.x or 0, y = f.y or 0}
  local rows, group, current = {}, nil, nil
  local width, rowHeight = f.width or 300, f.rowHeight or 28
  local horizontal = f.axis == "horizontal"

  local function paint()
    for _, r in ipairs(rows) do
      r.clip.back.color = (r == current) and 0x4060C0 or 0x202A48
      r.clip.label.color = r.enabled and 0xFFFFFF or 0x808080
    end
  end
  local function visibleRows()
    local out = {}
    for _, r in ipairs(rows) do if r.visible then out[#out + 1] = r end end
    return out
  end
  local function focusRow(r)
    if r == current then return end
    local old = current
    current = r
    paint()
    if old and f.onLost then f.onLost(old) end
    if r and f.onFocus then f.onFocus(r) end
  end

  function list:add(row)
    local n = #rows
    local r = {text = UI.str(row.text), enabled = row.enabled ~= false, visible = row.visible ~= false,
      index = row.index or n, data = row.data}
    local x, y = 0, n * rowHeight
    if horizontal then x, y = n * (width + 8), 0 end
    r.clip = list:addClip{name = "row" .. n, x = x, y = y, visible = r.visible}
    r.clip:addRect{name = "back", width = width, height = rowHeight - 4, color = 0x202A48, alpha = 0.9}
    UI.text(r.clip, {name = "label", text = r.text, x = 8, y = (rowHeight - 20) / 2, width = width - 16,
      height = 18})
    rows[#rows + 1] = r
    paint()
    return r
  end
  function list:clear()
    if group then group:remove(); group = nil end
    for _, r in ipairs(rows) do r.clip:remove() end
    rows, current = {}, nil
  end
  function list:rows() return rows end
  function list:current() return current end
  function list:activate(first)
    if group then group:remove() end
    local items, shown = {}, visibleRows()
    for i, r in ipairs(shown) do items[i] = r.clip end
    local start = 1
    for i, r in ipairs(shown) do if r.index == first then start = i end end
    group = focusGroup{items = items, index = start, axis = f.axis, wrap = f.wrap,
      onFocus = function(_, i) focusRow(shown[i]) end,
      onSelect = function(_, i)
        local r = shown[i]
        focusRow(r)
        if r and r.enabled and f.onSelect then f.onSelect(r) end
      end,
      onKey = function(_, code, i) if f.onKey then f.onKey(code, shown[i]) end end}
    group.owner = list
    current = nil
    if shown[start] then focusRow(shown[start]) end
    return group
  end
  function list:deactivate()
    if group then group:remove(); group = nil end
  end
  function list:enable(on)
    if group then group.enabled = on end
  end
  return list
end

-- The button-icon library's images, by marker.
UI.kButtonIcons = {
  {"<WII_A>", "flash\\ButtonIcon_A.tga"}, {"<WII_B>", "flash\\ButtonIcon_B.tga"},
  {"<WII_PLUS>", "flash\\ButtonIcon_Plus.tga"}, {"<WII_MINUS>", "flash\\ButtonIcon_Minus.tga"},
  {"<WII_DPAD>", "flash\\ButtonIcon_DPad.tga"}, {"<WII_Z>", "flash\\ButtonIcon_A.tga"},
  {"<MENU_SELECT>", "flash\\ButtonIcon_A.tga"},
}

-- A headshot image ("headshot_<speaker>_<talk|idle>_<mood>[_<variant>]") in
-- `frame`, replacing what it showed; false when no such image exists.
function UI.showHeadshot(frame, name, size)
  if frame.portrait then frame.portrait:remove(); frame.portrait = nil end
  if type(name) ~= "string" or name == "" then return false end
  local img = frame:addImage{name = "portrait", src = "flash\\" .. name .. ".tga", width = size, height = size}
  if not img.loaded then
    img:remove()
    frame.portrait = nil
    return false
  end
  return true
end

-- Runs fn every `seconds` while `clip` exists (a removed clip reads nothing).
function UI.every(clip, seconds, fn)
  local function tick()
    if clip.name == nil then return end
    fn()
    after(seconds, tick)
  end
  after(seconds, tick)
end

-- A callback caused by one of the program's calls goes out on the next
-- Advance, never inside the program's call.
function UI.later(name, ...)
  local args = table.pack(name, ...)
  after(0, function() call(table.unpack(args, 1, args.n)) end)
end

-- Coins counted on the frame's amount (small 1, medium 3, large 5, idle 0),
-- one "coin_earned" each, spaced on the movie's clock while `clip` exists;
-- `onCoin(n)` after each.
UI.kCoinFrames = {idle = 0, update_small = 1, update_medium = 3, update_large = 5}
function UI.countCoins(clip, amount, onCoin)
  for i = 1, amount do
    after(0.2 * i, function()
      if clip.name == nil then return end
      call("coin_earned")
      if onCoin then onCoin(i) end
    end)
  end
end
