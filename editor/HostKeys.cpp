// The framework's X declarations come in with its module header only when asked for before any
// other header includes that module.
#include <array>
#include <string_view>

#if defined(__linux__) || defined(__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HostKeys.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace kolvane::hostkeys
{
namespace
{
// X keysyms (the X protocol's own numbers, the same on every system), by the names X gives them.
namespace xk
{
constexpr std::uint32_t backSpace = 0xff08, tab = 0xff09, returnKey = 0xff0d, pause = 0xff13, scrollLock = 0xff14,
                        escape = 0xff1b, deleteKey = 0xffff, home = 0xff50, left = 0xff51, up = 0xff52, right = 0xff53,
                        down = 0xff54, pageUp = 0xff55, pageDown = 0xff56, end = 0xff57, print = 0xff61, insert = 0xff63,
                        menu = 0xff67, numLock = 0xff7f, f1 = 0xffbe, shiftL = 0xffe1, shiftR = 0xffe2, controlL = 0xffe3,
                        controlR = 0xffe4, capsLock = 0xffe5, metaL = 0xffe7, metaR = 0xffe8, altL = 0xffe9,
                        altR = 0xffea, superL = 0xffeb, superR = 0xffec, altGraph = 0xfe03;
constexpr std::uint32_t kpEnter = 0xff8d, kpHome = 0xff95, kpLeft = 0xff96, kpUp = 0xff97, kpRight = 0xff98,
                        kpDown = 0xff99, kpPageUp = 0xff9a, kpPageDown = 0xff9b, kpEnd = 0xff9c, kpBegin = 0xff9d,
                        kpInsert = 0xff9e, kpDelete = 0xff9f, kpMultiply = 0xffaa, kpAdd = 0xffab, kpSeparator = 0xffac,
                        kpSubtract = 0xffad, kpDecimal = 0xffae, kpDivide = 0xffaf, kp0 = 0xffb0, kpEqual = 0xffbd;
/** Characters outside Latin-1 have keysyms of this form. */
constexpr std::uint32_t unicodeBase = 0x01000000;
} // namespace xk

struct Named
{
    std::string_view name;
    std::uint32_t keysym;
};

// Keys the DOM names, by that name. The modifiers have a left and a right key: see sidedModifier().
constexpr std::array namedKeys {
    Named { "Enter", xk::returnKey },     Named { "Tab", xk::tab },             Named { "Escape", xk::escape },
    Named { "Backspace", xk::backSpace }, Named { "Delete", xk::deleteKey },    Named { "Insert", xk::insert },
    Named { "Home", xk::home },           Named { "End", xk::end },             Named { "PageUp", xk::pageUp },
    Named { "PageDown", xk::pageDown },   Named { "ArrowLeft", xk::left },      Named { "ArrowRight", xk::right },
    Named { "ArrowUp", xk::up },          Named { "ArrowDown", xk::down },      Named { "CapsLock", xk::capsLock },
    Named { "NumLock", xk::numLock },     Named { "ScrollLock", xk::scrollLock }, Named { "Pause", xk::pause },
    Named { "PrintScreen", xk::print },   Named { "ContextMenu", xk::menu },    Named { "AltGraph", xk::altGraph },
};

// The modifier keys, by their physical code: the host may bind the left and right ones apart.
constexpr std::array modifierCodes {
    Named { "ShiftLeft", xk::shiftL },  Named { "ShiftRight", xk::shiftR }, Named { "ControlLeft", xk::controlL },
    Named { "ControlRight", xk::controlR }, Named { "AltLeft", xk::altL },  Named { "AltRight", xk::altR },
    Named { "MetaLeft", xk::superL },   Named { "MetaRight", xk::superR },  Named { "OSLeft", xk::superL },
    Named { "OSRight", xk::superR },
};

// A modifier whose code the page did not give (or gave as something else): its left key.
constexpr std::array modifierNames {
    Named { "Shift", xk::shiftL }, Named { "Control", xk::controlL }, Named { "Alt", xk::altL },
    Named { "Meta", xk::superL },  Named { "OS", xk::superL },
};

// The keypad by its physical code. A host binds these apart from the row's digits, Enter and
// arrows, so the code decides here whatever the key typed.
constexpr std::array keypadOperators {
    Named { "NumpadEnter", xk::kpEnter },       Named { "NumpadAdd", xk::kpAdd },
    Named { "NumpadSubtract", xk::kpSubtract }, Named { "NumpadMultiply", xk::kpMultiply },
    Named { "NumpadDivide", xk::kpDivide },     Named { "NumpadEqual", xk::kpEqual },
    Named { "NumpadComma", xk::kpSeparator },
};
// A keypad digit or point with Num Lock off moves instead: the key says which way.
constexpr std::array keypadMoves {
    Named { "Insert", xk::kpInsert },  Named { "End", xk::kpEnd },          Named { "ArrowDown", xk::kpDown },
    Named { "PageDown", xk::kpPageDown }, Named { "ArrowLeft", xk::kpLeft }, Named { "Clear", xk::kpBegin },
    Named { "ArrowRight", xk::kpRight }, Named { "Home", xk::kpHome },      Named { "ArrowUp", xk::kpUp },
    Named { "PageUp", xk::kpPageUp },  Named { "Delete", xk::kpDelete },
};

// Printable keys by their physical code, for a key that names nothing usable (a dead key).
constexpr std::array punctuationCodes {
    Named { "Space", ' ' },       Named { "Minus", '-' },     Named { "Equal", '=' },  Named { "BracketLeft", '[' },
    Named { "BracketRight", ']' }, Named { "Backslash", '\\' }, Named { "Semicolon", ';' }, Named { "Quote", '\'' },
    Named { "Backquote", '`' },   Named { "Comma", ',' },     Named { "Period", '.' }, Named { "Slash", '/' },
};

template <size_t n>
std::uint32_t lookUp (const std::array<Named, n>& table, const juce::String& name)
{
    const std::string_view wanted (name.toRawUTF8());
    for (const auto& entry : table)
        if (entry.name == wanted)
            return entry.keysym;
    return 0;
}

/** F1 to F35. */
std::uint32_t functionKey (const juce::String& key)
{
    if (! key.startsWithChar ('F') || key.length() < 2 || ! key.substring (1).containsOnly ("0123456789"))
        return 0;
    const int number = key.substring (1).getIntValue();
    return number >= 1 && number <= 35 ? xk::f1 + (std::uint32_t) (number - 1) : 0;
}

/** The keysym of one typed character. */
std::uint32_t characterKeysym (juce::juce_wchar c)
{
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return (std::uint32_t) c;
    if (c > 0xff && c <= 0x10ffff)
        return xk::unicodeBase | (std::uint32_t) c;
    return 0;
}

std::uint32_t keypadKeysym (const KeyEvent& e)
{
    if (const auto keysym = lookUp (keypadOperators, e.code))
        return keysym;
    const bool digit = e.code.length() == 7 && e.code.startsWith ("Numpad") && juce::CharacterFunctions::isDigit (e.code[6]);
    if (! digit && e.code != "NumpadDecimal")
        return 0;
    if (e.key.length() == 1)
        return digit ? xk::kp0 + (std::uint32_t) (e.code[6] - '0') : xk::kpDecimal;
    return lookUp (keypadMoves, e.key);
}

std::uint32_t codeKeysym (const juce::String& code)
{
    if (code.length() == 4 && code.startsWith ("Key") && juce::CharacterFunctions::isLetter (code[3]))
        return (std::uint32_t) juce::CharacterFunctions::toLowerCase (code[3]);
    if (code.length() == 6 && code.startsWith ("Digit") && juce::CharacterFunctions::isDigit (code[5]))
        return (std::uint32_t) code[5];
    return lookUp (punctuationCodes, code);
}

/** Which of the masks a modifier key's own keysym stands for; 0 for any other key. */
unsigned int ownMask (std::uint32_t keysym, const ModifierMasks& masks)
{
    switch (keysym)
    {
        case xk::shiftL: case xk::shiftR: return masks.shift;
        case xk::controlL: case xk::controlR: return masks.control;
        case xk::altL: case xk::altR: case xk::metaL: case xk::metaR: return masks.alt;
        case xk::superL: case xk::superR: return masks.meta;
        default: return 0;
    }
}
} // namespace

std::optional<KeyEvent> readKeyEvent (const juce::var& payload)
{
    if (payload.getDynamicObject() == nullptr)
        return std::nullopt;
    const auto type = payload.getProperty ("type", {}).toString();
    const auto key = payload.getProperty ("key", {});
    const auto code = payload.getProperty ("code", {});
    if ((type != "down" && type != "up") || ! (key.isString() || key.isVoid()) || ! (code.isString() || code.isVoid()))
        return std::nullopt;

    KeyEvent e;
    e.down = type == "down";
    e.key = key.toString();
    e.code = code.toString();
    // The longest DOM key names are about twenty characters; anything far longer is no key.
    if ((e.key.isEmpty() && e.code.isEmpty()) || e.key.length() > 40 || e.code.length() > 40)
        return std::nullopt;
    const auto keyCode = (double) payload.getProperty ("keyCode", 0);
    e.keyCode = keyCode >= 0.0 && keyCode <= 255.0 ? (int) keyCode : 0;
    const auto modifiers = payload.getProperty ("modifiers", {});
    auto held = [&modifiers] (const char* name) { return modifiers.getProperty (name, false).equalsWithSameType (true); };
    e.shift = held ("shift");
    e.ctrl = held ("ctrl");
    e.alt = held ("alt");
    e.meta = held ("meta");
    e.capsLock = held ("capsLock");
    e.numLock = held ("numLock");
    return e;
}

std::uint32_t keysymFor (const KeyEvent& e)
{
    if (e.code.startsWith ("Numpad"))
        if (const auto keysym = keypadKeysym (e))
            return keysym;
    if (lookUp (modifierNames, e.key) != 0)
    {
        const auto sided = lookUp (modifierCodes, e.code);
        return sided != 0 ? sided : lookUp (modifierNames, e.key);
    }
    if (const auto keysym = lookUp (namedKeys, e.key))
        return keysym;
    if (const auto keysym = functionKey (e.key))
        return keysym;
    if (e.key.length() == 1)
        if (const auto keysym = characterKeysym (e.key[0]))
            return keysym;
    return codeKeysym (e.code);
}

unsigned int modifierStateFor (const KeyEvent& e, std::uint32_t keysym, const ModifierMasks& masks)
{
    unsigned int state = 0;
    if (e.shift) state |= masks.shift;
    if (e.ctrl) state |= masks.control;
    if (e.alt) state |= masks.alt;
    if (e.meta) state |= masks.meta;
    if (e.capsLock) state |= masks.lock;
    if (e.numLock) state |= masks.numLock;
    if (const auto own = ownMask (keysym, masks))
        state = e.down ? (state & ~own) : (state | own);
    return state;
}

//==================================================================================================
#if JUCE_LINUX || JUCE_BSD

struct Forwarder::Native
{
    // Through the framework's X library, loaded at run time as the framework loads it; on a
    // connection of our own, so that nothing here reads or takes the framework's events.
    juce::X11Symbols& x = *juce::X11Symbols::getInstance();
    ::Display* display = nullptr;
    bool tried = false;
    ::Window root = 0;
    /** An unmapped window of ours whose property changes tell the server's time. */
    ::Window clock = 0;
    Atom clockAtom = 0, wmState = 0;
    ModifierMasks masks;

    ~Native()
    {
        if (display == nullptr)
            return;
        if (clock != 0)
            x.xDestroyWindow (display, clock);
        x.xCloseDisplay (display);
    }

    bool open()
    {
        if (display != nullptr || tried)
            return display != nullptr;
        tried = true;
        display = x.xOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        root = x.xDefaultRootWindow (display);
        clockAtom = x.xInternAtom (display, "_KOLVANE_KEY_TIME", False);
        wmState = x.xInternAtom (display, "WM_STATE", False);
        XSetWindowAttributes attributes {};
        attributes.event_mask = PropertyChangeMask;
        clock = x.xCreateWindow (display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, nullptr, CWEventMask, &attributes);
        readModifierMasks();
        return true;
    }

    /** Alt, Super and Num Lock sit on whichever of Mod1..Mod5 the keyboard map puts them. */
    void readModifierMasks()
    {
        auto* map = x.xGetModifierMapping (display);
        if (map == nullptr)
            return;
        ModifierMasks found;
        bool alt = false, meta = false, numLock = false;
        for (int modifier = 3; modifier < 8; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
            {
                const auto keycode = map->modifiermap[modifier * map->max_keypermod + k];
                if (keycode == 0)
                    continue;
                const auto keysym = (std::uint32_t) x.xkbKeycodeToKeysym (display, keycode, 0, 0);
                const unsigned int bit = 1u << modifier;
                if ((keysym == xk::altL || keysym == xk::altR) && ! alt) { found.alt = bit; alt = true; }
                if ((keysym == xk::superL || keysym == xk::superR) && ! meta) { found.meta = bit; meta = true; }
                if (keysym == xk::numLock && ! numLock) { found.numLock = bit; numLock = true; }
            }
        x.xFreeModifiermap (map);
        masks = found;
    }

    /** The server's time now: a change to a property of our own window comes back stamped with it. */
    Time serverTime()
    {
        if (clock == 0)
            return CurrentTime;
        x.xChangeProperty (display, clock, clockAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        x.xSync (display, False);
        XEvent event {};
        if (x.xCheckTypedWindowEvent (display, clock, PropertyNotify, &event) != 0)
            return event.xproperty.time;
        return CurrentTime;
    }

    bool isManaged (::Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = x.xGetWindowProperty (display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                                &items, &after, &data) == Success;
        if (data != nullptr)
            x.xFree (data);
        return read && type != None;
    }

    /** The host's top-level window around the editor: walking up from the editor's window, the
        highest one a window manager manages (it carries WM_STATE; above it are the manager's
        frames), or with no window manager the child of the root. */
    ::Window hostTopLevel (::Window window)
    {
        ::Window managed = 0;
        for (int depth = 0; depth < 64 && window != 0; ++depth)
        {
            ::Window rootOut = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x.xQueryTree (display, window, &rootOut, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                x.xFree (children);
            if (isManaged (window))
                managed = window;
            if (parent == 0 || parent == rootOut)
                return managed != 0 ? managed : window;
            window = parent;
        }
        return managed;
    }

    bool deliver (void* editorWindow, const KeyEvent& e)
    {
        if (editorWindow == nullptr || ! open())
            return false;
        const auto keysym = keysymFor (e);
        if (keysym == 0)
            return false;
        const auto keycode = x.xKeysymToKeycode (display, (KeySym) keysym);
        const auto target = hostTopLevel ((::Window) (juce::pointer_sized_uint) editorWindow);
        if (keycode == 0 || target == 0)
            return false;

        // KeyPress and KeyRelease, whose macros the framework's header takes back.
        constexpr int keyPressType = 2, keyReleaseType = 3;
        XEvent event {};
        auto& key = event.xkey;
        key.type = e.down ? keyPressType : keyReleaseType;
        key.display = display;
        key.window = target;
        key.root = root;
        key.subwindow = None;
        key.time = serverTime();
        key.x = key.y = key.x_root = key.y_root = 1;
        key.state = modifierStateFor (e, keysym, masks);
        key.keycode = keycode;
        key.same_screen = True;
        // No event mask: the event goes to the client that made the window (the host), whether or
        // not it selected core key events there.
        const bool sent = x.xSendEvent (display, target, False, NoEventMask, &event) != 0;
        x.xFlush (display);
        return sent;
    }
};

#elif JUCE_WINDOWS

struct Forwarder::Native
{
    bool deliver (void* editorWindow, const KeyEvent& e)
    {
        const auto editor = static_cast<HWND> (editorWindow);
        if (editor == nullptr || e.keyCode <= 0)
            return false;
        // The host's window that holds the editor; a host that gave none gets its top level.
        HWND host = GetParent (editor);
        if (host == nullptr)
            host = GetAncestor (editor, GA_ROOT);
        if (host == nullptr || host == editor)
            return false;
        const auto virtualKey = (WPARAM) e.keyCode;
        const auto scanCode = (LPARAM) MapVirtualKeyW ((UINT) e.keyCode, MAPVK_VK_TO_VSC);
        LPARAM bits = 1 | (scanCode << 16); // one repeat, the scan code
        if (e.alt)
            bits |= (LPARAM) 1 << 29;
        if (! e.down)
            bits |= ((LPARAM) 1 << 30) | ((LPARAM) 1 << 31);
        const UINT message = e.alt ? (e.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (e.down ? WM_KEYDOWN : WM_KEYUP);
        return PostMessageW (host, message, virtualKey, bits) != 0;
    }
};

#else

struct Forwarder::Native
{
    // The web view passes the keys the page leaves alone up the responder chain itself.
    bool deliver (void*, const KeyEvent&) { return false; }
};

#endif

Forwarder::Forwarder() : native (std::make_unique<Native>()) {}
Forwarder::~Forwarder() = default;

bool Forwarder::deliver (void* editorWindow, const KeyEvent& e) { return native->deliver (editorWindow, e); }
} // namespace kolvane::hostkeys
