/*
 * Checks that text arriving as raw bytes comes out as valid Unicode, first at the decoder and then
 * through host state and preset files. The first test runs a table of byte strings through the
 * decoder alone. The second gives one damaged XML document to the processor as a host chunk and to
 * the preset library as a file, and adds a UTF-16 file. Both tests expect the same replacement
 * character.
 */
#include "engine/KolvaneAudioProcessor.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"
#include "state/TextInput.h"

#include <gtest/gtest.h>

#include <string>

using namespace kolvane;

namespace
{
juce::String fromBytes (const std::string& bytes) { return textFromUtf8Bytes (bytes.data(), bytes.size()); }
const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
} // namespace

TEST (TextInput, wellFormedUtf8IsKeptAndEveryBadByteBecomesOneReplacementCharacter)
{
    // Replacements are counted per byte, not per broken sequence: the two bytes left of a cut-off
    // three-byte character give two. The lone 0xff literal is split because b is a hex digit and
    // would otherwise join the escape.
    const struct
    {
        const char* what;
        std::string bytes;
        juce::String expected;
    } cases[] = {
        { "ASCII", "Night Bus", "Night Bus" },
        { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
          juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e") },
        { "a lone 0xff", "a\xff" "b", "a" + replacement + "b" },
        { "a run of 0xff", "\xff\xff\xff", replacement + replacement + replacement },
        { "an overlong slash", "\xc0\xaf", replacement + replacement },
        { "a surrogate", "\xed\xa0\x80", replacement + replacement + replacement },
        { "past U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "a cut-off tail", "ok\xe2\x82", "ok" + replacement + replacement },
        { "a continuation byte alone", "\x80x", replacement + "x" },
        { "a zero byte ends the text", std::string ("ab\0cd", 5), "ab" },
    };
    for (const auto& c : cases)
    {
        const auto text = fromBytes (c.bytes);
        EXPECT_EQ (text, c.expected) << c.what;
        // The extra byte takes the terminating zero into the checked range.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1)) << c.what;
    }
}

TEST (TextInput, hostChunksAndPresetFilesWithBrokenUtf8ReadWithoutReadingPastTheirText)
{
    // Broken bytes inside an attribute and inside a tag: before, the framework's string reading ran
    // past the end of its buffer on text like this (AddressSanitizer shows it).
    KolvaneAudioProcessor p;
    const std::string document = "<Parameters presetSchemaVersion=\"2\" presetName=\"x\xff\xfe\xf4\"><PARAM id=\"mix\" value=\"0.25\"/>"
                                 "<PARAM id=\"\xc3\" value=\"1\xe2\"/></Parameters>";
    juce::MemoryBlock chunk;
    chunk.append ("VC2!", 4);
    // The stored length is little-endian and one more than the document's size, covering the byte
    // appended after the text.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) document.size() + 1);
    chunk.append (&length, 4);
    chunk.append (document.data(), document.size());
    chunk.append ("", 1);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The layout's default for mix is 0.5, so reading 0.25 shows that the chunk was applied.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("mix")->load(), 0.25f) << "the well-formed parts still apply";

    const auto xml = readStateChunk (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->getStringAttribute ("presetName").contains (replacement));

    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();
    folder.getChildFile ("Broken.xml").replaceWithData (document.data(), document.size());
    // Starts with a little-endian byte order mark. Leaving out the literal's own terminator below
    // gives 14 bytes, seven whole 16-bit units.
    const char utf16[] = "\xff\xfe<\0P\0/\0>\0\x00\xd8x\0"; // a lone surrogate before the x
    folder.getChildFile ("Wide.xml").replaceWithData (utf16, sizeof (utf16) - 1);
    PresetLibrary presets { p, folder, factoryPresetsJson() };
    EXPECT_TRUE (presets.loadPreset ("user:Broken").ok);
    EXPECT_FALSE (presets.loadPreset ("user:Wide").ok) << "a foreign root in UTF-16 is read, then refused";
    EXPECT_EQ (readTextFile (folder.getChildFile ("Wide.xml")), "<P/>" + replacement + "x");
    folder.deleteRecursively();
}
