// Velgar::NotNull<T>: a smart pointer that is never null.
//
//   std::shared_ptr<IHttpClient> base = createHttpClient(HttpClientType::Cpr);
//   Velgar::NotNull<std::shared_ptr<IHttpClient>> client(base);  // throws if null
//   client->get(request, options);
//
// Construction is the only check: it throws std::invalid_argument for a null
// pointer, so whoever holds a NotNull never has to test it again.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace Velgar {

template <typename T>
class NotNull {
public:
    explicit NotNull(T pointer) : pointer_(std::move(pointer)) {
        if (pointer_ == nullptr) {
            throw std::invalid_argument("Velgar::NotNull constructed from a null pointer");
        }
    }
    NotNull(std::nullptr_t) = delete;
    // Copies only, no moves: a move would leave the source holding null. An
    // rvalue is copied, and a NotNull of a move-only pointer cannot be moved.
    NotNull(const NotNull&) = default;
    NotNull& operator=(const NotNull&) = default;

    const T& get() const noexcept { return pointer_; }
    decltype(auto) operator->() const noexcept { return pointer_.operator->(); }
    decltype(auto) operator*() const noexcept { return *pointer_; }

private:
    T pointer_;
};

}  // namespace Velgar
