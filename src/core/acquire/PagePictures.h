#pragma once
// From a page address to the pictures to download: the one way the window and galvora-get turn
// a page into a picture list, so that both find the same addresses, keep the same ones out,
// ask for them with the same Referer and name their files by the same encoding, and a folder
// that one of them filled is continued by the other.
//
// The page is loaded once (PageFetch), its declared encoding read (DeclaredCharset), its
// addresses taken by the plain scanner or the HTML5 parser, the blacklist applied without
// regard to case, and every picture that is kept given the Referer RefererFor names.
#include "acquire/GetLinks.h"
#include "acquire/PageLinks.h"
#include "browser/PageRender.h"
#include "text/CaseFreeSet.h"
#include "text/Result.h"

#include <string>
#include <vector>

// How the addresses are taken from the page: the plain scanner of GetLinks, or the HTML5
// reading of DeepLinks ("深度获取", --deep).
enum class Extraction { Exact, Deep };

struct PagePicture {
    std::string Address;
    std::string Referer; // empty: the request names no referring page
};

struct PagePictures {
    // The address relative values were joined to and every Referer names. For a loaded page:
    // the page as it was asked for; a redirect does not change it, so the requests stay what
    // they have always been. For a rendered page: the document's final address, as the
    // browser would name it in its own requests.
    std::string PageAddress;
    // The encoding the page declares (DeclaredCharset); it names the files of the addresses
    // that are not UTF-8, and shows them.
    std::string Charset;
    // Every address of the page, in page order, the blacklisted ones too: the window's memo
    // and the counts that both programs show.
    std::vector<std::string> Found;
    // Found without what the blacklist holds.
    std::vector<PagePicture> Kept;
    // The User-Agent to ask for the pictures with: for a rendered page the browser's, as the
    // site that gave the page to the browser may refuse another client; empty: the program's
    // own.
    std::string Agent;
};

// Loads PageAddress through Fetch (which another thread may Cancel, and whose StopAtPicture,
// Status and ContentType the caller reads) and makes its picture list. The value is there
// whenever the page's head arrived, also for an error page or one that broke off, built from
// what arrived of it; the reason is the load's ("HTTP 404", "cut short after N of M bytes",
// "cancelled", ...). A page that the server answered with a picture left unread has empty
// lists. Blacklist entries are compared without regard to ASCII letter case.
Result<PagePictures> LoadPagePictures(PageFetch& Fetch, const std::string& PageAddress,
                                      Extraction How, const CaseFreeSet& Blacklist);

// A page's picture list and its links (PageLinks.h), for the walk of an album, which picks its
// next page and the pages it follows from the links of the same load.
struct PageWithLinks {
    PagePictures Pictures;
    std::vector<PageLink> Links;
};
// LoadPagePictures, with the links beside; a page whose lists are empty has none either.
Result<PageWithLinks> LoadPageWithLinks(PageFetch& Fetch, const std::string& PageAddress,
                                        Extraction How, const CaseFreeSet& Blacklist);

// RenderPagePictures, with the links of the rendered document beside (read from its markup, as
// the browser holds it once scripts have run).
Result<PageWithLinks> RenderPageWithLinks(PageRender& Render, const std::string& PageAddress,
                                          const CaseFreeSet& Blacklist);

// LoadPagePictures on a thread of its own while the calling thread runs its events, so that
// what may cancel the load (a key, a closed window, a stop signal: Fetch.Cancel from a handler)
// is heard at once rather than after the server's silence runs out. Returns once the load is
// over; when the event loop is told to end (the application quits), the load is cancelled and
// waited for. An error raised by the load is raised here.
Result<PagePictures> LoadPagePicturesWhileEventsRun(PageFetch& Fetch,
                                                    const std::string& PageAddress, Extraction How,
                                                    const CaseFreeSet& Blacklist);

// The picture list of the page as a browser renders it ("浏览器渲染", --render): the addresses
// the collection script finds, under the deep rules from there on (each once without regard to
// case, the blacklist, the Referer, now of the page's final address), and the browser's
// User-Agent. The reason is the render's; a page that failed lists nothing.
Result<PagePictures> RenderPagePictures(PageRender& Render, const std::string& PageAddress,
                                        const CaseFreeSet& Blacklist);
// RenderPagePictures on a thread of its own while the calling thread runs its events, as
// LoadPagePicturesWhileEventsRun does: Render.Cancel from a handler ends it at once, and the
// browser is gone when this returns.
Result<PagePictures> RenderPagePicturesWhileEventsRun(PageRender& Render,
                                                      const std::string& PageAddress,
                                                      const CaseFreeSet& Blacklist);
