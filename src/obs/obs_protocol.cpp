// The obs-websocket 5 messages the program writes and the authentication it computes.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>

#include "obs/obs_shared.h"

namespace quorrel {

namespace {

// Integer "op" of a message, or nothing when it is missing, fractional or not a number.
std::optional<int64_t> message_op(const Json& message) {
    const Json* op = json_find(message, "op");
    if (op == nullptr) return std::nullopt;
    // A value held as unsigned is accepted only up to INT64_MAX, so 9223372036854775808 gives
    // nothing rather than a negative op.
    if (op->is_number_integer() && !op->is_number_unsigned()) return op->get<int64_t>();
    if (op->is_number_unsigned()) {
        uint64_t value = op->get<uint64_t>();
        if (value <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

}  // namespace

// EVP_EncodeBlock writes the terminating zero and returns the length without it, 44 for this
// digest.
std::string obs_sha256_base64(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // 32 bytes become 44 Base64 characters with one "=" of padding, plus the terminating zero.
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
}

// Two rounds, each hashing the Base64 text of the round before: first password followed by salt,
// then that result followed by challenge.
std::string obs_auth_string(std::string_view password, std::string_view salt, std::string_view challenge) {
    std::string secret = obs_sha256_base64(std::string(password) + std::string(salt));
    return obs_sha256_base64(secret + std::string(challenge));
}

std::string obs_identify_message(const std::optional<std::string>& authentication) {
    Json d = Json::object();
    d["rpcVersion"] = 1;
    // General, Config, Scenes, Inputs, Outputs, SceneItems and MediaInputs; no high-volume ones.
    d["eventSubscriptions"] = 463;
    // Without authentication the key is left out, not sent empty.
    if (authentication) d["authentication"] = *authentication;
    Json message = Json::object();
    message["op"] = 1;
    message["d"] = std::move(d);
    return json_dump(message);
}

std::string obs_request_message(const std::string& request_type, const std::string& request_id, const Json& data) {
    Json d = Json::object();
    d["requestType"] = request_type;
    d["requestId"] = request_id;
    // Only JSON null omits requestData; an empty object is still sent.
    if (!data.is_null()) d["requestData"] = data;
    Json message = Json::object();
    message["op"] = 6;
    message["d"] = std::move(d);
    return json_dump(message);
}

// A missing requestStatus or result counts as failure.
ObsRequestReply obs_reply_from_response(const Json& d) {
    const Json* status = json_find(d, "requestStatus");
    bool ok = status != nullptr && json_get_bool(*status, "result").value_or(false);
    if (ok) {
        const Json* data = json_find(d, "responseData");
        // A success without responseData still yields an empty object.
        return data != nullptr ? *data : Json::object();
    }
    if (status != nullptr) {
        std::optional<std::string> comment = json_get_string(*status, "comment");
        // With no usable comment the text names the requestType, or "request" when it is missing,
        // e.g. "OBS GetVersion failed".
        if (comment && !comment->empty()) return make_error(*comment);
    }
    std::string type = json_get_string(d, "requestType").value_or("request");
    return make_error("OBS " + type + " failed");
}

// Anything that does not parse, is not an object or has no integer op gives the default outcome:
// no reply and identified false.
ObsMessageOutcome obs_handle_message(ObsShared& shared, const ObsSettings& settings, std::string_view text) {
    ObsMessageOutcome outcome;
    std::optional<Json> message = json_parse(text);
    if (!message || !message->is_object()) return outcome;
    std::optional<int64_t> op = message_op(*message);
    if (!op) return outcome;
    const Json* d_member = json_find(*message, "d");
    const Json d = d_member != nullptr ? *d_member : Json();
    switch (*op) {
        // The password answers the salt and challenge only when both are strings; otherwise the
        // identify message goes without authentication, and the caller writes outcome.reply.
        case 0: {
            std::optional<std::string> authentication;
            if (const Json* auth = json_find(d, "authentication")) {
                auto salt = json_get_string(*auth, "salt");
                auto challenge = json_get_string(*auth, "challenge");
                if (salt && challenge) authentication = obs_auth_string(settings.password, *salt, *challenge);
            }
            outcome.reply = obs_identify_message(authentication);
            break;
        }
        // Marks the session connected before the "connected" handlers run, so they see that
        // status.
        case 2:
            obs_set_status(shared, ObsStatus{ObsStatus::Kind::Connected, {}});
            obs_dispatch_event(shared, "connected", Json::object());
            outcome.identified = true;
            break;
        // A message without eventType is dropped; missing eventData gives the handlers an empty
        // object.
        case 5: {
            std::optional<std::string> type = json_get_string(d, "eventType");
            if (!type) break;
            const Json* data = json_find(d, "eventData");
            obs_dispatch_event(shared, *type, data != nullptr ? *data : Json::object());
            break;
        }
        case 7: {
            ObsRequestReply reply = obs_reply_from_response(d);
            std::optional<std::string> id = json_get_string(d, "requestId");
            // With no requestId, or when obs_take_pending hands back no sender, the built reply is
            // dropped.
            if (!id) break;
            if (std::optional<ObsReplySender> sender = obs_take_pending(shared, *id))
                sender->send(std::optional<ObsRequestReply>(std::move(reply)));
            break;
        }
        default:
            break;
    }
    return outcome;
}

}  // namespace quorrel
