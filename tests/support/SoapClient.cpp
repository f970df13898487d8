/*
 * Builds SOAP requests the way a control point sends them, and pulls element texts and attribute
 * values out of answers by plain string search rather than an XML parser. soapBody makes the
 * envelope and escapes only the argument values, and soapPost wraps it in an HTTP/1.1 POST.
 * xmlElements, xmlElement and xmlAttributes find the pieces of an answer and pass each one through
 * xmlUnescaped. The functions share no state.
 */
#include "support/SoapClient.h"

namespace svx::test {

// Undoes entities in one left-to-right pass, so "&amp;lt;" becomes "&lt;" and not "<". An '&' that
// starts none of the five names, such as "&#38;" or a bare "&", is copied unchanged.
std::string xmlUnescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        static const std::pair<const char*, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto& [name, c] : entities) {
            if (text.compare(i, std::char_traits<char>::length(name), name) == 0) {
                out += c;
                // The minus one is there because the loop's own ++i steps past the entity's last
                // character.
                i += std::char_traits<char>::length(name) - 1;
                done = true;
                break;
            }
        }
        if (!done) out += '&';
    }
    return out;
}

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// Only argument values are escaped; action, serviceType and argument names go in as given.
std::string soapBody(const std::string& serviceType, const std::string& action,
                     const std::vector<std::pair<std::string, std::string>>& arguments) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                       "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                       action + " xmlns:u=\"" + serviceType + "\">";
    for (const auto& [name, value] : arguments) body += "<" + name + ">" + escaped(value) + "</" + name + ">";
    body += "</u:" + action + "></s:Body></s:Envelope>";
    return body;
}

std::string soapPost(int port, const std::string& path, const std::string& serviceType, const std::string& action,
                     const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" + serviceType + "#" + action +
           "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Matches "<name" only when '>' or a space follows it, so "Result" does not match "<ResultCount>".
// A self-closing "<name/>" and a prefixed "<u:name>" are not matched either. The text runs to the
// first closing tag.
std::vector<std::string> xmlElements(const std::string& xml, const std::string& name) {
    std::vector<std::string> out;
    const std::string open = "<" + name, close = "</" + name + ">";
    std::size_t at = 0;
    while ((at = xml.find(open, at)) != std::string::npos) {
        std::size_t next = at + open.size();
        if (next >= xml.size() || (xml[next] != '>' && xml[next] != ' ')) {
            at = next;
            continue;
        }
        std::size_t start = xml.find('>', at);
        std::size_t end = xml.find(close, start);
        // An element left unclosed ends the search, and what was found before it is kept.
        if (start == std::string::npos || end == std::string::npos) break;
        out.push_back(xmlUnescaped(xml.substr(start + 1, end - start - 1)));
        at = end + close.size();
    }
    return out;
}

std::string xmlElement(const std::string& xml, const std::string& name) {
    std::vector<std::string> all = xmlElements(xml, name);
    // "" comes back both for an absent element and for an empty one.
    return all.empty() ? "" : all.front();
}

std::vector<std::string> xmlAttributes(const std::string& xml, const std::string& name) {
    std::vector<std::string> out;
    // The leading space and the opening quote are part of the key, so "xname=" and "ns:name=" do
    // not match, and neither do single-quoted values.
    const std::string key = " " + name + "=\"";
    std::size_t at = 0;
    while ((at = xml.find(key, at)) != std::string::npos) {
        std::size_t start = at + key.size();
        std::size_t end = xml.find('"', start);
        if (end == std::string::npos) break;
        out.push_back(xmlUnescaped(xml.substr(start, end - start)));
        at = end;
    }
    return out;
}

}  // namespace svx::test
