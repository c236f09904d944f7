#pragma once
// The Dota 2 game-state mapping: statistics of every in-match post, and events from the change
// against the previous accepted post (kills, deaths, assists, level-ups, kill streaks, the match
// start and result).
#include "plugins/official/gsi.h"

namespace quorrel {

// {"finished": ""}: the match id whose end was already announced.
Json dota2_new_session_state();
GsiUpdate dota2_apply_payload(const Json* previous, const Json& payload, const Json& state);
// In a match: "map" and "player" truthy and "player"."kills" a number.
bool dota2_in_match(const Json& payload);

}  // namespace quorrel
