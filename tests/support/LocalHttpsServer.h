/*
 * Answers a client under test with prepared HTTPS replies, and makes key pairs for signing. The
 * server's constructor creates the certificate and TLS context, opens a socket and then starts a
 * thread that accepts, answers and closes one connection after another. The destructor wakes that
 * thread through a pipe and joins it before releasing what it uses. The test and the server thread
 * share the routes and the list of requested paths, both under one mutex; the sockets, port and
 * context are set before the thread starts.
 */
#pragma once

// A small HTTPS server on 127.0.0.1 for the update tests: its own self-signed certificate (the
// client's certificate authority), keys made with libssl, routes set by the test. Serves one
// connection at a time on its own thread; never reaches beyond the loopback interface.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::test {

// An Ed25519 key pair for signing test installers.
class SigningKey {
public:
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(m_key); }
    // The object owns its key and frees it, so a copy would free it a second time.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer refers to the BIO's own buffer, so the text must be copied out before
        // BIO_free.
        std::string pem(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return pem;
    }
    std::string sign(const std::string& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // An Ed25519 signature is 64 bytes long.
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        // No digest is named because Ed25519 does its own hashing, which is also why the message
        // is signed in a single call.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        signature.resize(size);
        return signature;
    }

private:
    EVP_PKEY* m_key;
};

class LocalHttpsServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        // A Content-Length above the body's size makes a cut transfer.
        std::optional<std::size_t> declaredLength;
        std::string location; // for a redirect
    };

    // The folder must already exist, as the certificate file is created directly in it.
    explicit LocalHttpsServer(const std::filesystem::path& folder) {
        makeCertificate(folder / "server-ca.pem");
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 8);
        // The address was bound with port 0, which lets the system pick a free one, so the actual
        // port has to be asked for.
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        int wake[2];
        if (::pipe(wake) == 0) {
            m_wakeRead = wake[0];
            m_wakeWrite = wake[1];
        }
        // Started last, since serve() uses the context, the listening socket and the pipe at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~LocalHttpsServer() {
        const char byte = 0;
        // One byte makes the read end ready and so ends the poll in serve(). A reply already under
        // way is finished first, and join() waits for it.
        [[maybe_unused]] auto written = ::write(m_wakeWrite, &byte, 1);
        m_thread.join();
        ::close(m_listen);
        ::close(m_wakeRead);
        ::close(m_wakeWrite);
        SSL_CTX_free(m_context);
    }

    // May be called while the server runs: a path set again replaces its reply from the next
    // request on.
    void route(const std::string& path, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(reply);
    }
    // Returns a copy made under the lock, so the caller can walk it while the server thread adds
    // more.
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return "https://" + hostAndPort() + path; }
    const std::filesystem::path& caFile() const { return m_caFile; }

private:
    void makeCertificate(const std::filesystem::path& caFile) {
        m_caFile = caFile;
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* cert = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, which the extensions below
        // require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until a day ahead.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same, which makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // The alternative name lets a client match the address it connected to, and CA:TRUE lets
        // the same certificate serve as the authority in the client's CA file.
        for (auto [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, "IP:127.0.0.1"},
                                  {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signed after all fields and extensions are in place, because the signature covers them.
        X509_sign(cert, key, EVP_sha256());
        FILE* out = std::fopen(caFile.c_str(), "w");
        PEM_write_X509(out, cert);
        std::fclose(out);
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, cert);
        SSL_CTX_use_PrivateKey(m_context, key);
        // The context holds its own references to the certificate and key, so the local ones can
        // go.
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    void serve() {
        // A client that hangs up early (the probe, a cancelled download) must not end the test
        // program: the write's SIGPIPE stays pending on this thread instead.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
            // An interrupted or failed poll is simply tried again.
            if (::poll(fds, 2, -1) < 0) {
                continue;
            }
            // Looked at before the listening socket, so that a waiting connection does not delay
            // the end.
            if (fds[1].revents != 0) {
                return;
            }
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                answer(client);
                ::close(client);
            }
        }
    }

    void answer(int client) {
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char buffer[1024];
            // Reads until the blank line that ends the headers, or until at least 16384 bytes have
            // come. A request body is not waited for.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, static_cast<std::size_t>(n));
            }
            const auto start = head.find(' ');
            // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and
            // 6, so two characters from position 4 give "/a". Without any space the path is empty.
            const auto end = head.find(' ', start + 1);
            const std::string path =
                start == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
            Reply reply{404, "not found", std::nullopt, {}};
            {
                // Held only to record the path and copy the reply, so route() and requests() need
                // not wait for a slow client. Paths without a route are recorded too and get the
                // 404.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(path);
                if (const auto it = m_routes.find(path); it != m_routes.end()) {
                    reply = it->second;
                }
            }
            // With a body of 5 bytes and a declared length of 10, the client is promised ten bytes
            // but the connection closes after five.
            std::string response =
                "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n" + "Content-Length: " +
                std::to_string(reply.declaredLength.value_or(reply.body.size())) +
                "\r\nConnection: close\r\n";
            if (!reply.location.empty()) {
                response += "Location: " + reply.location + "\r\n";
            }
            response += "\r\n" + reply.body;
            SSL_write(ssl, response.data(), static_cast<int>(response.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    std::filesystem::path m_caFile;
    SSL_CTX* m_context = nullptr;
    int m_listen = -1;
    int m_wakeRead = -1, m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    // Guards m_routes and m_requests; mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_routes;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace lumetra::test
