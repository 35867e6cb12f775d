/*
 * Does the blocking HTTPS work of the update through libcurl: a connection test, small documents
 * held in memory, and the installer written to disk. Every request starts from newEasy(), which
 * sets the shared protocol and time limits, and each caller adds its own options. The installer
 * goes to a temporary file, its signature is fetched and checked, and a rename then gives it its
 * final name.
 */
#include "files/update/UpdateNetwork.h"

#include "files/update/InstallerSignature.h"
#include "files/update/UpdateVersion.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace lumetra::update {

namespace {

constexpr std::size_t kLargestDocument = 64 * 1024;
constexpr std::size_t kLargestSignature = 4096;
constexpr long kMaxRedirects = 5;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

Easy newEasy(const Transport& transport) {
    // libcurl's global set-up must run once before any handle is used, and call_once keeps that
    // true when several threads make their first request together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (easy) {
        CURL* c = easy.get();
        // Without this, libcurl may use signals for name look-up time-outs, which does not suit a
        // program with several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // isHttps() sees only the first address; this keeps a redirect from leaving HTTPS.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(transport.connectTimeout.count()));
        if (!transport.caFile.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, transport.caFile.c_str());
        }
    }
    return easy;
}

bool isHttps(const std::string& url) {
    return url.rfind("https://", 0) == 0;
}

// A body kept in memory, refused once it grows past its limit.
struct BoundedBody {
    std::string bytes;
    std::size_t limit;
};

std::size_t boundedWrite(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<BoundedBody*>(target);
    // Tested before appending, so the limit is never passed: with 65536 allowed and 60000 held, a
    // block of 6000 is refused, while one of 5536 just fits.
    if (body->bytes.size() + size * count > body->limit) {
        return 0; // ends the transfer with a write error
    }
    return CurlWriteCallback(data, size, count, &body->bytes);
}

// One GET into memory; the body only for an answer 200.
std::optional<std::string> fetchSmall(const std::string& url, std::size_t limit,
                                      const Transport& transport,
                                      std::chrono::milliseconds timeout) {
    if (!isHttps(url)) {
        return std::nullopt;
    }
    Easy easy = newEasy(transport);
    if (!easy) {
        return std::nullopt;
    }
    BoundedBody body{{}, limit};
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    // This bounds the whole transfer, redirects included, unlike the connection limit from
    // newEasy().
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, boundedWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(c) != CURLE_OK) {
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // An HTTP error page still counts as a successful transfer to libcurl here, so the status has
    // to be tested separately.
    if (status != 200) {
        return std::nullopt;
    }
    return std::move(body.bytes);
}

struct FileSink {
    int fd;
    const std::atomic<bool>* cancel;
};

std::size_t fileWrite(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<FileSink*>(target);
    std::size_t total = size * count;
    std::size_t done = 0;
    // write() may take only part of the block or be interrupted by a signal, so it goes on from
    // `done`. Returning anything but the full count makes libcurl end the transfer.
    while (done < total) {
        ssize_t n = ::write(sink->fd, data + done, total - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return total;
}

int progress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<FileSink*>(target);
    // A non-zero result aborts the transfer; without a cancel flag it runs on.
    return sink->cancel != nullptr && sink->cancel->load() ? 1 : 0;
}

bool fetchToFile(const DownloadRequest& request, int fd, const Transport& transport) {
    Easy easy = newEasy(transport);
    if (!easy) {
        return false;
    }
    FileSink sink{fd, request.cancel};
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // A large installer may take long, so there is no total time limit. By default the transfer
    // fails after 30 seconds below 16 bytes a second.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, transport.lowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(transport.lowSpeedTime.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, fileWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // libcurl calls the progress function only when this is 0, and cancelling depends on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    if (curl_easy_perform(c) != CURLE_OK) {
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The data is flushed to disk before the caller can rename the file, and a failed flush counts
    // as a failed download.
    return status == 200 && ::fsync(fd) == 0;
}

} // namespace

bool probeConnection(const std::string& hostAndPort, const Transport& transport) {
    // These characters would end the host part or turn it into a user name, so the address built
    // below would point elsewhere.
    if (hostAndPort.empty() || hostAndPort.find_first_of("/?#@ \t\r\n") != std::string::npos) {
        return false;
    }
    Easy easy = newEasy(transport);
    if (!easy) {
        return false;
    }
    CURL* c = easy.get();
    const std::string url = "https://" + hostAndPort + "/";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    // Replaces the connection limit set by newEasy() with the shorter one for probes.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(transport.probeTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.probeTimeout.count()));
    return curl_easy_perform(c) == CURLE_OK;
}

std::string GetLatestVersion(const std::string& url, const Transport& transport) {
    const auto body = fetchSmall(url, kLargestDocument, transport, transport.documentTimeout);
    return body ? latestVersionFromDocument(*body) : std::string();
}

bool downloadVerifiedInstaller(const DownloadRequest& request, const Transport& transport) {
    if (!isHttps(request.url) || request.target.empty() || !request.target.has_filename()) {
        return false;
    }
    std::error_code ec;
    // The error code is not looked at: if the folder is still missing, mkostemp fails below.
    std::filesystem::create_directories(request.target.parent_path(), ec);
    // Same folder as the target, because rename() cannot move a file across file systems.
    std::string temporary =
        (request.target.parent_path() / ("." + request.target.filename().string() + ".XXXXXX"))
            .string();
    // Replaces the six X in `temporary` itself, so the later calls use the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Readable by the package installer, which may open it as another user.
    bool ok = ::fchmod(fd, 0644) == 0;
    ok = ok && fetchToFile(request, fd, transport);
    // Closed on failure too, and before the signature check reads the file by name; close can
    // still report a write error.
    if (::close(fd) != 0) {
        ok = false;
    }
    if (ok) {
        const auto signature = fetchSmall(request.url + ".sig", kLargestSignature, transport,
                                          transport.documentTimeout);
        // fetchSmall() does not watch the cancel flag, so it is read again here.
        ok = signature && !(request.cancel != nullptr && request.cancel->load()) &&
             verifyDetachedSignature(
                 temporary,
                 {reinterpret_cast<const std::uint8_t*>(signature->data()), signature->size()},
                 request.publicKeyPem);
    }
    if (ok && ::rename(temporary.c_str(), request.target.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

} // namespace lumetra::update
