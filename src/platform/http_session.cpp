#include "http_session.h"

#include <mutex>

namespace http_session {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle NewEasyHandle(const std::string& Agent) {
    GlobalInit();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return handle;
    CURL* h = handle.get();
    // Worker threads must never be interrupted by signals from name resolution time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (!Agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, Agent.c_str());
    // libcurl reads http_proxy, https_proxy, all_proxy and no_proxy by itself.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, StallTimeoutSeconds);
    return handle;
}

} // namespace http_session
