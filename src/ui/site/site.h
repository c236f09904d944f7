#pragma once
// The website account: the one HTTP call that loads or saves the overlay look with the account's
// agent token, and the short job that runs it off the frame loop and hands the result to the
// window through SiteState. Calls are numbered: "Connect" and "Disconnect" start a new number, and
// the answer of a call started under an older number is dropped, so a slow answer for the account
// just left can never show up in (or be saved into) the next one.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "ui/repaint.h"
#include "ui/site/look.h"
#include "util/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

class TaskPool;

// Shared by the window and every account job; the mutex is held only for a few field copies.
struct SiteState {
    std::mutex mutex;
    std::optional<OverlayLook> look;
    std::optional<std::string> error;
    bool busy = false;
    uint64_t call_number = 0;  // raised by Connect and Disconnect
};

// What a call copies out for the frame.
struct SiteView {
    std::optional<OverlayLook> look;
    std::optional<std::string> error;
    bool busy = false;
};
SiteView site_view(SiteState& site);

// Forgets the account's state, for Disconnect and before Connect starts a new one: no look, no
// error, not busy, and the answers of the calls still running are dropped.
void site_reset(SiteState& site);

// QUORREL_SITE when it is set (even empty) and valid text, else the product website; every "/"
// at the end removed.
std::string site_base();
// The product website this program was built for ("Open builder"), every "/" at the end removed.
std::string site_product_base();
// site_base() + "/api/agent/config".
std::string site_agent_config_url();

// The whole exchange, at most 10 s: GET without params, PUT {"params": params, "mode": "merge"}
// with them. Ends early (as not answered) when `stop` fires.
Result<OverlayLook> site_request_agent_config(const std::string& token, const std::optional<Json>& params,
                                              std::stop_token stop = {});

// What an account job needs of the window.
struct SiteLink {
    std::shared_ptr<SiteState> site;
    TaskPool* jobs = nullptr;
    std::shared_ptr<UiRepaint> repaint;  // may be null (no window to wake)
    Sender<std::string> notices;
};

inline constexpr std::string_view kSiteSavedNotice = "Saved. OBS shows it within about 15 seconds.";

// Marks the state busy and runs the call on the job pool. When its number is still the current
// one, the end stores the look (and clears the error) or the error, ends busy, and asks for a
// repaint; a save that the website answered with a look also sends kSiteSavedNotice. A pool that
// refuses the job leaves the refusal as the error.
void site_spawn_sync(const SiteLink& link, std::string token, std::optional<Json> params);

}  // namespace quorrel
