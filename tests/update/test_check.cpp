/*
 * Checks the update check against a fake website. It covers which manifest documents are accepted,
 * how each site reply maps to an UpdateStatus and an error text, how redirects are limited to
 * HTTPS on the same host, and the notice shown to the user. Each check_for_update_at call also
 * records its result where update_state() reads it back, and the tests compare the two.
 */
#include <gtest/gtest.h>

#include "peers/fake_site.h"
#include "net/http_client.h"
#include "update/update.h"
#include "update/update_site.h"

using namespace quorrel;

namespace {

// Any 64 lower-case hex digits serve as a well-formed checksum; nothing ever checks a download
// against it here.
const std::string k_sha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string manifest_json(const std::string& version, const std::string& url, const std::string& sha) {
    return json_dump(Json{{"version", version}, {"url", url}, {"sha256", sha}});
}

}  // namespace

// Each case is validated on its own against the same base, so one bad member or one URL that
// leaves the site makes a whole manifest invalid. Members the validator does not know are ignored.
TEST(UpdateCheck, ValidatesTheManifestInOrder) {
    const std::string base = "https://quorrel.example";
    const std::string url = base + "/download/quorrel-desktop-0.5.0.exe";
    struct Case {
        const char* name;
        Json document;
        bool valid;
    };
    const Case cases[] = {
        {"complete", {{"version", "0.5.0"}, {"url", url}, {"sha256", k_sha}}, true},
        {"extra members ignored", {{"notes", 1}, {"version", "0.5.0"}, {"url", url}, {"sha256", k_sha}}, true},
        {"version a number", {{"version", 5}, {"url", url}, {"sha256", k_sha}}, false},
        {"version missing", {{"url", url}, {"sha256", k_sha}}, false},
        {"url null", {{"version", "0.5.0"}, {"url", nullptr}, {"sha256", k_sha}}, false},
        {"sha256 an array", {{"version", "0.5.0"}, {"url", url}, {"sha256", Json::array()}}, false},
        {"two-part version", {{"version", "0.5"}, {"url", url}, {"sha256", k_sha}}, false},
        {"suffixed version", {{"version", "0.5.0-beta"}, {"url", url}, {"sha256", k_sha}}, false},
        {"other host", {{"version", "0.5.0"}, {"url", "https://evil.example/download/q.exe"}, {"sha256", k_sha}}, false},
        {"host prefix trick", {{"version", "0.5.0"}, {"url", base + ".evil.example/download/q.exe"}, {"sha256", k_sha}}, false},
        {"http scheme", {{"version", "0.5.0"}, {"url", "http://quorrel.example/download/q.exe"}, {"sha256", k_sha}}, false},
        {"outside download path", {{"version", "0.5.0"}, {"url", base + "/files/q.exe"}, {"sha256", k_sha}}, false},
        {"not an exe", {{"version", "0.5.0"}, {"url", base + "/download/q.zip"}, {"sha256", k_sha}}, false},
        {"short sha", {{"version", "0.5.0"}, {"url", url}, {"sha256", k_sha.substr(1)}}, false},
        {"non-hex sha", {{"version", "0.5.0"}, {"url", url}, {"sha256", "g" + k_sha.substr(1)}}, false},
        {"array document", Json::array({"0.5.0", url, k_sha}), false},
        {"string document", "0.5.0", false},
    };
    // The case name is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(validate_manifest(c.document, base).has_value(), c.valid) << c.name;

    // A checksum in capitals passes validation and comes back lower-cased, while the URL and
    // version come back unchanged.
    Json upper{{"version", "0.5.0"}, {"url", url}, {"sha256", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"}};
    auto manifest = validate_manifest(upper, base);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(manifest->url, url);
    EXPECT_EQ(manifest->version, "0.5.0");
}

// The running version is evidently 0.4.17, since "same" is UpToDate. Versions compare by number,
// not as text: 0.10.0 is newer even though "0.10.0" sorts before "0.4.17" as a string. A malformed
// manifest counts as "up to date", while HTTP errors and an oversized reply count as failures.
TEST(UpdateCheck, OutcomesAgainstTheSite) {
    FakeSite site;
    const std::string download = site.base_url() + "/download/quorrel-desktop.exe";
    struct Case {
        const char* name;
        FakeReply reply;
        UpdateStatus status;
        std::string error;
    };
    const Case cases[] = {
        {"newer", FakeReply(200, manifest_json("0.10.0", download, k_sha)), UpdateStatus::Available, ""},
        {"same", FakeReply(200, manifest_json("0.4.17", download, k_sha)), UpdateStatus::UpToDate, ""},
        {"older", FakeReply(200, manifest_json("0.4.9", download, k_sha)), UpdateStatus::UpToDate, ""},
        {"malformed", FakeReply(200, manifest_json("1.0", download, k_sha)), UpdateStatus::UpToDate, ""},
        {"empty object", FakeReply(200, "{}"), UpdateStatus::UpToDate, ""},
        {"not found", FakeReply(404, "Not found"), UpdateStatus::Failed, "the site answered HTTP 404"},
        {"server error", FakeReply(500, "{}"), UpdateStatus::Failed, "the site answered HTTP 500"},
        {"huge", FakeReply(200, std::string(k_manifest_max_bytes + 1, ' ')), UpdateStatus::Failed,
         "the reply is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        // The route is replaced on every loop, and the site gets exactly one request per case.
        site.set_route("/api/desktop/latest", c.reply);
        UpdateState outcome = check_for_update_at(site.base_url());
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        // The stored state must match what the call returned, because the window later reads it
        // from there.
        UpdateState stored = update_state();
        EXPECT_EQ(stored.status, outcome.status) << c.name;
        EXPECT_EQ(stored.error, outcome.error) << c.name;
    }
    EXPECT_EQ(site.count("/api/desktop/latest"), std::size(cases));
    EXPECT_EQ(site.requests().front().method, "GET");
}

// 0.4.18 is only one patch step above the running version, and that is enough to count as
// available. The stored manifest carries the lower-cased checksum.
TEST(UpdateCheck, NewerManifestIsKeptForTheWindow) {
    FakeSite site;
    const std::string download = site.base_url() + "/download/quorrel-desktop.exe";
    site.set_json("/api/desktop/latest", manifest_json("0.4.18", download, "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"));
    UpdateState outcome = check_for_update_at(site.base_url());
    ASSERT_EQ(outcome.status, UpdateStatus::Available);
    UpdateState stored = update_state();
    EXPECT_EQ(stored.manifest.version, "0.4.18");
    EXPECT_EQ(stored.manifest.url, download);
    EXPECT_EQ(stored.manifest.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(update_check_notice(stored), "Version 0.4.18 is available");
}

// A cut-off JSON body is a failure whose message mentions the parse error but does not carry the
// bracketed exception tag. The notice adds "Update check failed: " in front of it.
TEST(UpdateCheck, BrokenJsonAndTransportFailuresAreFailures) {
    FakeSite site;
    site.set_json("/api/desktop/latest", "{\"version\": ");
    UpdateState broken = check_for_update_at(site.base_url());
    EXPECT_EQ(broken.status, UpdateStatus::Failed);
    EXPECT_NE(broken.error.find("parse error"), std::string::npos) << broken.error;
    EXPECT_EQ(broken.error.find("[json.exception"), std::string::npos) << broken.error;
    EXPECT_EQ(update_check_notice(broken), "Update check failed: " + broken.error);

    // The site is destroyed at the end of this block, so its port no longer answers when the check
    // connects.
    uint16_t closed_port;
    {
        FakeSite gone;
        closed_port = gone.port();
    }
    UpdateState unreachable = check_for_update_at("https://127.0.0.1:" + std::to_string(closed_port));
    EXPECT_EQ(unreachable.status, UpdateStatus::Failed);
    EXPECT_FALSE(unreachable.error.empty());
}

// A redirect to plain HTTP ends the check before any request reaches the HTTP site.
TEST(UpdateCheck, RedirectsOnlyToHttps) {
    FakeSite site;
    FakeSite plain(FakeSite::Scheme::Http);
    plain.set_json("/api/desktop/latest", "{}");
    site.set_route("/api/desktop/latest", FakeReply(301, "", {{"Location", plain.base_url() + "/api/desktop/latest"}}));
    UpdateState outcome = check_for_update_at(site.base_url());
    EXPECT_EQ(outcome.status, UpdateStatus::Failed);
    EXPECT_EQ(plain.count("/api/desktop/latest"), 0u);
}

// The manifest and the download may move on the site, never to another server, however it is named.
TEST(UpdateCheck, RedirectsStayOnTheSiteItself) {
    FakeSite site;
    FakeSite other;
    other.set_json("/api/desktop/latest", "{}");
    site.set_json("/moved/latest", "{}");
    // This points at the same port under another host name, and it is still expected to be refused
    // as another host.
    const std::string same_site_other_name = "https://localhost:" + std::to_string(site.port()) + "/moved/latest";
    struct Case {
        std::string location;
        bool followed;
    } cases[] = {
        {site.base_url() + "/moved/latest", true},
        {"/moved/latest", true},
        {other.base_url() + "/api/desktop/latest", false},
        {same_site_other_name, false},
    };
    for (const auto& c : cases) {
        site.set_route("/api/desktop/latest", FakeReply(302, "", {{"Location", c.location}}));
        // Counts add up across cases, so each case measures its own difference from this starting
        // value.
        const size_t before = site.count("/moved/latest");
        UpdateState outcome = check_for_update_at(site.base_url());
        if (c.followed) {
            EXPECT_EQ(outcome.status, UpdateStatus::UpToDate) << c.location << ": " << outcome.error;
            EXPECT_EQ(site.count("/moved/latest"), before + 1) << c.location;
        } else {
            EXPECT_EQ(outcome.status, UpdateStatus::Failed) << c.location;
            EXPECT_NE(outcome.error.find("another host"), std::string::npos) << outcome.error;
            EXPECT_EQ(site.count("/moved/latest"), before) << c.location;
        }
    }
    EXPECT_EQ(other.count("/api/desktop/latest"), 0u);

    // A loop ends after a few hops instead of running until the time-out.
    // The hops are counted at the site: on a machine too busy to make them all within the check's
    // time limit the error is the time-out, but never more requests than the hop limit allows.
    site.set_route("/api/desktop/latest", FakeReply(302, "", {{"Location", "/api/desktop/latest"}}));
    // This route now redirects to itself.
    const size_t asked_before = site.count("/api/desktop/latest");
    UpdateState looping = check_for_update_at(site.base_url());
    EXPECT_EQ(looping.status, UpdateStatus::Failed);
    // The first request plus at most max_redirects follow-ups: with a limit of 5, at most 6
    // requests reach the site.
    EXPECT_LE(site.count("/api/desktop/latest") - asked_before, static_cast<size_t>(HttpRequest{}.max_redirects) + 1);
    const bool gave_up = looping.error.find("redirects") != std::string::npos;
    const bool timed_out = looping.error.find("timed out") != std::string::npos;
    EXPECT_TRUE(gave_up || timed_out) << looping.error;
}

// UpToDate and Available ignore the error text; Failed puts it after a fixed prefix.
TEST(UpdateCheck, NoticeTexts) {
    EXPECT_EQ(update_check_notice(UpdateState{UpdateStatus::UpToDate, {}, {}}), "You have the latest version");
    EXPECT_EQ(update_check_notice(UpdateState{UpdateStatus::Failed, {}, "the site answered HTTP 502"}),
              "Update check failed: the site answered HTTP 502");
    EXPECT_EQ(update_check_notice(UpdateState{UpdateStatus::Available, {"1.0.0", "u", k_sha}, {}}), "Version 1.0.0 is available");
}
