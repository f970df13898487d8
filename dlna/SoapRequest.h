#pragma once
// A SOAP control request read from its body with expat: the action, the
// service it names and its arguments. A document type (and so any entity
// declaration: no "billion laughs"), nesting deeper than a few levels, or
// arguments past their bounds refuse the request.
//
// Pure; any thread.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace svx {

inline constexpr std::size_t MAX_SOAP_BODY = 64 * 1024;
inline constexpr int MAX_SOAP_DEPTH = 16;
inline constexpr std::size_t MAX_SOAP_ARGUMENTS = 32;

struct SoapRequest {
    std::string serviceType;  // the action element's namespace, "urn:...:ContentDirectory:1"
    std::string action;       // "Browse"
    std::map<std::string, std::string> arguments;  // by name; a repeated one keeps its first value

    // The argument's value, nullopt when absent.
    std::optional<std::string> argument(const std::string& name) const;
};

// The request in `body`; nullopt, with the reason in `why`, when it is none.
std::optional<SoapRequest> parseSoapRequest(std::string_view body, std::string* why = nullptr);

}  // namespace svx
