#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace lumetra::files {

// What the user wrote on the Contact Support page.
struct SupportRequest {
    std::string company, name, phone;
    bool hardware = false, software = false, newFeature = false, howTo = false;
    std::string description;
};

// The camera and system the request is about.
struct SupportContext {
    std::string model, serial;
    std::string firmware;        // "%i.%i" of the major and minor numbers
    std::string softwareVersion; // the built-in version
    std::string systemVersion;   // the operating system's own name
};

// The maker's side of the mail.
struct SupportContacts {
    std::string address, telephone, webHost;
};

// The support text file's bytes (UTF-8, CR LF), dated `local`.
std::string supportFileText(const SupportRequest& request, const SupportContext& context,
                            const std::tm& local);

// The file's name in the support folder: the company with "/" and control characters as "_",
// then ".txt".
std::string supportFileName(const std::string& company);

// The dated folder under `root` (documents + "Norvexa"): %Y/%m/%d/%A_%B_%d_%Y_%H_%M_%S, each
// level made in turn; levels that exist or cannot be made are passed over.
std::filesystem::path CreateSupportFolder(const std::filesystem::path& root, const std::tm& local);

// The pre-filled mail: "mailto:" address "?subject=...&body=...". Subject and body are
// percent-encoded (UTF-8), so no user text adds a field or cuts the body; the body's line breaks
// are CR LF.
std::string supportMailUrl(const SupportRequest& request, const SupportContext& context,
                           const SupportContacts& contacts);
// The body before encoding.
std::string supportMailBody(const SupportRequest& request, const SupportContext& context,
                            const SupportContacts& contacts);

} // namespace lumetra::files
