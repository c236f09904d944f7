// The rewrite of Rocket League's DefaultStatsAPI.ini by the install action: the input's first piece
// (up to the first NUL byte) is the plugin's settings as JSON, which give the rate, the rest is the
// file as found on disk. The rewritten file must set the rate and be left as it is by a second run
// (when no stray carriage return makes its line endings ambiguous).
#include <charconv>

#include "fuzz_input.h"
#include "plugins/rocketleague/rl_install.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size), 2);
    const std::string_view ini = pieces.back();
    Json settings = Json::object();
    if (pieces.size() == 2) {
        if (auto parsed = json_parse(pieces[0])) settings = std::move(*parsed);
    }
    const std::string rate = rl_packet_send_rate_text(settings);
    int value = 0;
    const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), value);
    fuzz::require(error == std::errc() && end == rate.data() + rate.size() && value >= 1 && value <= 120,
                  "the rate is a whole number from 1 to 120");

    const std::string once = rl_set_packet_send_rate(ini, rate);
    fuzz::require(once.find("PacketSendRate=" + rate) != std::string::npos, "the rate is set");
    // A carriage return that ends no line (only an unterminated last line can end in one) is text
    // whose line ending a second run may read differently; every other file is edited once for all.
    bool stray_return = false;
    for (size_t i = 0; i < ini.size(); ++i)
        if (ini[i] == '\r' && (i + 1 == ini.size() || ini[i + 1] != '\n')) stray_return = true;
    if (!stray_return) fuzz::require(rl_set_packet_send_rate(once, rate) == once, "a second run changes nothing");
    return 0;
}
