// IP addresses: their text forms, and which of them a request from this program must never reach.
#include "net/url.h"

namespace quorrel {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit; `| 0x20` folds upper to lower case, so 'C' (0x43) becomes 'c' and gives 12.
int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The URL Standard's IPv6 parser (embedded IPv4 included).
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    // Past the end this yields -1, which no byte can equal, so the end of input is never mistaken
    // for a character.
    auto at = [&](size_t i) -> int { return i < in.size() ? (unsigned char)in[i] : -1; };
    // A leading ':' is valid only as "::"; compress then records piece 1 as the place the zero run
    // goes.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        // A ':' right after a separator is a second "::", and only one is allowed.
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // At most four hex digits per piece; a fifth is neither '.', ':' nor the end, so it fails
        // below.
        while (length < 4 && at(p) != -1 && is_hex((unsigned char)at(p))) {
            value = value * 16 + unsigned(hex_value((unsigned char)at(p)));
            ++p;
            ++length;
        }
        // A '.' means the digits just read begin dotted IPv4: step back over them and reread as
        // decimal, which needs two free pieces (piece at most 6).
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> v4;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) ++p;
                    else return std::nullopt;
                }
                if (at(p) == -1 || !is_digit((unsigned char)at(p))) return std::nullopt;
                while (at(p) != -1 && is_digit((unsigned char)at(p))) {
                    unsigned number = unsigned(at(p) - '0');
                    // A part that starts with 0 may have no more digits, so "01" is refused while
                    // "0" is accepted.
                    if (!v4) v4 = number;
                    else if (*v4 == 0) return std::nullopt;
                    else v4 = *v4 * 10 + number;
                    if (*v4 > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = uint16_t(address[piece] * 0x100 + *v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            // The embedded IPv4 must end the text, and piece has already moved past both of its
            // pieces.
            break;
        } else if (at(p) == ':') {
            ++p;
            // A ':' at the very end, as in "1:", is refused.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = uint16_t(value);
        ++piece;
    }
    // The pieces read after the "::" move to the end. For "1::2": piece is 2, compress is 1, swaps
    // is 1, and swapping address[7] with address[1] gives 1,0,0,0,0,0,0,2.
    if (compress) {
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

bool local_or_special_ipv4(uint32_t v) {
    // `a` and `b` are the first two octets of the dotted form.
    const unsigned a = v >> 24, b = (v >> 16) & 0xFF;
    return a == 0 || a == 10 || a == 127                 // "this network", private, loopback
           || (a == 100 && b >= 64 && b <= 127)          // shared address space (carrier NAT)
           || (a == 169 && b == 254)                     // link-local
           || (a == 172 && b >= 16 && b <= 31)           // private
           || (a == 192 && b == 168)                     // private
           || (a == 198 && (b == 18 || b == 19))         // benchmarking networks
           || a >= 224;                                  // multicast, reserved, broadcast
}

}  // namespace

bool ip_is_v4_mapped(const IpAddress& address) {
    // The ::ffff:a.b.c.d form: five zero pieces, then 0xFFFF.
    if (!address.v6) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (address.pieces[i] != 0) return false;
    return address.pieces[5] == 0xFFFF;
}

std::optional<IpAddress> ipv6_from_text(std::string_view text) {
    auto pieces = parse_ipv6(text);
    if (!pieces) return std::nullopt;
    return IpAddress{true, 0, *pieces};
}

std::string ip_to_text(const IpAddress& address) {
    std::string out;
    if (!address.v6) {
        for (int i = 3; i >= 0; --i) {
            out += std::to_string((address.v4 >> (8 * i)) & 0xFF);
            if (i) out.push_back('.');
        }
        return out;
    }
    // The first longest run of two or more zero pieces is written as "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address.pieces[size_t(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address.pieces[size_t(j)] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // A run at the start writes "::"; elsewhere the piece before already ended in ':', so
            // one more is enough. 1,0,0,0,0,0,0,1 gives "1::1".
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        uint16_t v = address.pieces[size_t(i)];
        bool started = false;
        // Leading zero digits are dropped, but shift 0 always prints one digit, so a zero piece
        // becomes "0".
        for (int shift = 12; shift >= 0; shift -= 4) {
            int d = (v >> shift) & 15;
            if (d || started || shift == 0) {
                out.push_back(digits[d]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

std::optional<IpAddress> ip_from_text(std::string_view text) {
    // Any colon selects IPv6, and brackets are not accepted here.
    if (text.find(':') != std::string_view::npos) {
        return ipv6_from_text(text);
    }
    // Exactly four parts of one to three decimal digits, each at most 255.
    uint32_t v = 0;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A fifth part is refused through ++parts, and the three-digit limit keeps n below 1000
        // before the 255 check.
        if (part.empty() || part.size() > 3 || ++parts > 4) return std::nullopt;
        unsigned n = 0;
        for (unsigned char c : part) {
            if (!is_digit(c)) return std::nullopt;
            n = n * 10 + unsigned(c - '0');
        }
        if (n > 255) return std::nullopt;
        v = (v << 8) | n;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return IpAddress{false, v, {}};
}

bool ip_is_local_or_special(const IpAddress& address) {
    if (!address.v6) return local_or_special_ipv4(address.v4);
    const auto& p = address.pieces;
    if (ip_is_v4_mapped(address)) return local_or_special_ipv4((uint32_t(p[6]) << 16) | p[7]);
    bool zero_head = true;
    // Seven zero pieces followed by 0 or 1 match only :: and ::1.
    for (std::size_t i = 0; i < 7; ++i) zero_head = zero_head && p[i] == 0;
    if (zero_head && (p[7] == 0 || p[7] == 1)) return true;  // :: and ::1
    if ((p[0] & 0xFE00) == 0xFC00) return true;              // fc00::/7 unique local
    if ((p[0] & 0xFFC0) == 0xFE80) return true;              // fe80::/10 link-local
    if ((p[0] & 0xFF00) == 0xFF00) return true;              // ff00::/8 multicast
    return false;
}

}  // namespace quorrel
