#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace kolvane
{
/** Bytes from outside (a host chunk, a file) as text: read as UTF-8 up to the first zero byte or
    `size`, with every byte that does not begin a well-formed sequence (no overlong forms, no
    surrogates, nothing past U+10FFFF, no cut-off tail) replaced by U+FFFD. The framework's strings
    assume well-formed UTF-8 and read past their end on anything else, so outside bytes pass here
    before they become a string. */
juce::String textFromUtf8Bytes (const void* data, std::size_t size);

/** A whole text file: UTF-8 (with or without a byte-order mark) through textFromUtf8Bytes, UTF-16
    with a byte-order mark as the framework reads it. Empty when the file cannot be read. */
juce::String readTextFile (const juce::File& file);

/** A number written as decimal text, with blanks around it allowed ("0.5", "-3", "1e-3", ".25").
    Nothing for text that is not one whole decimal number, or whose value lies past the range of a
    double: "nan", "inf", "1e999", "0x10", "12abc" and "" all give nothing, so a caller falls back on
    its default instead of reading 0 or a non-finite value. */
std::optional<double> finiteNumberFromText (const juce::String& text);

/** The XML document in a text file, or nothing when it cannot be read or parsed. */
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);
} // namespace kolvane
