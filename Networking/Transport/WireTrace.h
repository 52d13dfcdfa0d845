// WireTrace: hands libcurl's debug output to a ClientSettings::trace callable
// as text lines: request and response heads and libcurl's remarks, never
// body bytes or TLS records. Internal to the library.
//
//   curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &detail::onWireTrace);
//   curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &settings.trace);
//   curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
//
// Credentials (Authorization, Proxy-Authorization) are shown as
// "[redacted]", so a trace can be pasted into a bug report. An exception
// from the callable is dropped at this boundary: it must not unwind through
// libcurl, and a debugging aid must not end a transfer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <curl/curl.h>

#include <Networking/Http/ClientSettings.h>

namespace Velgar::Networking::detail {

using TraceFunction = std::function<void(TraceKind kind, const std::string& line)>;

// A CURLOPT_DEBUGFUNCTION; `trace` is the TraceFunction* given as DEBUGDATA.
int onWireTrace(CURL* handle, curl_infotype type, char* data, std::size_t size, void* trace);

// Calls `trace` once per line of `text` (line ends removed, empty lines
// skipped), redacting credential fields of head lines.
void traceLines(const TraceFunction& trace, TraceKind kind, const char* text, std::size_t size);

}  // namespace Velgar::Networking::detail
