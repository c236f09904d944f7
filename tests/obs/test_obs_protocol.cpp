// The messages and address rules of the OBS session, without a socket.
#include <gtest/gtest.h>

#include "obs/obs_shared.h"
#include "peers/fake_obs_server.h"

namespace quorrel {
namespace {

// The expected string is the one given for the example salt and challenge. The two calls below
// then check that the client and the fake server agree on other inputs.
TEST(ObsProtocol, AuthenticationMatchesThePublishedExample) {
    EXPECT_EQ(obs_auth_string("supersecretpassword", kFakeObsExampleSalt, kFakeObsExampleChallenge),
              "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
    // The fake server computes it on its own; both must agree on other inputs too.
    EXPECT_EQ(obs_auth_string("", "s", "c"), fake_obs_auth_string("", "s", "c"));
    // The password holds bytes above 0x7F, so both sides must hash the same raw UTF-8 bytes.
    EXPECT_EQ(obs_auth_string("p\xC3\xA4ss", "salt", "chal"), fake_obs_auth_string("p\xC3\xA4ss", "salt", "chal"));
}

// A SHA-256 digest is 32 bytes, which Base64 writes as 10 full groups of 3 bytes plus 2 left over.
// That makes 11 groups of 4 characters, 44 in all with one '=' of padding.
TEST(ObsProtocol, Sha256Base64IsAlways44Characters) {
    // SHA-256 of the empty text, in Base64.
    EXPECT_EQ(obs_sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    // A 1000-character input shows the length does not depend on the input's size.
    EXPECT_EQ(obs_sha256_base64(std::string(1000, 'x')).size(), 44u);
}

// The comparison is byte-exact, so key order and spacing matter. Without a password string, the
// authentication key is left out entirely rather than written as null.
TEST(ObsProtocol, IdentifyMessageBytes) {
    EXPECT_EQ(obs_identify_message(std::nullopt), R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":463}})");
    EXPECT_EQ(obs_identify_message(std::string("abc=")),
              R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":463,"authentication":"abc="}})");
}

// Null data leaves out requestData. An empty object sends "requestData":{}. The requestId always
// goes out as a string.
TEST(ObsProtocol, RequestMessageBytes) {
    EXPECT_EQ(obs_request_message("GetStats", "7", Json()), R"({"op":6,"d":{"requestType":"GetStats","requestId":"7"}})");
    EXPECT_EQ(obs_request_message("GetStats", "8", Json::object()),
              R"({"op":6,"d":{"requestType":"GetStats","requestId":"8","requestData":{}}})");
    EXPECT_EQ(obs_request_message("SetCurrentProgramScene", "9", Json{{"sceneName", "B"}}),
              R"({"op":6,"d":{"requestType":"SetCurrentProgramScene","requestId":"9","requestData":{"sceneName":"B"}}})");
}

TEST(ObsProtocol, ReplyFromResponse) {
    struct Case {
        const char* d;
        bool ok;
        const char* expected;  // the response data as JSON text, or the error text
    };
    // The cases show the reply rules. Result true without responseData gives an empty object,
    // while an explicit null stays null. Result false gives the comment. An empty or non-string
    // comment falls back to "OBS <requestType> failed". A missing or non-string requestType gives
    // "OBS request failed". A result written as the string "true" counts as a failure.
    const Case cases[] = {
        {R"({"requestType":"A","requestStatus":{"result":true},"responseData":{"x":1}})", true, R"({"x":1})"},
        {R"({"requestType":"A","requestStatus":{"result":true}})", true, "{}"},
        {R"({"requestType":"A","requestStatus":{"result":true},"responseData":null})", true, "null"},
        {R"({"requestType":"A","requestStatus":{"result":false,"comment":"No source was found."}})", false,
         "No source was found."},
        {R"({"requestType":"GetCurrentProgramScene","requestStatus":{"result":false,"comment":""}})", false,
         "OBS GetCurrentProgramScene failed"},
        {R"({"requestStatus":{"result":false}})", false, "OBS request failed"},
        {R"({"requestType":5,"requestStatus":{"result":"true"}})", false, "OBS request failed"},
        {R"({"requestType":"A","requestStatus":{"result":false,"comment":7}})", false, "OBS A failed"},
        {R"({"requestType":"A"})", false, "OBS A failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        // Every case text is valid JSON, so the parse result is dereferenced directly.
        ObsRequestReply reply = obs_reply_from_response(*json_parse(c.d));
        ASSERT_EQ(reply.ok(), c.ok);
        // Compares the dumped text so that "{}" and "null" are told apart.
        if (c.ok)
            EXPECT_EQ(json_dump(reply.value()), c.expected);
        else
            EXPECT_EQ(reply.error(), c.expected);
    }
}

TEST(ObsProtocol, UrlParsing) {
    const std::string kForm = "write it as ws://host:port (ws://127.0.0.1:4455 for OBS on this PC)";
    const std::string kMissing = "ws:// is missing; " + kForm;
    struct Case {
        const char* url;
        // A null host marks a case that must fail. The last field then holds the expected error
        // text instead of the target.
        const char* host;  // nullptr: the error below
        uint16_t port;
        std::string target_or_error;
    };
    // The port falls back to 4455 when it is missing, empty, non-numeric or above 65535, while 0
    // is kept as written. The path defaults to "/", the query is kept and the fragment dropped.
    // User info is dropped, IPv6 brackets are stripped, and wss and http schemes are accepted.
    const Case cases[] = {
        {"ws://127.0.0.1:4455", "127.0.0.1", 4455, "/"},
        {"ws://localhost", "localhost", 4455, "/"},
        {"ws://localhost:", "localhost", 4455, "/"},
        {"ws://localhost:abc", "localhost", 4455, "/"},
        {"ws://localhost:65536", "localhost", 4455, "/"},
        {"ws://localhost:0", "localhost", 0, "/"},
        {"ws://localhost:65535/obs?x=1#frag", "localhost", 65535, "/obs?x=1"},
        {"wss://user:pw@obs.lan:4460", "obs.lan", 4460, "/"},
        {"http://[::1]:4456/", "::1", 4456, "/"},
        {"ws://[::1]", "::1", 4455, "/"},
        {"ws://h?q", "h", 4455, "/?q"},
        // Errors show the url's scheme and host only, never user info, path or query, and say how
        // the url is written. An address typed as OBS's Connect Info shows it, without ws://, is
        // told apart.
        {"not a url", nullptr, 0, "bad OBS url: " + kForm},
        {"", nullptr, 0, "bad OBS url: " + kForm},
        {"ws//secret", nullptr, 0, "bad OBS url: " + kForm},
        {"ws://bad%zz", nullptr, 0, "bad OBS url ws://bad%zz: " + kForm},
        {"ws://user:secret@obs.lan:4455/%zz?pw=secret", nullptr, 0, "bad OBS url ws://obs.lan:4455: " + kForm},
        {"ws:/path-only", nullptr, 0, "bad OBS url: " + kForm},
        {"ws://:4455", nullptr, 0, "bad OBS url: " + kForm},
        {"ws://user@:4455", nullptr, 0, "bad OBS url: " + kForm},
        {"127.0.0.1:4455", nullptr, 0, "bad OBS url: " + kMissing},
        {"192.168.1.5:4455", nullptr, 0, "bad OBS url: " + kMissing},
        {"localhost:4455", nullptr, 0, "bad OBS url: " + kMissing},
        {"obs-pc.lan", nullptr, 0, "bad OBS url: " + kMissing},
        {"[::1]:4455", nullptr, 0, "bad OBS url: " + kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Result<ObsAddress> address = obs_parse_url(c.url);
        if (c.host == nullptr) {
            ASSERT_FALSE(address.ok());
            EXPECT_EQ(address.error(), c.target_or_error);
            // Skips the checks below so a failed address is never dereferenced.
            continue;
        }
        ASSERT_TRUE(address.ok()) << address.error();
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->target, c.target_or_error);
    }
}

}  // namespace
}  // namespace quorrel
