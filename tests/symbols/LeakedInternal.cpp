// A library that exports an internal function, for the check that must
// refuse it.
namespace Velgar::Networking::detail {

#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
int leakedInternal() {
    return 1;
}

}  // namespace Velgar::Networking::detail
