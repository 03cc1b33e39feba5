-- Run by ardour-keys.sh through ardour7-lua (Ardour's headless Lua session tool):
--   ardour7-lua ardour-keys-session.lua SESSION-FOLDER NAME
-- Makes a 48 kHz session on the running JACK server, the engine Ardour's own window will use
-- (a session made on another engine makes Ardour ask about its changed device on opening it),
-- with a stereo track "Beat" and Kolvane (VST3) inserted, and saves it.
local folder, name = arg[1], arg[2]

local function fail (message)
	print ("FAILED: " .. message)
	os.exit (1)
end

AudioEngine:set_backend ("JACK", "", "")
create_session (folder, name, 48000)
if not Session then fail ("Ardour could not create the session") end

local tracks = Session:new_audio_track (2, 2, nil, 1, "Beat", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tracks:size () ~= 1 then fail ("no stereo track") end
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Kolvane", ARDOUR.PluginType.VST3, "")
if plugin:isnil () then fail ("Ardour finds no VST3 plug-in named Kolvane") end
if tracks:front ():add_processor_by_index (plugin, 0, nil, true) ~= 0 then fail ("Ardour could not insert Kolvane") end
-- Ardour 7.3 can crash when a script still holds the closed session's routes or processors.
plugin = nil
tracks = nil
collectgarbage ()

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("RESULT ok")
