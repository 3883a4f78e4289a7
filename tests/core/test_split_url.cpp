// How an address becomes host, object path and port, and where a transfer of it connects.
#include "transfer/HTTPGet.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* Url;
    const char* Host;
    const char* ObjectName;
    const char* Port; // the incoming port text is "keep"
};

TEST(SplitUrl, SplitsHostObjectAndPort) {
    const SplitCase cases[] = {
        {"http://example.com/a/b.jpg", "example.com", "/a/b.jpg", "keep"},
        // The scheme in capitals, an explicit port, a query that stays in the object path.
        {"HTTP://Example.com:8080/a.jpg?x=1&y=2", "Example.com", "/a.jpg?x=1&y=2", "8080"},
        {"HtTpS://example.com:8443/p", "example.com", "/p", "8443"},
        {"https://example.com/p", "example.com", "/p", "keep"},
        // A ":" in the path does not make a port when the host part names none.
        {"http://example.com/a:b/c.jpg", "example.com", "/a:b/c.jpg", "keep"},
        // The port text is whatever stands between the first ":" and the first "/".
        {"http://example.com:abc/x", "example.com", "/x", "abc"},
        {"http://example.com:/x", "example.com", "/x", ""},
        {"http://h:1:2/x", "h", "/x", "1:2"},
        // No other scheme is recognised: it stays in the host part.
        {"ftp://example.com/x", "ftp", "//example.com/x", ""},
        // Without a "/" after the host there is no host; the remainder is the object path.
        {"http://example.com", "", "example.com", "keep"},
        {"http://example.com?a=1", "", "example.com?a=1", "keep"},
        {"example.com/a.jpg", "example.com", "/a.jpg", "keep"},
        {"http://", "", "", "keep"},
        {"", "", "", "keep"},
        // Bytes beyond ASCII pass unchanged.
        {"http://h/\xCD\xBC\xC6\xAC.jpg", "h", "/\xCD\xBC\xC6\xAC.jpg", "keep"},
    };
    for (const auto& c : cases) {
        std::string host = "stale", object = "stale", port = "keep";
        SplitUrl(c.Url, host, object, port);
        EXPECT_EQ(host, c.Host) << c.Url;
        EXPECT_EQ(object, c.ObjectName) << c.Url;
        EXPECT_EQ(port, c.Port) << c.Url;
    }
}

struct AddressCase {
    const char* Url;
    bool Secure;
    const char* Host;
    const char* ObjectName;
    int Port;
};

TEST(TransferAddress, ChoosesSchemeAndPort) {
    const AddressCase cases[] = {
        {"http://h/a.jpg", false, "h", "/a.jpg", 80},
        {"HTTP://h:8080/a.jpg?20240101", false, "h", "/a.jpg?20240101", 8080},
        {"https://h/a.jpg", true, "h", "/a.jpg", 443},
        {"HTTPS://h:8443/a.jpg", true, "h", "/a.jpg", 8443},
        // A port text that is not a number gives the scheme's port.
        {"http://h:abc/a", false, "h", "/a", 80},
        {"https://h:12x/a", true, "h", "/a", 443},
        {"http://h:/a", false, "h", "/a", 80},
        {"http://h/a:99/b", false, "h", "/a:99/b", 80},
        {"http://h:+81/a", false, "h", "/a", 81},
        // Only a leading scheme counts.
        {"xhttps://h/a", false, "xhttps", "//h/a", 80},
    };
    for (const auto& c : cases) {
        const TTransferAddress address = TransferAddress(c.Url);
        EXPECT_EQ(address.Secure, c.Secure) << c.Url;
        EXPECT_EQ(address.Host, c.Host) << c.Url;
        EXPECT_EQ(address.ObjectName, c.ObjectName) << c.Url;
        EXPECT_EQ(address.Port, c.Port) << c.Url;
    }
}

} // namespace
