#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace kolvane::hostkeys
{
/** A key the page did not act on, as the page saw it: the DOM's key, code and legacy keyCode, the
    modifiers held, and whether it went down or came up. */
struct KeyEvent
{
    juce::String key, code;
    int keyCode = 0;
    bool down = true;
    bool shift = false, ctrl = false, alt = false, meta = false, capsLock = false, numLock = false;
};

/** Reads a "hostKeyUpdate" payload; nothing for a payload that is not one (no type, no key or code,
    an absurd length). */
std::optional<KeyEvent> readKeyEvent (const juce::var& payload);

/** The X keysym of the key: the keypad by its physical code (a keypad digit differs from a row
    digit for the host), named keys by their DOM name, a printable character by the character it
    types, and by its physical code what names nothing (a dead key). 0 for a key with no keysym. */
std::uint32_t keysymFor (const KeyEvent&);

/** Which X modifier bit stands for which key. The conventional layout; a display may say otherwise. */
struct ModifierMasks
{
    unsigned int shift = 1u << 0, lock = 1u << 1, control = 1u << 2, alt = 1u << 3, numLock = 1u << 4, meta = 1u << 6;
};

/** The state field of the X key event: the modifiers held just before the event, as X reports
    them. The DOM counts a modifier key's own press as held and its release as not; X the other way
    round. */
unsigned int modifierStateFor (const KeyEvent&, std::uint32_t keysym, const ModifierMasks& = {});

/** Hands keys to the window the host put the editor in, as if the host's window had been focused
    when the key was typed. Message thread only.

    Linux/X11: an X KeyPress or KeyRelease, sent to the top-level window that holds the editor's
    window (the host's own), with the keycode the host's keyboard map gives the keysym, the modifier
    state and a server time. It is sent to the client that made that window rather than to those
    that selected key events on it: GTK 3 hosts select keys through the input extension only, yet
    take a core key event addressed to their window. Focus stays with the page.

    Windows: WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP with Alt) posted to the host's window
    that holds the editor; the DOM's keyCode is the Windows virtual-key code.

    macOS: nothing. The web view there hands every key event the page leaves alone (one it did not
    cancel) on along the responder chain to the plug-in's view and from there to the host's window,
    so sending the key again would make the host see it twice. */
class Forwarder
{
public:
    Forwarder();
    ~Forwarder();

    /** `editorWindow` is the native handle of the editor's own window (its peer). Returns whether the
        key went out. */
    bool deliver (void* editorWindow, const KeyEvent&);

private:
    struct Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (Forwarder)
};
} // namespace kolvane::hostkeys
