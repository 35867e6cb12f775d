/*
 * Turns one support request into two forms: a text file with its name and dated folder, and a
 * pre-filled mail as a mailto URL. The functions keep no state between calls and write nothing to
 * disk but folders; the file's text and name come back for the caller to use. The file text is
 * built with plain line feeds and converted once at the end. The mail body is built with CR LF
 * from the start, and supportMailUrl then percent-encodes the finished body.
 */
#include "files/SupportRequest.h"

#include "files/LocalTimeText.h"

#include <system_error>

namespace lumetra::files {

namespace {

std::string firmwareText(const SupportContext& c) {
    return c.firmware;
}

// Each "\n" of a text file is written CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\n') {
            out += '\r';
        }
        out += ch;
    }
    return out;
}

// The mail's own breaks are CR LF; a break typed into a field (LF, CR LF or a lone CR) becomes
// the same.
std::string mailBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // CR LF counts as one break, so its LF is skipped here. The length test comes first so
            // that a CR at the very end does not lead to a read past the text.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are read unsigned because ch >> 4 indexes the hex digits, and a negative char would
    // index before them. UTF-8 text goes byte by byte: é is C3 A9 and becomes %C3%A9.
    for (unsigned char ch : text) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
            ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

} // namespace

std::string supportFileText(const SupportRequest& r, const SupportContext& c,
                            const std::tm& local) {
    std::string text = formatLocalTime(local, "%Y %m %d %H:%M:%S") + "\n\n";
    text += "Request is about : \t";
    // The first entry names the pair type and the others are converted to it. Several flags may be
    // set; each adds its word and a tab.
    for (auto [on, word] : {std::pair<bool, const char*>{r.hardware, "hardware:"},
                            {r.software, "software:"},
                            {r.newFeature, "new feature:"},
                            {r.howTo, "how to?:"}}) {
        if (on) {
            text += std::string(word) + "\t";
        }
    }
    text += "\n\n";
    text += "Contact Company :\t" + r.company + "\n";
    text += "Contact Name :\t" + r.name + "\n";
    text += "Contact Phone :\t" + r.phone + "\n";
    text += "Camera Model :\t" + c.model + "\n";
    text += "Camera Serial :\t" + c.serial + "\n";
    text += "Camera Firmware : \t" + firmwareText(c) + "\n";
    text += "Software Version :\t" + c.softwareVersion + "\n";
    text += "Windows version : \t" + c.systemVersion + "\n\n";
    text += "Request description :\n\n";
    text += r.description + "\n";
    // Converting last lets the lines above use a plain \n and covers the line feeds inside the
    // description too.
    return crlf(text);
}

std::string supportFileName(const std::string& company) {
    std::string name = company;
    for (char& ch : name) {
        // The cast keeps UTF-8 letters: where char is signed, bytes from 0x80 up are negative and
        // would pass for control characters.
        if (ch == '/' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
            ch = '_';
        }
    }
    // "." and ".." alone would name the folder or its parent.
    if (name == "." || name == "..") {
        name = std::string(name.size(), '_');
    }
    // A/B gives A_B.txt, and an empty company gives .txt.
    return name + ".txt";
}

std::filesystem::path CreateSupportFolder(const std::filesystem::path& root, const std::tm& local) {
    std::filesystem::path folder = root;
    std::error_code rootError;
    std::filesystem::create_directories(root, rootError);
    for (const char* format : {"%Y", "%m", "%d", "%A_%B_%d_%Y_%H_%M_%S"}) {
        folder /= formatLocalTime(local, format);
        // The error is not looked at, so the path comes back whole even when a level could not be
        // made; a caller learns of that only when it uses the folder.
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
    }
    return folder;
}

std::string supportMailBody(const SupportRequest& r, const SupportContext& c,
                            const SupportContacts& m) {
    const std::string br = "\r\n";
    std::string body = " Dear User, " + br + " " + br +
                       " Please drag and drop the support file created for you in your "
                       "Documents/Norvexa/Date/ folder. " +
                       br + " " + br +
                       " You can also attach any print screen, print report or LMT files that "
                       "can be useful to understand your support case and send this email. " +
                       br + " " + br + " Thank you very much. " + br + " " + br + " ";
    body += "The Norvexa support team. " + br + " ";
    body += "Tel : " + m.telephone + " " + br + " ";
    body += "Email : " + m.address + " " + br + " ";
    body += m.webHost + " " + br + " " + br + " ";
    body += "Request is about : ";
    for (auto [on, word] : {std::pair<bool, const char*>{r.hardware, "hardware:"},
                            {r.software, "software:"},
                            {r.newFeature, "new feature:"},
                            {r.howTo, "how to?:"}}) {
        // Unlike in the file, no tab parts the words: hardware and software together give
        // hardware:software:.
        if (on) {
            body += word;
        }
    }
    body += " " + br + " ";
    body += "Request description : " + br + " " + br + " " + mailBreaks(r.description) + " " + br +
            "  " + br + " ";
    body += "Contact Company : " + r.company + " " + br + " " + "Contact Name : " + r.name + " " +
            br + " " + "Contact Phone : " + r.phone + " " + br + " " + br + " ";
    body += "Camera Information : " + c.model + ":" + c.serial + " " + br + " " +
            "Camera Firmware : " + firmwareText(c) + " " + br + " " +
            "Software Version :" + c.softwareVersion + br + "  " + br;
    body += "Windows version : " + c.systemVersion;
    return body;
}

std::string supportMailUrl(const SupportRequest& request, const SupportContext& context,
                           const SupportContacts& contacts) {
    // Subject and body are encoded separately, so the ? and & that part the fields stay literal. A
    // CR LF in the body becomes %0D%0A.
    return "mailto:" + contacts.address +
           "?subject=" + percentEncoded("Assistance for PC-Lumetra") +
           "&body=" + percentEncoded(supportMailBody(request, context, contacts));
}

} // namespace lumetra::files
