// kolvane-parameter-table: writes the host parameters (id, kind, default) in host order as JSON. The
// page builds its parameter bindings from this file (web/src/lib/parameters.json), and a test holds
// the committed file to what the layout says today.
#include "state/ParameterLayout.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
const char* kindName (kolvane::ParameterKind kind)
{
    switch (kind)
    {
        case kolvane::ParameterKind::continuous: return "continuous";
        case kolvane::ParameterKind::toggle: return "toggle";
        case kolvane::ParameterKind::choice: return "choice";
    }
    return "continuous";
}

/** The shortest decimal that reads back as the same float: 0.566, not 0.566000009. */
void writeNumber (std::FILE* out, float value)
{
    char text[32];
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, static_cast<double> (value));
        if (std::strtof (text, nullptr) == value)
            break;
    }
    std::fputs (text, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kolvane-parameter-table OUT.json\n";
        return 2;
    }
    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
    {
        std::cerr << "kolvane-parameter-table: cannot write " << argv[1] << "\n";
        return 1;
    }

    const auto& specs = kolvane::parameterSpecs();
    std::fputs ("[\n", out);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& spec = specs[i];
        std::fprintf (out, "  { \"id\": \"%s\", \"kind\": \"%s\", \"default\": ", spec.id.toRawUTF8(), kindName (spec.kind));
        if (spec.kind == kolvane::ParameterKind::toggle)
            std::fputs (spec.defaultValue > 0.5f ? "true" : "false", out);
        else
            writeNumber (out, spec.defaultValue);
        std::fputs (i + 1 < specs.size() ? " },\n" : " }\n", out);
    }
    std::fputs ("]\n", out);
    return std::fclose (out) == 0 ? 0 : 1;
}
