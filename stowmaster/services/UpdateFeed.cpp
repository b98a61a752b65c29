// The update feed: one XML document per product on the vendor's download
// server, listing releases ("Build") with their features and fixes.
#include "stowmaster/services/CServerRequest.h"

#include "common/ByteBuffer.h"
#include "common/UrlEncode.h"
#include "common/XmlFile.h"
#include "stowmaster/services/HttpClient.h"
#include "stowmaster/services/ServerAddresses.h"

#include <tinyxml.h>

#include <string>

namespace corvane::stowmaster {
namespace {

bool IsZero(const CVVersion& version)
{
    return version.major == 0 && version.minor == 0 && version.patch == 0 && version.build == 0;
}

// The feed compares part by part, each part on its own: any part greater
// makes a version newer. This is how the vendor's feeds have always been
// read, so releases of another line (a lower major with a higher minor) count.
bool AnyPartGreater(const CVVersion& a, const CVVersion& b)
{
    return a.major > b.major || a.minor > b.minor || a.patch > b.patch || a.build > b.build;
}

// Whether a "Build" is looked into at all for the installed version.
bool IsExamined(const CVVersion& release, const CVVersion& installed)
{
    if (release.major > installed.major || release.minor > installed.minor || release.patch > installed.patch ||
        release.build > 0)
        return true;
    return release.major == installed.major && release.minor == installed.minor && release.patch == installed.patch &&
           release.build == 0;
}

CVString Attribute(const TiXmlElement* element, const char* name) { return CVString(element->Attribute(name)); }

} // namespace

CVString MakeProductKey(const CVString& productName)
{
    CVString key = productName.Replace("Corvane", "").Replace(" ", "").ToLower();
    return UrlEncode(key);
}

bool MatchesHostFamily(const CVString& family, const CVString& filter)
{
    if (family.IsEmpty())
        return true;
    const CVString lower = filter.ToLower();
    return lower == CVString("all") || filter == CVString("*") || lower == family.ToLower();
}

CServerRequest::CheckUpdateRespoce CServerRequest::CheckUpdate(const CVString& productName, const CVString& hostFamily,
                                                               const CVVersion& installed)
{
    try {
        HttpRequest request;
        request.url = GetUpdateFeedUrl(MakeProductKey(productName));
        ByteBuffer body;
        // The client's error text reaches only the log.
        if (!HttpGet(request, &body) || body.IsEmpty())
            return CheckUpdateRespoce();
        return ReadUpdateFeed(
            std::string_view(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.length)), hostFamily,
            installed);
    } catch (...) {
        return CheckUpdateRespoce();
    }
}

CServerRequest::CheckUpdateRespoce CServerRequest::ReadUpdateFeed(std::string_view text, const CVString& hostFamily,
                                                                  const CVVersion& installed)
{
    CheckUpdateRespoce response;
    try {
        TiXmlDocument document;
        // A feed nested deeper than any real one, or that does not parse, is
        // no feed.
        if (Common::ParseXmlText(document, text, Common::kUpdateFeedXml) != Common::XmlStatus::kParsed)
            return response;
        const TiXmlElement* root = document.FirstChildElement("Version");
        if (!root)
            return response;

        CVVersion best;
        CVString features;
        CVString fixes;
        for (const TiXmlElement* build = root->FirstChildElement("Build"); build;
             build = build->NextSiblingElement("Build")) {
            const CVVersion release = CVVersion::Parse(Attribute(build, "Version"));
            if (!IsExamined(release, installed))
                continue;
            for (const TiXmlElement* entry = build->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
                // An entry's build number is its "Date", not the release's
                // fourth part.
                const CVVersion candidate{release.major, release.minor, release.patch,
                                          Common::ScanInt32(entry->Attribute("Date"))};
                if (!AnyPartGreater(candidate, installed) || !MatchesHostFamily(hostFamily, Attribute(entry, "NLE")))
                    continue;
                if (AnyPartGreater(candidate, best))
                    best = candidate;
                const CVString entryText = Attribute(entry, "String");
                if (entryText.IsEmpty())
                    continue;
                const CVString item = CVString("<li>") + entryText + "</li>";
                if (std::string(entry->Value()) == "Feature")
                    features.Append(item);
                else if (std::string(entry->Value()) == "Fix")
                    fixes.Append(item);
            }
        }

        response.version = best;
        if (IsZero(best))
            return response;
        if (!features.IsEmpty())
            response.releaseNotes.Append(CVString("<b>New features:</b><ul>") + features + "</ul>");
        if (!fixes.IsEmpty())
            response.releaseNotes.Append(CVString("<b>Bug fixes:</b><ul>") + fixes + "</ul>");
        if (const TiXmlElement* download = root->FirstChildElement("Download")) {
            const CVString path = Attribute(download, "Path");
            if (IsWebAddress(path))
                response.downloadUrl = path;
        }
        return response;
    } catch (...) {
        return CheckUpdateRespoce();
    }
}

} // namespace corvane::stowmaster
