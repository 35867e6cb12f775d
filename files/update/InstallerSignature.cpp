/*
 * Checks an installer file against a detached Ed25519 signature. The cheap checks come first:
 * signature length, then key type, then the file's kind and size; only then is the file mapped and
 * verified as one block. A failure at any step gives false, and the owning objects release what
 * was acquired by then.
 */
#include "files/update/InstallerSignature.h"

#include "files/update/InstallerPublicKey.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace lumetra::update {

namespace {

// Far above any installer; a larger file is refused rather than mapped.
constexpr off_t kLargestInstaller = off_t{4} << 30;
constexpr std::size_t kEd25519SignatureSize = 64;

// Owns the descriptor and the mapping, so the early returns below need no clean-up. The starting
// values mark what was not acquired and must not be released.
struct FileMap {
    int fd = -1;
    void* data = MAP_FAILED;
    std::size_t size = 0;
    ~FileMap() {
        if (data != MAP_FAILED) {
            ::munmap(data, size);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

const std::string& installerPublicKey() {
    // Made on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::string key = kInstallerPublicKeyPem;
    return key;
}

bool verifyDetachedSignature(const std::filesystem::path& file,
                             std::span<const std::uint8_t> signature,
                             const std::string& publicKeyPem) {
    if (signature.size() != kEd25519SignatureSize) {
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), BIO_free);
    if (!bio) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // A PEM block can hold other kinds of key, such as RSA; they are refused here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        return false;
    }

    FileMap map;
    map.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // The order matters: fstat needs an open descriptor, and info may be read only after fstat
    // succeeded. An empty file is refused because mmap fails for length 0.
    if (map.fd < 0 || ::fstat(map.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > kLargestInstaller) {
        return false;
    }
    map.size = static_cast<std::size_t>(info.st_size);
    map.data = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, map.fd, 0);
    if (map.data == MAP_FAILED) {
        return false;
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Ed25519 signs the message itself, in one pass.
    return context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            static_cast<const unsigned char*>(map.data), map.size) == 1;
}

} // namespace lumetra::update
