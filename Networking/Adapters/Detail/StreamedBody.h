// Whether a retrying adapter may make a further attempt of a call whose body
// Options::readCallback streams: only once the caller's rewindCallback put
// it back at its start. Internal to the library.
//
//   if (!detail::mayResendBody(call, attempt)) {
//       return attempt;   // its message now says why no attempt follows
//   }
#pragma once

#include <Networking/Adapters/Detail/Call.h>

namespace Velgar::Networking::detail {

// Whether `call` sends a body from Options::readCallback.
bool streamsBody(const Call& call);
// Whether a streamed body, if any, could be sent again (a rewindCallback is
// given); nothing is rewound.
bool canResendBody(const Call& call);
// Rewinds a streamed body before a further attempt. False when it cannot,
// `attempt`'s error message then saying why it is the last.
bool mayResendBody(const Call& call, Response& attempt);

}  // namespace Velgar::Networking::detail
