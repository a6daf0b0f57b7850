// Throughput of DecodeText over large bodies and of DecodeHeader over header lines.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/uDecode.h"

namespace {

constexpr std::size_t kBodySize = 10 * 1024 * 1024;

// German-looking UTF-8 prose: mostly ASCII with umlauts, sharp s and the euro sign.
std::string Utf8Prose(std::size_t size) {
    const std::vector<std::string> words = {
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "aus",
        "der",
        "Stra\xC3\x9F"
        "e",
        "f\xC3\xBCr",
        "M\xC3\xA4rz",
        "und",
        "\xE2\x82\xAC",
        "Nachricht",
        "\xC3\xB6"
        "ffentlich",
        "Score",
        "Zeile"};
    std::mt19937 random(1);
    std::string text;
    while (text.size() < size) {
        text += words[random() % words.size()];
        text += random() % 12 == 0 ? "\r\n" : " ";
    }
    return text;
}

// Base64 in lines of 76 characters, as mail bodies carry it.
std::string Base64Body(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=');
        }
        if ((line += 4) == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    return out;
}

// ISO-8859-1 text in Quoted-Printable, lines of at most 76 with soft line breaks.
std::string QuotedPrintableBody(std::size_t size) {
    const std::vector<std::string> words = {"Gr=FC=DFe", "aus",    "der",   "Stra=DFe",
                                            "f=FCr",     "M=E4rz", "und",   "=A3",
                                            "Nachricht", "=3D",    "Score", "Zeile"};
    std::mt19937 random(2);
    std::string text;
    std::size_t line = 0;
    while (text.size() < size) {
        const std::string& word = words[random() % words.size()];
        if (line + word.size() + 1 > 75) {
            text += random() % 2 == 0 ? "=\r\n" : "\r\n";
            line = 0;
        }
        text += word;
        text += ' ';
        line += word.size() + 1;
    }
    return text;
}

void BM_DecodeTextBase64Utf8(benchmark::State& state) {
    const std::string body = Base64Body(Utf8Prose(kBodySize / 4 * 3));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeText(body, "utf-8", 'B', false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeTextBase64Utf8)->Unit(benchmark::kMillisecond);

void BM_DecodeTextQuotedPrintableLatin1(benchmark::State& state) {
    const std::string body = QuotedPrintableBody(kBodySize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeText(body, "iso-8859-1", 'Q', false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeTextQuotedPrintableLatin1)->Unit(benchmark::kMillisecond);

// Subject and From lines as newsreaders write them: one or two encoded words, a few plain.
std::vector<std::string> TypicalHeaderLines(std::size_t count) {
    const std::vector<std::string> lines = {
        "Subject: =?ISO-8859-1?Q?Re:_Gr=FC=DFe_aus_M=FCnchen?=",
        "Subject: =?UTF-8?B?W0FOTl0gTmV1ZSBWZXJzaW9uIGbDvHIgZGllIFN0cmHDn2U=?=",
        "From: =?iso-8859-15?q?J=F6rg_M=FCller?= <joerg@example.org>",
        "From: =?UTF-8?Q?Andr=C3=A9?= =?UTF-8?Q?_B=C3=A4cker?= <andre@example.net>",
        "Subject: =?windows-1252?Q?Preis:_20_=80?= =?windows-1252?Q?_(neu)?=",
        "Subject: Re: Score-Datei testen",
        "From: \"Hans Meier\" <hans@example.com>",
        "Subject: =?UTF-8?B?w4RyZ2VyIG1pdCBkZXIgU2NvcmUtRGF0ZWk=?= (war: Frage)",
    };
    std::vector<std::string> result;
    for (std::size_t i = 0; i < count; ++i) result.push_back(lines[i % lines.size()]);
    return result;
}

void BM_DecodeHeaderTypicalLines(benchmark::State& state) {
    const std::vector<std::string> lines = TypicalHeaderLines(100000);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(DecodeHeader(line));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_DecodeHeaderTypicalLines)->Unit(benchmark::kMillisecond);

// One header line of 5000 encoded words, about 100 KB, in three forms.
std::string LongLine(int form) {
    std::string line = "Subject: ";
    for (int i = 0; i < 5000; ++i) {
        switch (form) {
            case 0:  // words of one opening, merged into one in the first pass
                line += "=?UTF-8?Q?W=C3=B6rter?= ";
                break;
            case 1:  // words separated by plain text: one pass per word
                line += i % 2 == 0 ? "=?UTF-8?B?w6Rh?= xy " : "=?ISO-8859-1?Q?=E4?= xy ";
                break;
            default:  // adjacent words of alternating openings
                line += i % 2 == 0 ? "=?UTF-8?Q?=C3=A4b?= " : "=?ISO-8859-1?Q?=E4?= ";
                break;
        }
    }
    return line;
}

void BM_DecodeHeaderLongLine(benchmark::State& state) {
    const std::string line = LongLine(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeHeader(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.SetLabel(std::to_string(line.size()) + " bytes");
}
BENCHMARK(BM_DecodeHeaderLongLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
