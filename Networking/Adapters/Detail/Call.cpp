/*
 * Turns a stored operation back into the client call it stands for, reading only the pointers that
 * the operation's factory set.
 */
#include <Networking/Adapters/Detail/Call.h>

namespace Velgar::Networking::detail {

std::string_view Call::method() const {
    switch (operation_) {
        case Operation::Get:
            return "GET";
        case Operation::Head:
            return "HEAD";
        case Operation::PostForm:
        case Operation::PostBody:
            return "POST";
        case Operation::Send:
            break;
    }
    // Only Send gets here; method_ is null for the other operations, so they must return inside
    // the switch.
    return *method_;
}

Response Call::on(IHttpClient& client) const {
    switch (operation_) {
        case Operation::Get:
            return client.get(*request_, *options_);
        case Operation::Head:
            return client.head(*request_, *options_);
        case Operation::PostForm:
            // Dereferencing parts_ rather than body_ selects the multipart overload of post.
            return client.post(*request_, *parts_, *options_);
        case Operation::PostBody:
            return client.post(*request_, *body_, *options_);
        case Operation::Send:
            break;
    }
    return client.send(*request_, *method_, *body_, *options_);
}

}  // namespace Velgar::Networking::detail
