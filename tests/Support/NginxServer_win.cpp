// nginx is a program of the build machine, which a Windows test under Wine
// cannot start: the tests that need it skip.
#include "NginxServer.h"

#include <stdexcept>

namespace Velgar::Testing {

struct NginxServer::Impl {};

bool NginxServer::available() { return false; }

NginxServer::NginxServer() {
    throw std::runtime_error("nginx cannot be started by a Windows test program");
}

NginxServer::~NginxServer() = default;

int NginxServer::port() const { return 0; }

std::string NginxServer::url(const std::string&) const { return {}; }

std::string NginxServer::certificateFile() const { return {}; }

}  // namespace Velgar::Testing
