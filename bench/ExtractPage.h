#pragma once
// The page the extraction benches work on: about 10 MB of markup with 100,000 picture tags
// over 50,000 distinct addresses (every address twice, the second time in other letter case),
// mixed with the text, links and scripts of an ordinary page. Deterministic.
#include <string>

inline std::string MakeExtractPage(std::size_t TargetBytes = 10u << 20, int Tags = 100'000,
                                   int Distinct = 50'000) {
    std::string page;
    page.reserve(TargetBytes + 4096);
    page += "<!DOCTYPE html><html><head><title>Gallery</title>"
            "<script src=\"/static/app.js\"></script></head><body>\n";
    const std::size_t perTag = TargetBytes / static_cast<std::size_t>(Tags);
    for (int i = 0; i < Tags; ++i) {
        const std::size_t start = page.size();
        const int n = i % Distinct;
        const bool upper = i >= Distinct;
        page += "<div class=\"item\"><a href=\"/view/";
        page += std::to_string(n);
        page += "\">";
        switch (n % 4) {
        case 0: // root-relative
            page += upper ? "<IMG SRC=\"/Photos/" : "<img src=\"/photos/";
            break;
        case 1: // relative
            page += upper ? "<IMG ALT=\"\" SRC='Thumbs/" : "<img alt=\"\" src='thumbs/";
            break;
        case 2: // absolute
            page += upper ? "<IMG SRC=\"HTTP://CDN.EXAMPLE/i/" : "<img src=\"http://cdn.example/i/";
            break;
        default: // an input button
            page += upper ? "<INPUT TYPE=image SRC=\"btn/" : "<input type=image src=\"btn/";
            break;
        }
        page += std::to_string(n);
        page += (n % 4 == 1) ? "_pic.jpg' width=120>" : "_pic.jpg\" width=120>";
        page += "</a>";
        while (page.size() - start + 6 < perTag)
            page += " lorem";
        page += "</div>\n";
    }
    page += "</body></html>\n";
    return page;
}
