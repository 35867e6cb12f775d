/*
 * Checks the texts a support request is turned into: a file with tab-separated fields, a mailto
 * address whose body repeats the request, a file name made from the company, and a dated folder.
 * One sample request, one camera, one set of contacts and one fixed time feed the tests, so
 * results can be compared as exact strings. The mail is checked by decoding the address and
 * comparing it both with a written-out body and with what supportMailBody returns. The folder test
 * works on the disk under the temporary directory and removes its tree before and after.
 */
#include "files/SupportRequest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace lumetra::files;

namespace {

// A tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024. The weekday is set
// by hand because nothing here normalises the struct, and the folder name spells it out.
std::tm tuesdayMarch5() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 31;
    t.tm_wday = 2;
    return t;
}

// The description holds characters with a meaning in an address (&, =, #, %), a two-byte UTF-8
// letter and a bare LF. Put into the mail address unescaped, "&cc=" would add a recipient field
// and "#" would end the address.
SupportRequest acme() {
    SupportRequest r;
    r.company = "ACME";
    r.name = "Jo Doe";
    r.phone = "12";
    r.hardware = true;
    r.newFeature = true;
    r.description = "a&cc=x@y.z#%\xC3\xA9\n2";
    return r;
}

const SupportContext kCamera{"Lumetra-B40", "123456", "1.70", "1.08.04", "Debian GNU/Linux 12"};
const SupportContacts kMaker{"support@norvexa.example", "+1 555 0100", "www.norvexa.example"};

// Undoes percent escapes in one pass, so "%2541" becomes "%41" and not "A". A "%" with fewer than
// two characters after it is copied as it is; one followed by something other than hex digits
// makes std::stoi throw.
std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Lets the expected body be written with visible %0D%0A marks. Searching from the start again each
// time comes to an end because the inserted CR LF can't form a new mark.
std::string crlfFor(std::string text) {
    for (auto at = text.find("%0D%0A"); at != std::string::npos; at = text.find("%0D%0A")) {
        text.replace(at, 6, "\r\n");
    }
    return text;
}

TEST(SupportRequest, TheTextFileByteForByte) {
    // The file holds the description unescaped, with its UTF-8 bytes kept, but its bare LF is
    // written as CR LF like the other line ends.
    EXPECT_EQ(supportFileText(acme(), kCamera, tuesdayMarch5()),
              "2024 03 05 14:07:31\r\n\r\n"
              "Request is about : \thardware:\tnew feature:\t\r\n\r\n"
              "Contact Company :\tACME\r\n"
              "Contact Name :\tJo Doe\r\n"
              "Contact Phone :\t12\r\n"
              "Camera Model :\tLumetra-B40\r\n"
              "Camera Serial :\t123456\r\n"
              "Camera Firmware : \t1.70\r\n"
              "Software Version :\t1.08.04\r\n"
              "Windows version : \tDebian GNU/Linux 12\r\n\r\n"
              "Request description :\r\n\r\n"
              "a&cc=x@y.z#%\xC3\xA9\r\n2\r\n");
    SupportRequest none;
    const std::string text = supportFileText(none, kCamera, tuesdayMarch5());
    // With no topic ticked the line stays, ending right after its tab.
    EXPECT_NE(text.find("\r\nRequest is about : \t\r\n\r\n"), std::string::npos);
}

TEST(SupportRequest, TheMailDecodesToItsBody) {
    const std::string url = supportMailUrl(acme(), kCamera, kMaker);
    const std::string head = "mailto:support@norvexa.example?subject=";
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    ASSERT_EQ(url.rfind(head, 0), 0u);
    // No user text adds a field: one "?" and one "&" in the whole address.
    EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1);
    EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 1);
    EXPECT_EQ(url.find('#'), std::string::npos);
    const auto body = url.find("&body=");
    ASSERT_NE(body, std::string::npos);
    // The subject is what lies between the head and "&body=".
    EXPECT_EQ(decoded(url.substr(head.size(), body - head.size())), "Assistance for PC-Lumetra");
    const std::string expected = crlfFor(
        " Dear User, %0D%0A %0D%0A Please drag and drop the support file created for you in your "
        "Documents/Norvexa/Date/ folder. %0D%0A %0D%0A You can also attach any print screen, "
        "print report or LMT files that can be useful to understand your support case and send "
        "this email. %0D%0A %0D%0A Thank you very much. %0D%0A %0D%0A "
        "The Norvexa support team. %0D%0A Tel : +1 555 0100 %0D%0A Email : "
        "support@norvexa.example %0D%0A www.norvexa.example %0D%0A %0D%0A "
        "Request is about : hardware:new feature: %0D%0A "
        "Request description : %0D%0A %0D%0A a&cc=x@y.z#%\xC3\xA9%0D%0A2 %0D%0A  %0D%0A "
        "Contact Company : ACME %0D%0A Contact Name : Jo Doe %0D%0A Contact Phone : 12 "
        "%0D%0A %0D%0A "
        "Camera Information : Lumetra-B40:123456 %0D%0A Camera Firmware : 1.70 %0D%0A Software "
        "Version :1.08.04%0D%0A  %0D%0A"
        "Windows version : Debian GNU/Linux 12");
    // 6 is the length of "&body=". The next check compares the same text with the unescaped body,
    // so address and body can't drift apart.
    EXPECT_EQ(decoded(url.substr(body + 6)), expected);
    EXPECT_EQ(supportMailBody(acme(), kCamera, kMaker), expected);
}

// Whatever break the description holds, the mail carries CR LF and nothing else.
TEST(SupportRequest, TypedBreaksInTheMailAreCrLf) {
    // Four spellings of the same text: 1, one break, 2, two breaks, 3. In the last one LF comes
    // before CR, which counts as two breaks and not as one pair.
    for (const char* typed : {"1\n2\n\n3", "1\r\n2\r\n\r\n3", "1\r2\r\r3", "1\r\n2\n\r3"}) {
        SupportRequest r = acme();
        r.description = typed;
        const std::string body = supportMailBody(r, kCamera, kMaker);
        EXPECT_NE(body.find(" 1\r\n2\r\n\r\n3 "), std::string::npos) << typed;
        for (std::size_t at = 0; at < body.size(); ++at) {
            if (body[at] == '\n') {
                EXPECT_EQ(body[at - 1], '\r') << typed << " at " << at;
            }
            if (body[at] == '\r') {
                // Reading one past the last character is allowed here, since a std::string yields
                // a null character there.
                EXPECT_EQ(body[at + 1], '\n') << typed << " at " << at;
            }
        }
    }
}

TEST(SupportRequest, FileNames) {
    // Slashes and control characters become underscores and UTF-8 letters stay. The dots of "../x"
    // may stay because without the slash they are part of a plain name, but a company of just ".."
    // has its dots replaced. An empty company leaves the bare extension.
    const std::pair<const char*, const char*> cases[] = {
        {"ACME", "ACME.txt"},
        {"", ".txt"},
        {"A/B", "A_B.txt"},
        {"../x", ".._x.txt"},
        {"..", "__.txt"},
        {"a\nb\tc", "a_b_c.txt"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9.txt"},
    };
    for (const auto& [company, name] : cases) {
        EXPECT_EQ(supportFileName(company), name) << company;
    }
}

TEST(SupportRequest, TheDatedFolder) {
    // The process id keeps test runs at the same time out of each other's folders; the removal
    // clears what an earlier process with the same id may have left.
    const fs::path root =
        fs::temp_directory_path() / ("lumetra-support-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path folder = CreateSupportFolder(root, tuesdayMarch5());
    // Month and day are padded to two digits in the path, and the last folder carries the time
    // down to the second.
    EXPECT_EQ(folder, root / "2024" / "03" / "05" / "Tuesday_March_05_2024_14_07_31");
    EXPECT_TRUE(fs::is_directory(folder));
    // The same second finds the same folder.
    EXPECT_EQ(CreateSupportFolder(root, tuesdayMarch5()), folder);
    fs::remove_all(root);
}

} // namespace
