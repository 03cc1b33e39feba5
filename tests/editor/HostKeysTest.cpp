/*
 * Checks the path a web page's key event takes towards an X11 host: a JSON payload is read into a
 * KeyEvent, the event is mapped to a keysym, and event and keysym together give the modifier
 * state. The first two tests build their events directly with small helpers, so a fault in the
 * JSON reader can't hide or cause a failure there. The last test covers the reader alone, both
 * what it accepts and what it refuses. No state is shared between the tests, and they need no
 * display or editor window.
 */
#include "editor/HostKeys.h"

#include <gtest/gtest.h>

using namespace kolvane::hostkeys;

namespace
{
// The key text goes through fromUTF8 because the table holds characters such as é and €, which are
// several bytes long; the codes are plain ASCII.
KeyEvent key (const char* k, const char* code, bool down = true)
{
    KeyEvent e;
    e.key = juce::String::fromUTF8 (k);
    e.code = code;
    e.down = down;
    return e;
}

// Works on a copy and sets all four flags, so an omitted argument clears its modifier. Caps Lock
// and Num Lock stay as they were in the event.
KeyEvent withMods (KeyEvent e, bool shift, bool ctrl = false, bool alt = false, bool meta = false)
{
    e.shift = shift;
    e.ctrl = ctrl;
    e.alt = alt;
    e.meta = meta;
    return e;
}
} // namespace

// The keysyms are X's own numbers (X11/keysymdef.h), written out so that the table is checked against
// the protocol rather than against itself.
TEST (HostKeys, eachKeyMapsToTheKeysymTheHostBindsItBy)
{
    // A keysym of 0 is the expected answer for a key that can't be mapped.
    struct Case { const char* key; const char* code; std::uint32_t keysym; const char* what; };
    // Some values can be worked out by hand: F12 is eleven after F1, 0xffbe + 11 = 0xffc9, and €
    // is its code point plus 0x01000000, 0x20ac becoming 0x010020ac. Rows that share a key or a
    // code, such as the two for Numpad1, show that neither field is enough alone.
    const Case cases[] = {
        { " ", "Space", 0x0020, "space starts the transport" },
        { "Home", "Home", 0xff50, "Home" },
        { "End", "End", 0xff57, "End" },
        { "PageUp", "PageUp", 0xff55, "Prior" },
        { "ArrowLeft", "ArrowLeft", 0xff51, "Left" },
        { "Enter", "Enter", 0xff0d, "Return" },
        { "Escape", "Escape", 0xff1b, "Escape" },
        { "Backspace", "Backspace", 0xff08, "BackSpace" },
        { "Delete", "Delete", 0xffff, "Delete" },
        { "Tab", "Tab", 0xff09, "Tab" },
        { "F1", "F1", 0xffbe, "F1" },
        { "F12", "F12", 0xffc9, "F12" },
        { "q", "KeyQ", 0x0071, "a letter by what it types" },
        { "Q", "KeyQ", 0x0051, "a shifted letter keeps its case; the keycode is the same key's" },
        { "!", "Digit1", 0x0021, "a shifted digit types its symbol" },
        { "1", "Digit1", 0x0031, "a row digit" },
        { "é", "Digit2", 0x00e9, "Latin-1 by its code point" },
        { "€", "KeyE", 0x010020ac, "beyond Latin-1, the Unicode keysym" },
        { "Dead", "BracketLeft", 0x005b, "a dead key by its physical code" },
        { "Unidentified", "KeyZ", 0x007a, "an unnamed key by its physical code" },
        { "1", "Numpad1", 0xffb1, "a keypad digit is the keypad's, not the row's" },
        { "End", "Numpad1", 0xff9c, "the same key with Num Lock off" },
        { ".", "NumpadDecimal", 0xffae, "keypad point" },
        { "Enter", "NumpadEnter", 0xff8d, "keypad Enter" },
        { "+", "NumpadAdd", 0xffab, "keypad plus" },
        { "Shift", "ShiftRight", 0xffe2, "right Shift" },
        { "Control", "ControlLeft", 0xffe3, "left Control" },
        { "Alt", "AltLeft", 0xffe9, "left Alt" },
        { "Meta", "MetaLeft", 0xffeb, "the logo key" },
        { "Control", "", 0xffe3, "a modifier with no code: its left key" },
        { "AltGraph", "AltRight", 0xfe03, "AltGr" },
        { "Unidentified", "", 0, "nothing to go on" },
        { "F99", "", 0, "no such function key" },
        { "MediaPlayPause", "MediaPlayPause", 0, "a key with no keysym here" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keysymFor (key (c.key, c.code)), c.keysym) << c.what << " (" << c.key << ", " << c.code << ")";
}

TEST (HostKeys, theStateHoldsTheModifiersDownBeforeTheEventAsXReportsThem)
{
    // Expected states are written with these fields rather than bare numbers, so the rows hold for
    // whatever default bits the struct has.
    const ModifierMasks masks;
    struct Case { KeyEvent e; unsigned int state; const char* what; };
    const Case cases[] = {
        { key (" ", "Space"), 0u, "no modifier" },
        { withMods (key ("z", "KeyZ"), false, true), masks.control, "Ctrl" },
        { withMods (key ("Z", "KeyZ"), true, true), masks.shift | masks.control, "Ctrl+Shift" },
        { withMods (key ("q", "KeyQ"), false, false, true, true), masks.alt | masks.meta, "Alt and the logo key" },
        // The DOM says Control is held as Control goes down and not as it comes up; X says the opposite.
        { withMods (key ("Control", "ControlLeft", true), false, true), 0u, "Control's own press" },
        { withMods (key ("Control", "ControlLeft", false), false, false), masks.control, "Control's own release" },
        { withMods (key ("Shift", "ShiftLeft", true), true, true), masks.control, "Shift pressed with Control held" },
    };
    // The same flags can give different states depending on the key: ctrl is true for both z and
    // Control's press, yet the first expects the control mask and the second 0.
    for (const auto& c : cases)
        EXPECT_EQ (modifierStateFor (c.e, keysymFor (c.e), masks), c.state) << c.what;

    // Num Lock's bit comes with the keypad's digits, wherever the keyboard map puts it.
    auto digit = key ("1", "Numpad1");
    digit.numLock = true;
    ModifierMasks moved;
    // No other modifier is held, so the whole state must equal this one bit, 32.
    moved.numLock = 1u << 5;
    EXPECT_EQ (modifierStateFor (digit, keysymFor (digit), moved), 1u << 5);
}

TEST (HostKeys, onlyAWellFormedPayloadIsAKey)
{
    const auto read = [] (const char* json) { return readKeyEvent (juce::JSON::parse (json)); };

    const auto space = read (R"({"type":"down","key":" ","code":"Space","keyCode":32,"modifiers":{"shift":false,"ctrl":true,"numLock":true}})");
    // Asserted, not expected, because the lines below dereference the optional, which is undefined
    // when it is empty.
    ASSERT_TRUE (space.has_value());
    EXPECT_TRUE (space->down);
    EXPECT_EQ (space->key, " ");
    EXPECT_EQ (space->code, "Space");
    EXPECT_EQ (space->keyCode, 32);
    EXPECT_TRUE (space->ctrl && space->numLock);
    EXPECT_FALSE (space->shift || space->alt || space->meta || space->capsLock);

    const auto release = read (R"({"type":"up","key":"Home","code":"Home"})");
    ASSERT_TRUE (release.has_value());
    EXPECT_FALSE (release->down);
    EXPECT_EQ (release->keyCode, 0) << "a missing keyCode reads as none";

    // Each entry breaks one rule: not an object, type missing or unknown, no key or code, both
    // empty, a key that isn't a string, or a key that is too long.
    for (const auto* junk : { R"(null)", R"("down")", R"([1,2])", R"({})", R"({"key":" ","code":"Space"})",
                              R"({"type":"sideways","key":" ","code":"Space"})", R"({"type":"down"})",
                              R"({"type":"down","key":"","code":""})", R"({"type":"down","key":5,"code":"Space"})",
                              R"({"type":"down","key":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","code":""})" })
        EXPECT_FALSE (read (junk).has_value()) << junk;

    // Modifiers are held only when the page says true; anything else reads as not held.
    const auto odd = read (R"({"type":"down","key":"a","code":"KeyA","keyCode":1e9,"modifiers":{"shift":"yes","ctrl":1}})");
    ASSERT_TRUE (odd.has_value());
    EXPECT_FALSE (odd->shift || odd->ctrl);
    // 1e9 fits in a 32-bit int, so the 0 comes from the reader's own limit and not from overflow.
    // A bad keyCode or modifier costs only that field, and the event is still accepted.
    EXPECT_EQ (odd->keyCode, 0);
}
