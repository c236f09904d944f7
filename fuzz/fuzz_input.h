#pragma once
// Shared by the fuzz targets: how one fuzz input is read as text and cut into the several pieces
// (bodies, messages, rules and lines) that a parser meets one after another, and how a target
// stops on a broken promise of the code it tests. Pieces are separated by NUL bytes, which no
// JSON text, URL or log rule holds, so that real captures joined with NUL make good seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quorrel::fuzz {

inline std::string_view input_text(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The pieces between NUL bytes, empty ones included, at most `limit` of them (the last piece then
// holds the rest, NULs included).
inline std::vector<std::string_view> split_pieces(std::string_view text, size_t limit = 64) {
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < limit) {
        size_t nul = text.find('\0');
        if (nul == std::string_view::npos) break;
        pieces.push_back(text.substr(0, nul));
        text.remove_prefix(nul + 1);
    }
    pieces.push_back(text);
    return pieces;
}

// A broken promise is a fault like a crash: the fuzzer keeps the input that showed it.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
    std::abort();
}

}  // namespace quorrel::fuzz
