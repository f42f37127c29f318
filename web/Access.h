// Who may use the page's API: the bearer token, the Host a loopback page
// is reached by, and the Origin of a POST.
#pragma once

#include <string>

namespace web {

// Compares in time that depends only on the lengths, so a guess learns
// nothing from how long the answer took.
bool SecretsEqual(const std::string& given, const std::string& secret);

// The Authorization header's value carries "Bearer TOKEN".
bool BearerMatches(const std::string& authorization, const std::string& token);

// Without a token the server answers only requests addressed to a
// loopback name, so a foreign page that rebinds its name to 127.0.0.1
// cannot read it. hostHeader is the Host header ("127.0.0.1:8080").
bool HostIsLoopback(const std::string& hostHeader);

// A POST from the page itself, or from a program that sends no Origin.
bool OriginAllowed(const std::string& origin, const std::string& hostHeader);

}  // namespace web
