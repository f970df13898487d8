#pragma once
// A plain SOAP control point for the media server's suites: requests as a
// control point writes them, and the pieces of an answer a test looks at.
#include <string>
#include <utility>
#include <vector>

namespace svx::test {

// The body of a SOAP request of `action` of `serviceType` with its arguments (values escaped).
std::string soapBody(const std::string& serviceType, const std::string& action,
                     const std::vector<std::pair<std::string, std::string>>& arguments);
// The whole HTTP request posting `body` to `path`.
std::string soapPost(int port, const std::string& path, const std::string& serviceType, const std::string& action,
                     const std::string& body);
// The text of the first <name>...</name> of `xml`, with its five entities
// undone once ("" when absent).
std::string xmlElement(const std::string& xml, const std::string& name);
// Every value of attribute `name` in `xml`, undone once.
std::vector<std::string> xmlAttributes(const std::string& xml, const std::string& name);
// Every text of elements `name`, undone once.
std::vector<std::string> xmlElements(const std::string& xml, const std::string& name);
std::string xmlUnescaped(const std::string& text);

}  // namespace svx::test
