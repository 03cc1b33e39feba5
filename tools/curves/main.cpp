// kolvane-saturation-curves: writes the saturation curves as the audio module computes them, at a table
// of inputs and drives, for the page's test that holds its plotted curve to the sound.
#include "dsp/Saturation.h"

#include <cstdio>
#include <iterator>
#include <iostream>

namespace
{
// Inputs across -1..1, dense near zero where the drive's gain shows before the curves flatten; all
// exactly representable, so the page reads the same numbers the module shaped.
constexpr float inputs[] = { -1.0f, -0.75f, -0.5f, -0.25f, -0.125f, -0.0625f, -0.015625f, 0.0f, 0.00390625f,
                             0.015625f, 0.03125f, 0.0625f, 0.09375f, 0.125f, 0.1875f, 0.25f, 0.375f, 0.5f,
                             0.75f, 1.0f };

// No drive, a drive below the pass-through threshold, then from light to full.
constexpr float drives[] = { 0.0f, 0.00003f, 0.03125f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f };

// The four curves and one unknown type, which passes the input.
using kolvane::SaturationType;
constexpr int types[] = { static_cast<int> (SaturationType::saturator), static_cast<int> (SaturationType::overdrive),
                          static_cast<int> (SaturationType::distortion), static_cast<int> (SaturationType::fuzz), 4 };

// Nine significant digits carry a float exactly.
void writeList (std::FILE* out, const float* values, int count)
{
    std::fputc ('[', out);
    for (int i = 0; i < count; ++i)
        std::fprintf (out, i == 0 ? "%.9g" : ", %.9g", static_cast<double> (values[i]));
    std::fputc (']', out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kolvane-saturation-curves OUT.json\n";
        return 2;
    }
    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
    {
        std::cerr << "kolvane-saturation-curves: cannot write " << argv[1] << "\n";
        return 1;
    }

    constexpr int inputCount = static_cast<int> (std::size (inputs));
    std::fputs ("{\n  \"inputs\": ", out);
    writeList (out, inputs, inputCount);
    std::fputs (",\n  \"curves\": [\n", out);
    bool first = true;
    for (const int type : types)
        for (const float drive : drives)
        {
            float outputs[inputCount];
            for (int i = 0; i < inputCount; ++i)
                outputs[i] = kolvane::saturateSample (inputs[i], type, drive);
            std::fprintf (out, "%s    { \"type\": %d, \"drive\": %.9g, \"outputs\": ", first ? "" : ",\n", type,
                          static_cast<double> (drive));
            writeList (out, outputs, inputCount);
            std::fputs (" }", out);
            first = false;
        }
    std::fputs ("\n  ]\n}\n", out);
    return std::fclose (out) == 0 ? 0 : 1;
}
