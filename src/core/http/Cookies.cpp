#include "http/Cookies.h"

#include "http/HostSlots.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <memory>

namespace http {

namespace {

std::atomic<bool> InUse{false};

// The cookies libcurl reads from File into a store of its own handle: how many it kept.
Result<std::size_t> CountCookies(const std::string& File) {
    using Answer = Result<std::size_t>;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> reader(curl_easy_init(),
                                                               &curl_easy_cleanup);
    if (!reader)
        return Answer::Failure("cannot read the cookies " + File + ": no handle");
    curl_easy_setopt(reader.get(), CURLOPT_COOKIEFILE, File.c_str());
    curl_slist* cookies = nullptr;
    if (curl_easy_setopt(reader.get(), CURLOPT_COOKIELIST, "RELOAD") != CURLE_OK ||
        curl_easy_getinfo(reader.get(), CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return Answer::Failure("cannot read the cookies " + File);
    std::size_t count = 0;
    for (const curl_slist* cookie = cookies; cookie; cookie = cookie->next)
        ++count;
    curl_slist_free_all(cookies);
    return Answer::Success(count);
}

} // namespace

Result<std::size_t> UseCookieFile(const std::string& File) {
    using Answer = Result<std::size_t>;
    // libcurl passes over a file it cannot open without a word: the user would see his cookies
    // ignored and never learn why.
    std::FILE* probe = std::fopen(File.c_str(), "rbe");
    if (!probe) {
        const int error = errno;
        Answer failed =
            Answer::Failure("cannot read the cookies " + File + ": " + std::strerror(error));
        failed.ErrorNumber = error;
        return failed;
    }
    std::fclose(probe);
    // Nor does it say that a file held no line it could take: read it once on a handle of its
    // own, before anything is shared.
    const Answer count = CountCookies(File);
    if (!count.Ok() || *count.Value == 0)
        return count;

    CURLSH* share = SharedConnections();
    if (!share || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK)
        return Answer::Failure("cannot share cookies");
    // A handle that joins the share reads the file into the shared store on request, and every
    // later handle of the share sends from that store. No cookie jar is named: nothing is
    // written back.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> loader(curl_easy_init(),
                                                               &curl_easy_cleanup);
    if (!loader)
        return Answer::Failure("cannot read the cookies " + File + ": no handle");
    curl_easy_setopt(loader.get(), CURLOPT_SHARE, share);
    curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, File.c_str());
    if (curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD") != CURLE_OK)
        return Answer::Failure("cannot read the cookies " + File);
    InUse.store(true);
    return count;
}

bool CookiesInUse() {
    return InUse.load();
}

} // namespace http
