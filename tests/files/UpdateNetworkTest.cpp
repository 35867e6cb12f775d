/*
 * Exercises the update client against a local HTTPS server, from reading the latest version out of
 * a JSON document to leaving a signature-checked installer on disk. The fixture ties a scratch
 * folder, the server and a transport that trusts the server's certificate together. A test first
 * registers replies with route(), then calls the client and judges it by its return value and by
 * what is left in the folder. Registering a path again replaces its reply, so the table loops
 * reuse one address. Version comparison and the built-in key are checked without the server.
 */
#include "files/update/UpdateNetwork.h"
#include "files/update/InstallerSignature.h"
#include "files/update/UpdateVersion.h"
#include "support/LocalHttpsServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace lumetra::update;
using lumetra::test::LocalHttpsServer;
using lumetra::test::SigningKey;

namespace {

TEST(CompareVersions, AgainstTheBuiltInVersion) {
    const std::pair<const char*, int> cases[] = {
        {"1.08.05", 1},   {"1.08.04", 0},    {"1.07.99", 0},  {"1.10.00", 1},
        {"1.08.04.1", 1}, {"1.9.0", 1},      {"2", 1},        {"1.08.04.0", 0},
        {"", 2},          {"1.08.x", 2},     {"../1", 2},     {"1..2", 2},
        {"1.2.3.4.5", 2}, {"1234567890", 2}, {"1.08.04 ", 2}, {"-1.08", 2},
    };
    for (const auto& [latest, expected] : cases) {
        // The table is written around the built-in version, so raising kBuiltInVersion means
        // revising the expected values too.
        EXPECT_EQ(CompareVersions(kBuiltInVersion, latest), expected) << '"' << latest << '"';
    }
}

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "lumetra-update-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

class UpdateServer : public ::testing::Test {
protected:
    UpdateServer() : server(folder.path()) {
        transport.caFile = server.caFile().string();
        transport.lowSpeedTime = std::chrono::seconds(5);
    }
    // Must stay declared before the server: members are built in this order and destroyed in
    // reverse, so the folder exists when the server receives its path and outlives it.
    TempFolder folder;
    LocalHttpsServer server;
    Transport transport;
};

TEST_F(UpdateServer, LatestVersionFromTheDocument) {
    const struct {
        const char* name;
        int status;
        std::string body;
        std::string expected;
    } cases[] = {
        {"two products", 200, R"({"PC-Lumetra": "1.08.05", "Lumetra-B40": "1.08.03"})", "1.08.05"},
        {"only Other", 200, R"({"Other": "9.9.9"})", ""},
        {"a number", 200, R"({"PC-Lumetra": 1.0805})", ""},
        {"not found", 404, R"({"PC-Lumetra": "1.08.05"})", ""},
        {"not JSON", 200, "<html>PC-Lumetra 1.08.05</html>", ""},
        {"an array", 200, R"(["PC-Lumetra", "1.08.05"])", ""},
    };
    for (const auto& c : cases) {
        server.route("/v.json", {c.status, c.body, std::nullopt, {}});
        EXPECT_EQ(GetLatestVersion(server.url("/v.json"), transport), c.expected) << c.name;
    }
    // Redirects are followed to HTTPS only.
    server.route("/v.json", {200, R"({"PC-Lumetra": "1.08.05"})", std::nullopt, {}});
    server.route("/moved", {302, "", std::nullopt, server.url("/v.json")});
    EXPECT_EQ(GetLatestVersion(server.url("/moved"), transport), "1.08.05");
    server.route("/moved", {302, "", std::nullopt, "http://" + server.hostAndPort() + "/v.json"});
    EXPECT_EQ(GetLatestVersion(server.url("/moved"), transport), "");
    // A server whose certificate the client does not trust is not asked.
    EXPECT_EQ(GetLatestVersion(server.url("/v.json"), Transport{}), "");
}

TEST_F(UpdateServer, ProbeReachesAnOpenPortOnly) {
    EXPECT_TRUE(probeConnection(server.hostAndPort(), transport));
    // A bound port that never listens refuses every connection.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets bind pick a free one; getsockname then reports which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket stays open until after the probe, so no other process can start listening on that
    // port in between.
    EXPECT_FALSE(
        probeConnection("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), transport));
    ::close(closed);
    EXPECT_FALSE(probeConnection("127.0.0.1/evil", transport));
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, which
// then fails the comparison with the package.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(UpdateServer, OnlyAVerifiedInstallerReachesItsTarget) {
    SigningKey key;
    SigningKey otherKey;
    std::string package(200000, '\0');
    // A repeatable pattern of varied bytes, zeros included: i = 1 gives 7919 >> 3 = 989, stored as
    // its low byte, 221.
    for (std::size_t i = 0; i < package.size(); ++i) {
        package[i] = static_cast<char>((i * 7919) >> 3);
    }
    std::string flipped = package;
    // One bit changes and the length does not, so the size cannot give the damage away; the
    // signature has to.
    flipped[123456] ^= 0x01;
    const std::string name = "/dwl/software/Lumetra_Installer/Lumetra_Installer_V1.08.05.deb";
    const struct {
        const char* name;
        LocalHttpsServer::Reply file;
        std::optional<std::string> signature; // none: no ".sig" on the server
        bool http = false;
        bool ok;
    } cases[] = {
        {"good", {200, package, std::nullopt, {}}, key.sign(package), false, true},
        {"flipped byte", {200, flipped, std::nullopt, {}}, key.sign(package), false, false},
        {"truncated",
         {200, package.substr(0, 1000), package.size(), {}},
         key.sign(package),
         false,
         false},
        {"no signature", {200, package, std::nullopt, {}}, std::nullopt, false, false},
        {"other signer", {200, package, std::nullopt, {}}, otherKey.sign(package), false, false},
        {"cut signature",
         {200, package, std::nullopt, {}},
         key.sign(package).substr(0, 63),
         false,
         false},
        {"http address", {200, package, std::nullopt, {}}, key.sign(package), true, false},
        {"server error", {500, package, std::nullopt, {}}, key.sign(package), false, false},
    };
    for (const auto& c : cases) {
        // Each case has its own folder, so leftovers of one cannot affect another. It is not
        // created here, so the good case also needs the download to make the missing folders.
        const fs::path desktop = folder.path() / c.name / "Desktop";
        server.route(name, c.file);
        if (c.signature) {
            server.route(name + ".sig", {200, *c.signature, std::nullopt, {}});
        } else {
            // Set explicitly because an earlier case has left a signature at this same address.
            server.route(name + ".sig", {404, "", std::nullopt, {}});
        }
        DownloadRequest request;
        request.url = c.http ? "http://" + server.hostAndPort() + name : server.url(name);
        request.target = desktop / "Lumetra_Installer_V1.08.05.deb";
        request.publicKeyPem = key.publicPem();
        EXPECT_EQ(downloadVerifiedInstaller(request, transport), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(fileText(request.target), package) << c.name;
            // Exactly one entry means that neither a temporary file nor the signature stays beside
            // the installer.
            EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1)
                << c.name;
        } else {
            // A refused download may or may not have created the folder, but nothing may remain in
            // it.
            EXPECT_TRUE(!fs::exists(desktop) || fs::is_empty(desktop)) << c.name << ": a file left";
        }
    }
}

TEST_F(UpdateServer, ACancelledDownloadLeavesNothing) {
    SigningKey key;
    const std::string package(100000, 'p');
    server.route("/i.deb", {200, package, std::nullopt, {}});
    server.route("/i.deb.sig", {200, key.sign(package), std::nullopt, {}});
    // Set before the call, so the outcome does not depend on timing. The package and signature
    // match, which leaves cancellation as the reason for failure.
    const std::atomic<bool> closing{true};
    DownloadRequest request{server.url("/i.deb"), folder.path() / "i.deb", key.publicPem(),
                            &closing};
    EXPECT_FALSE(downloadVerifiedInstaller(request, transport));
    // The count covers the whole fixture folder, so anything else the fixture stored there would
    // break it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "only the server's certificate";
}

TEST(InstallerSignature, TheBuiltInKeyIsAnEd25519PublicKey) {
    const std::string& pem = installerPublicKey();
    EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);
    // The BIO reads the string's own memory without copying it, so the text must outlive the BIO.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_ED25519);
    EVP_PKEY_free(key);
    BIO_free(bio);
}

} // namespace
