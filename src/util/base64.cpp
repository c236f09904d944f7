#include "util/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace quorrel {

namespace {

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length; split longer input on a multiple of three bytes.
    constexpr std::size_t kStep = 3 * (1u << 28);
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kStep) {
        std::size_t n = std::min(kStep, bytes.size() - at);
        int got = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                  reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
        written += static_cast<std::size_t>(got);
    }
    out.resize(written);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.empty()) return std::string();
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    // EVP_DecodeBlock skips blanks and stops at odd characters on its own terms; the text is
    // checked here first so that only exact Base64 is read.
    std::size_t padding = 0;
    if (text.back() == '=') {
        ++padding;
        if (text[text.size() - 2] == '=') ++padding;
    }
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!is_base64_char(text[i])) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int got = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (got < 0 || static_cast<std::size_t>(got) != out.size()) return std::nullopt;
    // The block decoder counts the padding as zero bytes.
    out.resize(out.size() - padding);
    return out;
}

}  // namespace quorrel
