// Writes the program's own sounds into a folder: "START.wav", played at every start,
// and "FERTIG.wav", the announcement before an automatic start. Both are plain 16-bit
// mono PCM so that any sound output can play them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Tone {
    double hz; // 0 = silence
    double ms;
};

std::vector<std::int16_t> Render(const std::vector<Tone>& tones) {
    std::vector<std::int16_t> samples;
    for (const Tone& t : tones) {
        const int n = static_cast<int>(kRate * t.ms / 1000.0);
        // 8 ms ramps at both ends keep the tone free of clicks.
        const int ramp = kRate * 8 / 1000;
        for (int i = 0; i < n; ++i) {
            double gain = 1.0;
            if (i < ramp) {
                gain = static_cast<double>(i) / ramp;
            } else if (n - i < ramp) {
                gain = static_cast<double>(n - i) / ramp;
            }
            const double v = t.hz > 0 ? 0.6 * gain * std::sin(2 * kPi * t.hz * i / kRate) : 0.0;
            samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
        }
    }
    return samples;
}

void PutLe(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    PutLe(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, 1, 2); // mono
    PutLe(out, kRate, 4);
    PutLe(out, kRate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.write("data", 4);
    PutLe(out, data, 4);
    for (std::int16_t s : samples) {
        PutLe(out, static_cast<std::uint16_t>(s), 2);
    }
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The start: one high, firm tone.
    const bool start = WriteWav(folder + "/START.wav", Render({{1320, 450}}));
    // The announcement: a rising two-tone call.
    const bool ready = WriteWav(folder + "/FERTIG.wav", Render({{660, 220}, {0, 60}, {880, 320}}));
    return start && ready ? 0 : 1;
}
