/*
 * Runs libcurl's global set-up behind a once-flag, so concurrent callers wait for the attempt
 * under way.
 */
#include <Networking/Transport/LibcurlGlobal.h>

#include <mutex>
#include <stdexcept>

#include <curl/curl.h>

namespace Velgar::Networking::detail {

void initialiseLibcurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            // Throwing leaves the flag unset, so the next call tries again.
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

}  // namespace Velgar::Networking::detail
