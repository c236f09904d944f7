/*
 * Runs the website account's one HTTP exchange and hands its result to the window through the
 * shared SiteState. site_spawn_sync marks the state busy and records the current call number under
 * the mutex, then submits a job that performs site_request_agent_config on the job pool. The job
 * stores its result only if site_reset has not raised the number in the meantime. site_view copies
 * the fields out for drawing, and every access to the state in this file takes its mutex. The base
 * address comes from QUORREL_SITE when it is valid text, else from the built-in product address.
 */
#include "ui/site/site.h"

#include "net/http_client.h"
#include "platform/folders.h"
#include "platform/task_pool.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Passed to the request as its timeout; it is the 10 s bound the header promises for the whole
// exchange.
constexpr std::chrono::milliseconds kCallLimit{10000};
// The answer is a small JSON object; anything this large is not one.
constexpr size_t kMaxAnswerBytes = 1024 * 1024;

// Called only with the state's mutex held. A success replaces the look and clears the error. A
// failure sets the error but keeps the last look, so the window can still show what was loaded
// before.
void store_result(SiteState& site, Result<OverlayLook> result) {
    site.busy = false;
    if (result) {
        site.look = std::move(result).value();
        site.error.reset();
    } else {
        site.error = result.error();
    }
}

}  // namespace

// Copies under the lock so the frame draws from its own values without holding the mutex.
SiteView site_view(SiteState& site) {
    std::lock_guard lock(site.mutex);
    return SiteView{site.look, site.error, site.busy};
}

void site_reset(SiteState& site) {
    std::lock_guard lock(site.mutex);
    site.look.reset();
    site.error.reset();
    site.busy = false;
    // Raising the number is what drops the answers of jobs still running: each compares the number
    // it started with against this one before storing anything.
    ++site.call_number;
}

namespace {

// Strips every trailing slash so that appending "/api/agent/config" gives exactly one; "base//"
// becomes "base".
std::string without_end_slashes(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

std::string site_product_base() { return without_end_slashes(QUORREL_SITE_BASE); }

std::string site_base() {
    // A set but empty value passes this test, so the base becomes empty and the URL is just
    // "/api/agent/config".
    if (auto value = env_var("QUORREL_SITE"); value && utf8_is_valid(*value)) return without_end_slashes(*value);
    return site_product_base();
}

std::string site_agent_config_url() { return site_base() + "/api/agent/config"; }

Result<OverlayLook> site_request_agent_config(const std::string& token, const std::optional<Json>& params,
                                              std::stop_token stop) {
    HttpRequest request;
    request.url = site_agent_config_url();
    request.timeout = kCallLimit;
    request.max_body_bytes = kMaxAnswerBytes;
    request.headers = {{"Authorization", "Bearer " + token}};
    // With params the call is a PUT carrying {"params": ..., "mode": "merge"}; without them the
    // request keeps its default method and has no body.
    if (params) {
        request.method = "PUT";
        request.headers.emplace_back("Content-Type", "application/json");
        Json body = Json::object();
        body["params"] = *params;
        body["mode"] = "merge";
        request.body = json_dump(body);
    }
    HttpSendOptions options;
    // The stop token is copied into the callback, which the client can poll to end the call early.
    options.abort = [stop] { return stop.stop_requested(); };
    HttpResult answer = http_request(request, options);
    // Only a failure to get any answer lands here; every HTTP status, including errors, goes to
    // site_read_answer, which turns 401 and other non-200 statuses into texts.
    if (!answer) return make_error(site_no_answer_text(answer.error()));
    return site_read_answer(answer->status, answer->body);
}

void site_spawn_sync(const SiteLink& link, std::string token, std::optional<Json> params) {
    uint64_t number;
    {
        std::lock_guard lock(link.site->mutex);
        link.site->busy = true;
        // The number is read under the same lock that sets busy, so a site_reset after this point
        // makes this call's answer stale.
        number = link.site->call_number;
    }
    SiteLink own = link;  // the job keeps the state and the repaint handle alive
    auto job = [own, number, token = std::move(token), params = std::move(params)](std::stop_token stop) {
        Result<OverlayLook> result = make_error(site_no_answer_text("the call did not run"));
        try {
            // A thrown std::exception becomes the "did not answer" text instead of escaping the
            // job.
            result = site_request_agent_config(token, params, stop);
        } catch (const std::exception& e) {
            result = make_error(site_no_answer_text(e.what()));
        }
        // Worked out before the result is moved into the state, because the move leaves it
        // unusable.
        const bool saved = params.has_value() && result.ok();
        {
            std::lock_guard lock(own.site->mutex);
            // Returns without touching busy, because site_reset already cleared it for the newer
            // call.
            if (own.site->call_number != number) return;  // an account left since: not ours to show
            store_result(*own.site, std::move(result));
            if (own.repaint) own.repaint->request();
        }
        // The notice is sent after the lock is released, so the mutex is held only for the field
        // copies.
        if (saved) own.notices.send(std::string(kSiteSavedNotice));
    };
    // A missing pool is treated like a pool that refused the job.
    Status queued = link.jobs != nullptr ? link.jobs->submit(std::move(job))
                                         : Status(make_error("the window has no job pool"));
    // On refusal, busy is cleared and the refusal becomes the error; the last look stays.
    if (!queued) {
        std::lock_guard lock(link.site->mutex);
        link.site->busy = false;
        link.site->error = "could not start: " + queued.error();
    }
}

}  // namespace quorrel
