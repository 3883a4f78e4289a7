// The Referer a picture request carries, by the browsers' default rule.
#include "acquire/Referer.h"

#include <gtest/gtest.h>

namespace {

TEST(Referer, FollowsTheBrowsersDefaultRule) {
    struct Case {
        const char* page;
        const char* picture;
        const char* expected;
    };
    const Case cases[] = {
        // Same origin: the whole page address, without fragment and credentials.
        {"http://host/dir/page.html?id=3", "http://host/a.jpg", "http://host/dir/page.html?id=3"},
        {"https://u:pw@host/p#top", "https://HOST:443/a.jpg", "https://host/p"},
        {"http://host:80/p", "http://host/a.jpg", "http://host:80/p"},
        // Another origin (host, scheme or port): the page's origin alone.
        {"http://host/dir/page.html", "http://cdn.host/a.jpg", "http://host/"},
        {"http://host/p", "https://host/a.jpg", "http://host/"},
        {"http://host:8080/p?q", "http://host/a.jpg", "http://host:8080/"},
        {"https://host/p", "https://cdn/a.jpg", "https://host/"},
        // From https down to http: nothing, also to the same host.
        {"https://host/p", "http://host/a.jpg", ""},
        {"https://host/p", "http://cdn/a.jpg", ""},
        // No web page, or no web picture: nothing.
        {"", "http://host/a.jpg", ""},
        {"http://", "http://host/a.jpg", ""},
        {"file:///home/p.html", "http://host/a.jpg", ""},
        {"http://host/p", "ftp://host/a.jpg", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefererFor(c.page, c.picture), c.expected) << c.page << " -> " << c.picture;
}

} // namespace
