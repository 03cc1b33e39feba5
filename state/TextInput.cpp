/*
 * Turns untrusted bytes and whole files into framework strings, XML and numbers. A file is loaded
 * in one go, its leading bytes choose the UTF-16 or the UTF-8 decoder, and both decoders collect
 * well-formed UTF-8 in a std::string that is converted once at the end. XML parsing runs on that
 * decoded text, so an unreadable file reaches the parser as an empty string.
 */
#include "state/TextInput.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <string>

namespace kolvane
{
namespace
{
/** Length of the well-formed UTF-8 sequence at `s` (at most `left` bytes available), or 0. */
std::size_t wellFormedLength (const unsigned char* s, std::size_t left) noexcept
{
    const unsigned char b = s[0];
    if (b < 0x80)
        return 1;

    std::size_t length;
    unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
    if (b >= 0xc2 && b <= 0xdf)
        length = 2;
    else if (b >= 0xe0 && b <= 0xef)
    {
        length = 3;
        if (b == 0xe0) low = 0xa0;  // overlong
        if (b == 0xed) high = 0x9f; // surrogates
    }
    else if (b >= 0xf0 && b <= 0xf4)
    {
        length = 4;
        if (b == 0xf0) low = 0x90;  // overlong
        if (b == 0xf4) high = 0x8f; // past U+10FFFF
    }
    else
        return 0;

    // The length is tested first so that s[1] is not read past the available bytes. The caller
    // guarantees at least one byte, since s[0] is read unchecked.
    if (length > left || s[1] < low || s[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    return length;
}
void appendUtf8 (std::string& text, juce::juce_wchar c)
{
    char encoded[8] = {};
    const auto length = juce::CharPointer_UTF8::getBytesRequiredFor (c);
    juce::CharPointer_UTF8 (encoded).write (c);
    text.append (encoded, length);
}

/** UTF-16 text after its byte-order mark; unpaired surrogates become U+FFFD, a zero unit ends it. */
juce::String textFromUtf16Bytes (const unsigned char* b, std::size_t size, bool littleEndian)
{
    auto unit = [&] (std::size_t i) -> unsigned
    {
        return littleEndian ? (unsigned) (b[2 * i] | (b[2 * i + 1] << 8)) : (unsigned) ((b[2 * i] << 8) | b[2 * i + 1]);
    };
    std::string text;
    // The division drops an odd last byte.
    const auto units = size / 2;
    for (std::size_t i = 0; i < units && unit (i) != 0; ++i)
    {
        const auto u = unit (i);
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < units && unit (i + 1) >= 0xdc00 && unit (i + 1) <= 0xdfff)
        {
            // Each half carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600.
            appendUtf8 (text, (juce::juce_wchar) (0x10000 + ((u - 0xd800) << 10) + (unit (i + 1) - 0xdc00)));
            ++i;
        }
        else
            appendUtf8 (text, (u >= 0xd800 && u <= 0xdfff) ? 0xfffd : (juce::juce_wchar) u);
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

juce::String textFromUtf8Bytes (const void* data, std::size_t size)
{
    if (data == nullptr)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text;
    text.reserve (size);
    for (std::size_t i = 0; i < size && bytes[i] != 0;)
    {
        if (const auto length = wellFormedLength (bytes + i, size - i))
        {
            text.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            text.append ("\xef\xbf\xbd");
            // Only one byte is skipped, so decoding resumes at the very next one: e2 82 41 becomes
            // two U+FFFD and then "A".
            ++i;
        }
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::String readTextFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    // Neither ff nor fe occurs in well-formed UTF-8, so this cannot mistake such a file for
    // UTF-16.
    if (size >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff)))
        return textFromUtf16Bytes (b + 2, size - 2, b[0] == 0xff);
    if (size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return textFromUtf8Bytes (b + 3, size - 3);
    return textFromUtf8Bytes (b, size);
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    return juce::parseXML (readTextFile (file));
}

std::optional<double> finiteNumberFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    const char* begin = trimmed.toRawUTF8();
    const char* end = begin + std::strlen (begin);
    if (begin != end && *begin == '+') // from_chars takes a minus sign only
        ++begin;
    // After a skipped plus a minus is refused, or "+-5" would pass as -5. A lone "+" ends here as
    // empty.
    if (begin == end || (*begin == '-' && begin != trimmed.toRawUTF8()))
        return std::nullopt;

    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, value, std::chars_format::general);
    // Comparing stop with end rejects trailing characters; from_chars itself accepts "inf" and
    // "nan", so isfinite has to turn them away.
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace kolvane
