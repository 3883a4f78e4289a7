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

} // namespace

Result<void> UseCookieFile(const std::string& File) {
    // libcurl passes over a file it cannot open without a word: the user would see his cookies
    // ignored and never learn why.
    std::FILE* probe = std::fopen(File.c_str(), "rbe");
    if (!probe) {
        const int error = errno;
        Result<void> failed =
            Result<void>::Failure("cannot read the cookies " + File + ": " + std::strerror(error));
        failed.ErrorNumber = error;
        return failed;
    }
    std::fclose(probe);

    CURLSH* share = SharedConnections();
    if (!share || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK)
        return Result<void>::Failure("cannot share cookies");
    // A handle that joins the share reads the file into the shared store on request, and every
    // later handle of the share sends from that store. No cookie jar is named: nothing is
    // written back.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> loader(curl_easy_init(),
                                                               &curl_easy_cleanup);
    if (!loader)
        return Result<void>::Failure("cannot read the cookies " + File + ": no handle");
    curl_easy_setopt(loader.get(), CURLOPT_SHARE, share);
    curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, File.c_str());
    if (curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD") != CURLE_OK)
        return Result<void>::Failure("cannot read the cookies " + File);
    InUse.store(true);
    return Result<void>::Success();
}

bool CookiesInUse() {
    return InUse.load();
}

} // namespace http
