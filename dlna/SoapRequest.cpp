/*
 * Reads a SOAP control body with expat in namespace mode, so every element name reaches the
 * handlers as "uri local". The handlers share one Reader. onStart tracks element depth and expects
 * the Envelope at depth 1, the Body at depth 2, the action at depth 3 and each argument at depth
 * 4. onText collects an argument's text and onEnd stores it. A reason set through Reader::fail
 * stops the parser, and parseSoapRequest reports it in preference to expat's own error.
 */
#include "dlna/SoapRequest.h"

#include <expat.h>

#include <memory>

namespace svx {

namespace {

constexpr std::string_view ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/ Envelope";
constexpr std::string_view BODY = "http://schemas.xmlsoap.org/soap/envelope/ Body";

struct Reader {
    XML_Parser parser = nullptr;
    int depth = 0;
    std::string error;
    SoapRequest request;
    bool haveAction = false;
    bool inArgument = false;
    std::string argumentName;
    std::string text;
    bool seenBody = false;

    void fail(std::string why) {
        if (error.empty()) error = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

// "uri local" (expat's namespace form) split; a name without a namespace
// has an empty uri.
std::pair<std::string_view, std::string_view> split(const XML_Char* name) {
    std::string_view n(name);
    std::size_t sp = n.rfind(' ');
    // The last space splits the name: "urn:x Browse" gives {"urn:x", "Browse"}.
    if (sp == std::string_view::npos) return {{}, n};
    return {n.substr(0, sp), n.substr(sp + 1)};
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    auto& r = *static_cast<Reader*>(data);
    if (!r.error.empty()) return;
    ++r.depth;
    // Depth counts the element just opened, so the 17th nested level fails.
    if (r.depth > MAX_SOAP_DEPTH) return r.fail("nested too deeply");
    std::string_view full(name);
    switch (r.depth) {
        case 1:
            if (full != ENVELOPE) r.fail("not a SOAP envelope");
            return;
        case 2:
            if (full == BODY) r.seenBody = true;
            return;
        case 3:
            // Depth-3 elements outside the Body, such as a Header's children, are skipped. Under
            // the Body only one element is accepted as the action, and its namespace becomes
            // serviceType.
            if (!r.seenBody || r.depth != 3) return;
            if (r.haveAction) return r.fail("two actions");
            {
                auto [uri, local] = split(name);
                r.request.serviceType = uri;
                r.request.action = local;
            }
            r.haveAction = true;
            return;
        case 4:
            if (!r.haveAction) return;
            // The limit counts entries in the map, so a repeated argument name is counted once.
            if (r.request.arguments.size() >= MAX_SOAP_ARGUMENTS) return r.fail("too many arguments");
            r.inArgument = true;
            r.argumentName = split(name).second;
            r.text.clear();
            return;
        default:
            // Markup inside an argument: its text is not the argument's.
            return;
    }
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto& r = *static_cast<Reader*>(data);
    if (!r.error.empty()) return;
    if (r.depth == 4 && r.inArgument) {
        // depth is still the closing element's here; it is decremented below. emplace leaves an
        // existing entry alone, so a repeated name keeps its first value.
        r.request.arguments.emplace(r.argumentName, std::move(r.text));
        r.text.clear();
        r.inArgument = false;
    }
    // Leaving the Body clears seenBody, so children of a later depth-2 sibling are not taken as an
    // action.
    if (r.depth == 2) r.seenBody = false;
    --r.depth;
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto& r = *static_cast<Reader*>(data);
    // Text inside markup below an argument (depth 5 and deeper) is dropped. Text at depth 4 after
    // such markup is still appended.
    if (!r.error.empty() || !r.inArgument || r.depth != 4) return;
    r.text.append(s, static_cast<std::size_t>(len));
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // With any document type refused, there is no internal subset in which entities could be
    // declared. onEntity and never parsing parameter entities cover the same ground.
    static_cast<Reader*>(data)->fail("a document type is not taken");
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(data)->fail("an entity declaration is not taken");
}

}  // namespace

std::optional<std::string> SoapRequest::argument(const std::string& name) const {
    auto it = arguments.find(name);
    if (it == arguments.end()) return std::nullopt;
    return it->second;
}

std::optional<SoapRequest> parseSoapRequest(std::string_view body, std::string* why) {
    auto fail = [&](std::string text) -> std::optional<SoapRequest> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    // The 64 KiB bound also keeps the length within the int that XML_Parse takes.
    if (body.size() > MAX_SOAP_BODY) return fail("body over 64 KiB");
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, ' '), &XML_ParserFree);
    if (!parser) return fail("out of memory");
    Reader r;
    r.parser = parser.get();
    XML_SetUserData(parser.get(), &r);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole body is given in one call, marked as the final piece.
    const XML_Status status = XML_Parse(parser.get(), body.data(), static_cast<int>(body.size()), XML_TRUE);
    if (!r.error.empty()) return fail(r.error);
    if (status != XML_STATUS_OK) return fail(XML_ErrorString(XML_GetErrorCode(parser.get())));
    // A body whose Body holds no element has no action and is refused.
    if (!r.haveAction || r.request.action.empty()) return fail("no action");
    return std::move(r.request);
}

}  // namespace svx
