// Everything a host needs from OrbNetworking in one include.
//
//   #include <Networking/Networking.h>
//
//   using namespace Velgar::Networking;
//   std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
//   client = addCookieJarAdapter(Velgar::NotNull(client), nullptr);
//   Request request;
//   request.url = Url("https://example.com/");
//   Response response = client->get(request, Options{});
#pragma once

#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Http/CaseInsensitiveCompare.h>
#include <Networking/Http/ClientSettings.h>
#include <Networking/Http/HttpClient.h>
#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>
#include <Networking/Http/TransferLoop.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>
#include <Networking/Url/FormEncoding.h>
#include <Networking/Url/Url.h>
#include <Networking/Version.h>
#include <Utility/NotNull.h>
