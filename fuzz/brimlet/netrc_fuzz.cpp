// Fuzzes the .netrc reader: any text must give an entry, none, or a NetrcError, and no message
// may hold a password written in the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brimlet/netrc.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The tokens after a "password" token: a message must hold none of them. Only long tokens of
// letters and digits count, other than keywords and the host, which messages may name anyway.
std::vector<std::string> Passwords(std::string_view text, std::string_view host) {
    std::vector<std::string> tokens;
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (end > at) tokens.emplace_back(text.substr(at, end - at));
        at = end;
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i] != "password") continue;
        const std::string& word = tokens[i + 1];
        const bool plain = std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
        if (!plain || word.size() < 8 || host.find(word) != std::string_view::npos ||
            word == "password" || word == "machine" || word == "default")
            continue;
        words.push_back(word);
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line names the host asked for, the rest is the file.
    const std::size_t lf = input.find('\n');
    const std::string_view host =
        lf == std::string_view::npos ? "news.example" : input.substr(0, lf);
    const std::string_view text = lf == std::string_view::npos ? input : input.substr(lf + 1);
    try {
        std::optional<brimlet::Credentials> found = brimlet::ParseNetrc(text, host, "~/.netrc");
        if (found && found->login.empty() && !found->password.empty()) std::abort();
    } catch (const brimlet::NetrcError& error) {
        const std::string_view message = error.what();
        for (const std::string& password : Passwords(text, host))
            if (message.find(password) != std::string_view::npos) std::abort();
    }
    return 0;
}
