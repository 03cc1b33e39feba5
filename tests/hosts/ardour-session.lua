-- Run by ardour7-lua (Ardour's headless Lua session tool) from ardour.sh:
--   ardour7-lua ardour-session.lua create|reopen VST3|LV2 SESSION-FOLDER NAME REPORT-FOLDER
-- "create" makes a 48 kHz session on Ardour's dummy backend (its inputs play pink noise), adds a
-- stereo track, inserts Kolvane with a factory preset through Ardour's own preset list, saves that
-- as the snapshot "preset", loads the user preset of twelve patterns from the same list, sets a few
-- parameters, records three seconds of the input through the track and saves. With VST3 it also adds a mono "Kick" track and routes it to Kolvane's sidechain
-- input through Ardour's own sidechain of the insert. "reopen" loads the saved session in a new
-- process, rolls it and saves again.
-- Both write what Ardour shows of the plug-in to REPORT-FOLDER/MODE-*.txt.
local mode, kind, folder, name, reports = arg[1], arg[2], arg[3], arg[4], arg[5]
local rate = 48000
local presetLabel = "Acid Lantern"
local bankLabel = "Twelve Patterns"

local function fail (message)
	print ("FAILED: " .. message)
	os.exit (1)
end

local function write (file, lines)
	local out = io.open (reports .. "/" .. mode .. "-" .. file, "w")
	for _, line in ipairs (lines) do out:write (line .. "\n") end
	out:close ()
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Pink Noise")
if mode == "create" then
	create_session (folder, name, rate)
else
	load_session (folder, name)
end
if not Session then fail ("Ardour could not " .. mode .. " the session") end
print ("session: " .. Session:name () .. " at " .. Session:nominal_sample_rate () .. " Hz")

-- The Kolvane insert and its track. Whoever asks drops them before the session closes: Ardour 7.3
-- can crash when a script still holds the closed session's routes or processors.
local function findKolvane ()
	for route in Session:get_routes ():iter () do
		local i = 0
		while true do
			local proc = route:nth_plugin (i)
			if proc:isnil () then break end
			if proc:display_name ():find ("Kolvane") then return route, proc end
			i = i + 1
		end
	end
	return nil, nil
end

-- The plug-in's input controls as Ardour lists them: { label, index, value }. The LV2 plug-in has
-- its settings as properties, which Ardour does not keep values for, so only the VST3 list is full.
local function controls (proc)
	local plug = proc:to_insert ():plugin (0)
	local found, n = {}, 0
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (j) then
			if plug:parameter_is_input (j) then
				found[#found + 1] = { plug:parameter_label (j), n, ARDOUR.LuaAPI.get_processor_param (proc, n, true) }
			end
			n = n + 1
		end
	end
	return found
end

-- The settings changed on top of the preset, by the names the plug-in gives them. The last two leave
-- envelope 2 switched off with a lit target, as automation may: the page would never do that, and
-- the re-opened session must keep it so.
local changes = {
	{ "Dry/Wet Mix", "mix", 0.8 },
	{ "Filter Cutoff", "filterCutoff", 0.3 },
	{ "Drive Amount", "driveAmount", 0.45 },
	{ "ENV 2 Env -> Sat Drive", "envTargetSatDrive2", 1 },
	{ "ENV 2 Envelope Seq Active", "envSeqActive2", 0 },
}

local function roll (seconds)
	local start = Session:transport_sample ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local deadline = os.time () + 60 + seconds
	while Session:transport_sample () < start + seconds * rate do
		if os.time () > deadline then fail ("the transport did not roll") end
		sleep (0.05)
	end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	while Session:transport_rolling () do
		if os.time () > deadline then fail ("the transport did not stop") end
		sleep (0.05)
	end
	print ("rolled from sample " .. start .. " to " .. Session:transport_sample ())
end

if mode == "create" then
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Beat", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("no stereo track") end
	local track = tracks:front ()
	local pluginType = kind == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

	-- The presets Ardour lists for the plug-in.
	local labels = {}
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == "Kolvane" and info.type == pluginType then
			for preset in info:get_presets ():iter () do labels[#labels + 1] = preset.label end
		end
	end
	table.sort (labels)
	write ("presets.txt", labels)
	print ("presets Ardour lists: " .. #labels)

	local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Kolvane", pluginType, "")
	if plugin:isnil () then fail ("Ardour finds no " .. kind .. " plug-in named Kolvane") end
	if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then fail ("Ardour could not insert Kolvane") end
	print ("inserted")
	if kind == "VST3" then
		-- A kick track whose output feeds the insert's sidechain, as a user routes one in the mixer.
		local kicks = Session:new_audio_track (1, 2, nil, 1, "Kick", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		if kicks:size () ~= 1 then fail ("no kick track") end
		if not track:add_sidechain (plugin) then fail ("Ardour could not add a sidechain to Kolvane") end
		local sidechain = plugin:to_insert ():sidechain_input ()
		if sidechain:isnil () then fail ("the insert has no sidechain input") end
		local kickOut = kicks:front ():output ()
		for i = 0, sidechain:n_ports ():n_audio () - 1 do
			if sidechain:audio (i):connect (kickOut:audio (i % 2):name ()) ~= 0 then fail ("could not connect sidechain input " .. i) end
		end
		print ("sidechain routed from Kick: " .. sidechain:n_ports ():n_audio () .. " inputs")
		sidechain = nil
		kickOut = nil
		kicks = nil
	end
	local function loadPreset (label)
		local preset = plugin:to_insert ():plugin (0):preset_by_label (label)
		if not preset or not preset.valid then fail ("Ardour has no preset " .. label) end
		plugin:to_insert ():plugin (0):load_preset (preset)
		local loaded = plugin:to_insert ():plugin (0):last_preset ()
		print ("preset loaded by Ardour: " .. loaded.label)
		if loaded.label ~= label then fail ("Ardour did not load the preset " .. label) end
	end
	loadPreset (presetLabel)
	Session:save_state ("preset", false, false, false, false, false)
	loadPreset (bankLabel)
	plugin = nil

	local route, proc = findKolvane ()
	local set = 0
	if kind == "VST3" then
		for _, control in ipairs (controls (proc)) do
			for _, change in ipairs (changes) do
				if control[1] == change[1] then
					ARDOUR.LuaAPI.set_processor_param (proc, control[2], change[3])
					set = set + 1
				end
			end
		end
	else
		for parameter in proc:to_automatable ():all_automatable_params ():iter () do
			local control = proc:to_automatable ():automation_control (parameter, false)
			for _, change in ipairs (changes) do
				if control:name ():sub (-#change[2] - 1) == ":" .. change[2] then
					control:set_value (change[3], PBD.GroupControlDisposition.NoGroup)
					set = set + 1
				end
			end
			control = nil
		end
	end
	print ("parameters set: " .. set)
	if set ~= #changes then fail ("could set only " .. set .. " of " .. #changes .. " parameters") end

	-- Record the input through the track, which gives the session a region and a range to export.
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	track = nil
	tracks = nil
	route = nil
	proc = nil
	roll (3)
	Session:disable_record (false, false)
else
	roll (3)
end

local route, proc = findKolvane ()
if proc == nil then fail ("no Kolvane insert in the session") end
print ("insert: " .. proc:display_name () .. " on " .. route:name () .. ", active " .. tostring (proc:active ()))
local lines = {}
for _, control in ipairs (controls (proc)) do
	lines[#lines + 1] = string.format ("%s = %.6g", control[1], control[3])
end
table.sort (lines)
write ("controls.txt", lines)
print ("controls reported: " .. #lines)

-- The insert's sidechain as Ardour shows it: its inputs and where each is connected from.
if kind == "VST3" then
	local insert = proc:to_insert ()
	local kick = Session:route_by_name ("Kick")
	local shown = { "has sidechain: " .. tostring (insert:has_sidechain ()) }
	if insert:has_sidechain () and not kick:isnil () then
		local sidechain = insert:sidechain_input ()
		shown[#shown + 1] = "sidechain inputs: " .. sidechain:n_ports ():n_audio ()
		for i = 0, sidechain:n_ports ():n_audio () - 1 do
			for j = 0, kick:output ():n_ports ():n_audio () - 1 do
				if sidechain:audio (i):connected_to (kick:output ():audio (j):name ()) then
					shown[#shown + 1] = "sidechain input " .. (i + 1) .. " from Kick output " .. (j + 1)
				end
			end
		end
		sidechain = nil
	end
	shown[#shown + 1] = "plug-in audio inputs: " .. insert:natural_input_streams ():n_audio ()
	write ("sidechain.txt", shown)
	print ("sidechain: " .. table.concat (shown, "; "))
	insert = nil
	kick = nil
end
route = nil
proc = nil
collectgarbage ()

Session:save_state ("", false, false, false, false, false)
print ("saved")
close_session ()
print ("RESULT ok")
