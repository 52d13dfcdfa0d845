// A library that exports an internal function, for the check that must
// refuse it.
namespace Velgar::Networking::detail {

__attribute__((visibility("default"))) int leakedInternal() {
    return 1;
}

}  // namespace Velgar::Networking::detail
