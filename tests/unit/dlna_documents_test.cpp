// The description documents and the escaping of hostile names: every
// document is well-formed XML (read by expat), and a name comes back as the
// same text, or as the Latin-1 reading of bytes that are not UTF-8.
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dlna/DeviceDocuments.h"
#include "dlna/DeviceUuid.h"
#include "dlna/MediaServer.h"
#include "dlna/XmlText.h"
#include "TestKit.h"

using namespace svx;

namespace {

// The text of every element by name (the last one of a name wins), and the
// element names in order; `ok` false when expat refused the document.
struct Parsed {
    // Set only when expat accepts the whole input in its single final parse call. When it is
    // false, `text` and `names` still hold whatever the handlers collected before expat stopped.
    bool ok = false;
    // Keyed by element name. A name that occurs more than once keeps the text stored at its last
    // closing tag, so the tests read it only for names that appear once.
    std::map<std::string, std::string> text;
    std::vector<std::string> names;
    // Character data gathered since the last start or end tag. It is cleared at both, so a parent
    // that holds children keeps only the text after its last child.
    std::string current;
};

// Parses the whole string in one final call to a UTF-8 expat parser, then frees the parser and
// returns what the handlers collected. Entity and character references are already resolved in the
// text the handlers receive.
Parsed parse(const std::string& xml) {
    Parsed p;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    // The user data points at the local `p`, which outlives the parser because the parser is freed
    // before this function returns. That pointer is how the handlers reach their state.
    XML_SetUserData(parser, &p);
    XML_SetElementHandler(
        parser,
        [](void* d, const XML_Char* name, const XML_Char**) {
            auto* p = static_cast<Parsed*>(d);
            p->names.push_back(name);
            p->current.clear();
        },
        [](void* d, const XML_Char* name) {
            auto* p = static_cast<Parsed*>(d);
            // An element with no character data is stored as an empty string, so `at()` on it
            // succeeds.
            p->text[name] = p->current;
            p->current.clear();
        });
    // Expat may deliver one run of text in several calls, and `s` is not NUL-terminated. Appending
    // `n` bytes each time joins the pieces.
    XML_SetCharacterDataHandler(parser, [](void* d, const XML_Char* s, int n) {
        static_cast<Parsed*>(d)->current.append(s, static_cast<std::size_t>(n));
    });
    // The final flag of 1 tells expat no more input follows. An unclosed or truncated document
    // therefore fails here instead of waiting for more bytes.
    p.ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return p;
}

// Returns the raw, still escaped text between each `<element>` and the next `</element>`, in
// document order. Only tags written without attributes match. If a close tag is missing, `find`
// yields npos and `substr` takes the rest of the string.
std::vector<std::string> valuesOf(const std::string& xml, const std::string& element) {
    std::vector<std::string> out;
    const std::string open = "<" + element + ">", close = "</" + element + ">";
    // Searching again from `at + 1` finds the next opening tag. Nested elements of the same name
    // are not paired correctly.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        out.push_back(xml.substr(from, xml.find(close, from) - from));
    }
    return out;
}

}  // namespace

// Each name is escaped by `xmlText`, then placed in element content and in both a double-quoted
// and a single-quoted attribute. All three must parse, and the element text must equal `readBack`.
TEST(XmlText, HostileNamesComeBackAsTheSameText) {
    struct Case {
        const char* what;
        std::string name;
        std::string readBack;  // what an XML reader sees
    };
    // In `readBack`, every byte that does not start valid UTF-8 becomes its two-byte UTF-8 form,
    // read as Latin-1. Control characters other than tab, NUL and the two forbidden non-characters
    // each become the three-byte replacement character.
    const std::vector<Case> cases = {
        {"markup", "<b>&amp;\"'", "<b>&amp;\"'"},
        {"the end of a CDATA section", "]]>", "]]>"},
        {"UTF-8 passes", "Bj\xC3\xB6rk \xE2\x99\xAB \xF0\x9F\x8E\xB5", "Bj\xC3\xB6rk \xE2\x99\xAB \xF0\x9F\x8E\xB5"},
        {"a Latin-1 byte", "Bj\xF6rk", "Bj\xC3\xB6rk"},
        {"a cut sequence", "a\xE2\x99", "a\xC3\xA2\xC2\x99"},
        {"an overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"control characters", std::string("a\x01\x1F\tb\0c", 7), "a\xEF\xBF\xBD\xEF\xBF\xBD\tb\xEF\xBF\xBD" "c"},
        {"non-characters XML forbids", "x\xEF\xBF\xBE\xEF\xBF\xBFy", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = "<a>" + xmlText(c.name) + "</a>";
        const Parsed p = parse(doc);
        ASSERT_TRUE(p.ok) << doc;
        EXPECT_EQ(p.text.at("a"), c.readBack);
        // The attribute forms are only checked to parse. That still requires `xmlText` to escape
        // both kinds of quote.
        const Parsed attr = parse("<a v=\"" + xmlText(c.name) + "\" w='" + xmlText(c.name) + "'/>");
        EXPECT_TRUE(attr.ok);
    }
}

// The name mixes markup, quotes, a CDATA terminator and one byte that is not UTF-8. `friendlyName`
// must read back identical except for that byte, which becomes its UTF-8 form.
TEST(DeviceDocuments, DescriptionNamesTheDeviceAndItsServices) {
    const std::string name = "Selvix Vorov (<Kitchen> & \"Bar\" ]]> \xFF)";
    const std::string xml = deviceDescription({name, "3f2504e0-4f89-41d3-9a0c-0305e82c3301", "0.67"});
    const Parsed p = parse(xml);
    ASSERT_TRUE(p.ok) << xml;
    EXPECT_EQ(p.text.at("friendlyName"), "Selvix Vorov (<Kitchen> & \"Bar\" ]]> \xC3\xBF)");
    EXPECT_EQ(p.text.at("manufacturer"), "Selvix Vorov");
    EXPECT_EQ(p.text.at("deviceType"), "urn:schemas-upnp-org:device:MediaServer:1");
    // The UDN is the UUID passed in, prefixed with "uuid:".
    EXPECT_EQ(p.text.at("UDN"), "uuid:3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_FALSE(p.text.at("modelName").empty());
    // `valuesOf` keeps document order, so each service's type and URLs must appear in the same
    // order, ContentDirectory first, for the four lists to line up.
    EXPECT_EQ(valuesOf(xml, "serviceType"),
              (std::vector<std::string>{"urn:schemas-upnp-org:service:ContentDirectory:1",
                                        "urn:schemas-upnp-org:service:ConnectionManager:1"}));
    EXPECT_EQ(valuesOf(xml, "SCPDURL"), (std::vector<std::string>{"/ContentDirectory.xml", "/ConnectionManager.xml"}));
    EXPECT_EQ(valuesOf(xml, "controlURL"),
              (std::vector<std::string>{"/control/ContentDirectory", "/control/ConnectionManager"}));
    EXPECT_EQ(valuesOf(xml, "eventSubURL"),
              (std::vector<std::string>{"/event/ContentDirectory", "/event/ConnectionManager"}));
}

// Action and variable names are located by literal tag text, so the SCPD output must write these
// tags with no whitespace between them and with `sendEvents` as the only attribute.
TEST(DeviceDocuments, ScpdsListEveryActionAndTheVariablesTheyUse) {
    struct Case {
        std::string xml;
        std::vector<std::string> actions;
        std::vector<std::string> evented;
    };
    const std::vector<Case> cases = {
        {contentDirectoryScpd(),
         {"GetSearchCapabilities", "GetSortCapabilities", "GetSystemUpdateID", "Browse", "Search"},
         {"SystemUpdateID"}},
        {connectionManagerScpd(),
         {"GetProtocolInfo", "GetCurrentConnectionIDs", "GetCurrentConnectionInfo"},
         {"SourceProtocolInfo", "SinkProtocolInfo", "CurrentConnectionIDs"}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.xml);
        ASSERT_TRUE(p.ok);
        // Action names are the first <name> inside each <action>.
        std::vector<std::string> actions;
        for (std::size_t at = c.xml.find("<action><name>"); at != std::string::npos;
             at = c.xml.find("<action><name>", at + 1)) {
            // 14 is the length of "<action><name>".
            const std::size_t from = at + 14;
            actions.push_back(c.xml.substr(from, c.xml.find('<', from) - from));
        }
        EXPECT_EQ(actions, c.actions);
        // Every related variable is declared, and the evented ones say so.
        std::vector<std::string> declared, evented;
        // The "no" form is scanned before the "yes" form. `declared` is therefore grouped by that
        // flag, but `evented` keeps document order among the evented variables.
        for (const std::string& tag : {std::string("<stateVariable sendEvents=\"no\"><name>"),
                                       std::string("<stateVariable sendEvents=\"yes\"><name>")}) {
            for (std::size_t at = c.xml.find(tag); at != std::string::npos; at = c.xml.find(tag, at + 1)) {
                const std::size_t from = at + tag.size();
                const std::string v = c.xml.substr(from, c.xml.find('<', from) - from);
                declared.push_back(v);
                if (tag.find("yes") != std::string::npos) evented.push_back(v);
            }
        }
        EXPECT_EQ(evented, c.evented);
        // Every `relatedStateVariable` named by an argument must be among the declared names.
        for (const std::string& related : valuesOf(c.xml, "relatedStateVariable"))
            EXPECT_NE(std::find(declared.begin(), declared.end(), related), declared.end()) << related;
    }
}

// `loadOrCreateDeviceUuid` reads `DEVICE_UUID_FILE` in the given directory, or makes a new UUID
// and stores it there. It returns the same UUID on every later load.
TEST(DeviceUuid, StableAcrossLoadsAndMendedWhenDamaged) {
    test::TempDir dir;
    const std::string first = loadOrCreateDeviceUuid(dir.path());
    EXPECT_TRUE(isDeviceUuid(first));
    // Index 14 is the first character of the third group in the 8-4-4-4-12 layout, where the
    // version digit sits.
    EXPECT_EQ(first[14], '4');  // version 4
    EXPECT_EQ(loadOrCreateDeviceUuid(dir.path()), first);
    EXPECT_NE(newDeviceUuid(), newDeviceUuid());

    // A damaged file gets a new UUID, which then stays.
    for (const std::string& damaged : {std::string(""), std::string("not a uuid\n"), std::string("3f2504e0-4f89-41d3-9a0c\n")}) {
        // Three damaged forms are tried: empty, not a UUID, and a UUID cut short. Each one is
        // overwritten before the load.
        dir.write(DEVICE_UUID_FILE, damaged);
        const std::string again = loadOrCreateDeviceUuid(dir.path());
        EXPECT_TRUE(isDeviceUuid(again));
        // The second load returns the first load's replacement, so the new UUID was written back
        // to the file.
        EXPECT_EQ(loadOrCreateDeviceUuid(dir.path()), again);
    }
    // One written by hand in capitals is read, in lower case.
    dir.write(DEVICE_UUID_FILE, "3F2504E0-4F89-41D3-9A0C-0305E82C3301\r\n");
    // Trailing CR and LF are stripped, and the hex digits come back lowered.
    EXPECT_EQ(loadOrCreateDeviceUuid(dir.path()), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    // A node directory that cannot be written still gets a UUID.
    EXPECT_TRUE(isDeviceUuid(loadOrCreateDeviceUuid(dir.path() + "/missing/folder")));
}

// `mediaServerName` puts the node name in parentheses after a fixed 14-character prefix. It cuts
// the node name so the whole result is at most 64 characters, and never splits a character.
TEST(MediaServerName, CutAtACharacterWithin64) {
    struct Case {
        std::string node;
        std::string name;
    };
    // Holds 49 letters: 14 for the prefix, plus 49, plus 1 for the closing parenthesis, makes
    // exactly 64.
    const std::string fifty(49, 'a');
    const std::vector<Case> cases = {
        {"Kitchen", "Selvix Vorov (Kitchen)"},
        {"", "Selvix Vorov ()"},
        {fifty, "Selvix Vorov (" + fifty + ")"},  // 64 characters: kept whole
        {fifty + "b", "Selvix Vorov (" + fifty + ")"},
        // Characters, not bytes: 49 two-byte letters fit, and none is split.
        {[] { std::string s; for (int i = 0; i < 60; ++i) s += "\xC3\xA9"; return s; }(),
         "Selvix Vorov (" + [] { std::string s; for (int i = 0; i < 49; ++i) s += "\xC3\xA9"; return s; }() + ")"},
        // A byte that is not UTF-8 counts as one character.
        {std::string(48, 'a') + "\xFF\xFF", "Selvix Vorov (" + std::string(48, 'a') + "\xFF)"},
    };
    for (const Case& c : cases) EXPECT_EQ(mediaServerName(c.node), c.name) << c.node;
}
