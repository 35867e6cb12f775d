#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace lumetra::update {

// How requests reach the update server. Tests name their own certificate authority and shorten
// the limits; the program uses the system's authorities.
struct Transport {
    std::string caFile; // empty: the system's certificate store
    std::chrono::milliseconds probeTimeout{5000};
    std::chrono::milliseconds documentTimeout{10000};
    std::chrono::milliseconds connectTimeout{10000};
    // A download slower than this many bytes a second for this long is given up.
    long lowSpeedBytesPerSecond = 16;
    std::chrono::seconds lowSpeedTime{30};
};

// Whether a connection to `hostAndPort` ("host" or "host:port", port 443 by default) can be made
// now: a TCP connection and TLS handshake, nothing sent.
bool probeConnection(const std::string& hostAndPort, const Transport& transport = {});

// The latest version named by the version document at `url` (HTTPS only, IPv4, redirects to
// HTTPS only); empty on any failure. Blocks for at most the document time-out.
std::string GetLatestVersion(const std::string& url, const Transport& transport = {});

// The download of one installer with its detached signature (the same address + ".sig").
struct DownloadRequest {
    std::string url;
    std::filesystem::path target;
    std::string publicKeyPem;
    // Set by the program when it is closing: the transfer ends and the download fails.
    const std::atomic<bool>* cancel = nullptr;
};

// DownloadThreadProc's work: the file is fetched under a temporary name next to the target, its
// signature checked, and only then renamed to the target (its folder made when missing). Any
// failure (HTTP error, a cut or stalled transfer, a bad or missing signature, a cancel) removes
// the temporary file and returns false; the target is then never written.
bool downloadVerifiedInstaller(const DownloadRequest& request, const Transport& transport = {});

} // namespace lumetra::update
