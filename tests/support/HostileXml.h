// Hostile XML for every reader: the constructs that once hid element nesting
// from the depth check (the parser read them otherwise than the check did),
// each just past the depth limit, far past it, and exactly at it; and a
// thread with a small stack to read them on, so that a reader recursing
// past the limit overflows at once instead of passing on a large main
// stack.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

// The frame of one reader's documents: the elements its reader walks down,
// and one it may find nested (so that a reader that recurses, recurses).
struct XmlFrame {
    std::string open;      // the document up to where the nesting starts
    size_t openDepth = 0;  // elements open at that point
    std::string nestOpen;  // one nested element's start tag
    std::string nestClose; // and its end tag
    std::string close;     // ends what open began
};

struct HostileXmlCase {
    std::string name;
    std::string text;
    size_t depth = 0;       // elements within elements, as the parser reads the text
    bool needsUtf8 = false; // hides the nesting only from a text read as UTF-8
};

inline constexpr size_t kXmlDepthLimit = 128;

namespace hostilexml {

inline std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The frame's document with levels elements open at the deepest point: the
// frame's, extra ones the construct opens itself, and nested ones. before
// goes in front of the nesting, after behind the end tags of the nesting.
inline std::string Document(const XmlFrame& frame, size_t levels, size_t extra, const std::string& prolog,
                            const std::string& before, const std::string& after, const std::string& extraClose = "")
{
    const size_t nested = levels - frame.openDepth - extra;
    return prolog + frame.open + before + Repeat(frame.nestOpen, nested) + Repeat(frame.nestClose, nested) +
           extraClose + after + frame.close;
}

} // namespace hostilexml

// Every hostile case for a reader whose documents have the given frame.
inline std::vector<HostileXmlCase> HostileXmlCases(const XmlFrame& frame)
{
    using hostilexml::Document;
    using hostilexml::Repeat;
    const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::vector<HostileXmlCase> cases;
    // The processing instruction as first found: it ends at its first ">",
    // so everything after "<?x " nests.
    for (const size_t n : {130u, 50000u})
        cases.push_back({"processing instruction before " + std::to_string(n) + " elements",
                         "<?x " + Repeat("<a>", n) + Repeat("</a>", n - 1), n - 1});
    for (const size_t levels : {kXmlDepthLimit + 1, size_t{50000}, kXmlDepthLimit}) {
        const std::string at = " at " + std::to_string(levels);
        // A processing instruction ended by ">" alone.
        cases.push_back({"processing instruction" + at, Document(frame, levels, 0, "<?x <y>", "", ""), levels});
        // So is a declaration.
        cases.push_back(
            {"declaration without \"?>\"" + at, Document(frame, levels, 0, "<?xml version=\"1.0\" >", "", ""), levels});
        // Markup that is no element, holding a quote: no attribute value
        // begins there.
        cases.push_back({"markup holding a quote" + at, Document(frame, levels, 0, "", "<' x>", "'"), levels});
        // A numeric character reference reaches to the next ";", over
        // whatever comes before it: a comment's start, a CDATA section's, a
        // quote that seems to open an attribute value.
        cases.push_back(
            {"reference over a comment's start" + at, Document(frame, levels, 0, "", "&#<!--#1;", "-->"), levels});
        cases.push_back(
            {"reference over a CDATA start" + at, Document(frame, levels, 0, "", "&#x<![CDATA[x41;", "]]>"), levels});
        cases.push_back({"reference over a quote" + at,
                         Document(frame, levels, 1, "", "<q b=\"&#\" c='#1;\">", "'", "</q>"), levels});
        // Read as UTF-8, a lead byte takes the bytes after it along: the
        // start of a comment, the quote that ends an attribute value.
        cases.push_back({"lead byte before a comment" + at,
                         Document(frame, levels, 0, utf8Declaration, "\xE3<!--", "-->"), levels, true});
        cases.push_back({"lead byte before a closing quote" + at,
                         Document(frame, levels, 1, utf8Declaration, "<q b=\"\xE3\" c='>\">", "'", "</q>"), levels,
                         true});
        // ... and the start of an end tag: each element seems to end before
        // the next one starts.
        const size_t nested = levels - frame.openDepth;
        cases.push_back({"lead byte before an end tag" + at,
                         utf8Declaration + frame.open + Repeat(frame.nestOpen + "\xE3" + frame.nestClose, nested) +
                             Repeat(frame.nestClose, nested) + frame.close,
                         levels, true});
    }
    return cases;
}

// Texts that hold what looks like deep nesting where the parser sees none:
// each parses, whatever the limit.
inline std::vector<HostileXmlCase> ShallowXmlCases(const XmlFrame& frame)
{
    using hostilexml::Repeat;
    const std::string deep = Repeat("<a>", 1000);
    const std::vector<std::pair<std::string, std::string>> inner = {
        {"a comment", "<!-- " + deep + " -->"},
        {"CDATA", "<![CDATA[" + deep + "]]>"},
        {"a declaration", "<!DOCTYPE x>"},
        {"attribute values", "<q b=\"" + deep + "\" c='/>'/>"},
    };
    std::vector<HostileXmlCase> cases;
    for (const auto& [name, text] : inner)
        cases.push_back({"nesting inside " + name,
                         frame.open + text + Repeat(frame.nestOpen, kXmlDepthLimit - frame.openDepth) +
                             Repeat(frame.nestClose, kXmlDepthLimit - frame.openDepth) + frame.close,
                         kXmlDepthLimit});
    return cases;
}

// Runs body on a new thread whose stack is stackBytes (a host's worker
// thread may have as little), and waits for it. What body throws is thrown
// here.
inline void RunOnSmallStack(const std::function<void()>& body, size_t stackBytes = 256 * 1024)
{
    struct Call {
        const std::function<void()>* body;
        std::exception_ptr thrown;
    } call{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* run = static_cast<Call*>(argument);
            try {
                (*run->body)();
            } catch (...) {
                run->thrown = std::current_exception();
            }
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        throw std::runtime_error("cannot start a thread");
    pthread_join(thread, nullptr);
    if (call.thrown)
        std::rethrow_exception(call.thrown);
}

} // namespace corvane::testing
