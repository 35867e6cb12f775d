/*
 * Collects a support request from a page of fields and turns it into a text file and a pre-filled
 * mail. The constructor builds the widgets and ties the Next button to OnBnClickedNext, which
 * reads the fields once through request(), writes the file and then opens the mail from the same
 * data. The clock, the documents folder and the mail program are reached through the contact
 * support host of the frame. Serialize keeps company, name, phone and topics between sessions of
 * the page, but not the description.
 */
#include "files/CTabContactSupport.h"

#include "files/LocalTimeText.h"
#include "files/update/UpdateProfile.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "resources/SoftwareVersion.h"
#include "shell/CAboutCamera.h"
#include "shell/CMainFrame.h"
#include "shell/CXGroupBox.h"
#include "shell/FrameHosts.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <fstream>

namespace {

constexpr int kTemplateWidth = 394; // 263 x 243 dialog units
constexpr int kTemplateHeight = 395;

} // namespace

CTabContactSupport::CTabContactSupport(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    auto* column = makeScrollingPage(kTemplateWidth, kTemplateHeight, &m_scroll);
    auto* group = addPageGroup(kGroupId, "Contact Support", kGroupIcon);
    column->addWidget(group);
    column->addStretch();
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(12, 40, 12, 10);
    int row = 0;
    // Adds one labelled line and moves `row`, captured by reference, on to the next. The edit
    // spans columns 1 to 3, so label and edit together fill the four columns that the topic boxes
    // use below.
    const auto field = [&](const char* label, int id) {
        auto* edit = addItem(id, new QLineEdit);
        grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
        grid->addWidget(edit, row++, 1, 1, 3);
        return edit;
    };
    m_company = field("Company :", kCompanyId);
    m_name = field("Name : ", kNameId);
    m_phone = field("Phone :", kPhoneId);
    grid->addWidget(new QLabel(QStringLiteral("Your support request is about : ")), row++, 0, 1, 4);
    // The order here fixes the meaning of m_topics: request() reads index 0 as hardware, 1 as
    // software, 2 as new feature and 3 as how-to, and Serialize stores the boxes in this order.
    const std::pair<int, const char*> topics[] = {{kHardwareId, "Hardware"},
                                                  {kSoftwareId, "Software"},
                                                  {kNewFeatureId, "New Feature"},
                                                  {kHowToId, "How to?"}};
    for (int i = 0; i < 4; ++i) {
        m_topics[i] = addItem(topics[i].first, new QCheckBox(QString::fromUtf8(topics[i].second)));
        grid->addWidget(m_topics[i], row, i);
    }
    // The four boxes share one grid row, so the row moves on only after the loop.
    ++row;
    grid->addWidget(new QLabel(QStringLiteral("Describe your request here : ")), row++, 0, 1, 4);
    m_description = addItem(kDescriptionId, new QPlainTextEdit);
    m_description->setMinimumHeight(140);
    grid->addWidget(m_description, row++, 0, 1, 4);
    auto* next = addItem(kNextId, new QPushButton(QStringLiteral("Next")));
    // In a Qt dialog, Enter can press an auto-default button; with this off, Enter in a field does
    // not send the request.
    next->setAutoDefault(false);
    connect(next, &QPushButton::clicked, this, &CTabContactSupport::OnBnClickedNext);
    grid->addWidget(next, row++, 3, Qt::AlignRight);
}

bool CTabContactSupport::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    for (QCheckBox* box : m_topics) {
        box->setChecked(false);
    }
    return false;
}

// Copies the widgets into a plain value, so later steps do not depend on the fields staying
// unchanged. Texts leave Qt as UTF-8.
lumetra::files::SupportRequest CTabContactSupport::request() const {
    lumetra::files::SupportRequest r;
    r.company = m_company->text().toStdString();
    r.name = m_name->text().toStdString();
    r.phone = m_phone->text().toStdString();
    r.hardware = m_topics[0]->isChecked();
    r.software = m_topics[1]->isChecked();
    r.newFeature = m_topics[2]->isChecked();
    r.howTo = m_topics[3]->isChecked();
    r.description = m_description->toPlainText().toStdString();
    return r;
}

std::filesystem::path CTabContactSupport::CreateSupportFolder() {
    const auto& host = lumetra::shell::frameHosts().contactSupport();
    // The qualified name picks the free function; the unqualified one would find this member,
    // which takes no arguments.
    return lumetra::files::CreateSupportFolder(host.documentsFolder(), host.localNow());
}

void CTabContactSupport::OnBnClickedNext() {
    auto& host = lumetra::shell::frameHosts().contactSupport();
    const lumetra::files::SupportRequest r = request();
    // One clock reading serves both the folder and the text, so the two agree even when the click
    // falls on a change of minute or day.
    const std::tm now = host.localNow();
    const std::filesystem::path root = host.documentsFolder();
    const std::filesystem::path file =
        lumetra::files::CreateSupportFolder(root, now) / lumetra::files::supportFileName(r.company);

    lumetra::files::SupportContext context;
    // Without camera information the three camera fields keep their defaults, and the request
    // still goes out.
    if (const auto camera = CAboutCamera::cameraInfo()) {
        context.model = camera->model;
        context.serial = camera->serial;
        context.firmware = camera->firmware;
    }
    context.softwareVersion = lumetra::kSoftwareVersion;
    context.systemVersion = QSysInfo::prettyProductName().toStdString();

    const std::string text = lumetra::files::supportFileText(r, context, now);
    bool written = false;
    {
        // Binary mode keeps the line ends as the text has them, and truncation replaces an earlier
        // file of the same name. The inner block closes the stream before any message box or mail
        // program appears.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Flushing inside the condition makes an error that shows only when the buffer is handed
        // over count as a failed write.
        written = out.good() && out.write(text.data(), static_cast<std::streamsize>(text.size())) &&
                  out.flush();
    }
    // A failure also forgets the path of an earlier successful request, so lastFile() speaks of
    // the last click only.
    m_lastFile = written ? file : std::filesystem::path();
    if (!written) {
        // The mail asks the user to attach this file: say that it is not there.
        lumetra::platform::messageBox("The support file " + file.string() +
                                          " could not be written. Please describe your request "
                                          "in the mail instead.",
                                      lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Warning);
    }

    const auto maker = lumetra::update::UpdateProfile::read();
    const std::string url = lumetra::files::supportMailUrl(
        r, context, {maker.supportAddress, maker.supportTelephone, maker.webHost});
    // The mail is tried even when the file failed, since the user can still describe the request
    // there. If no mail program starts, the message names the file only when it was written.
    const bool opened = host.openMail(url);
    if (!opened) {
        // Without a mail program the request would go nowhere: say where it should go.
        lumetra::platform::messageBox(
            "No mail program could be started. Please send your request to " +
                maker.supportAddress +
                (written ? " and attach the support file " + file.string() + "." : "."),
            lumetra::platform::BoxButtons::Ok, lumetra::platform::BoxIcon::Warning);
    }
}

void CTabContactSupport::ResetFields() {
    m_company->clear();
    m_name->clear();
    m_phone->clear();
    for (QCheckBox* box : m_topics) {
        box->setChecked(true);
    }
}

// The block holds three strings (company, name, phone) and then one byte per topic. Both branches
// must keep this order, or stored blocks are read into the wrong fields.
void CTabContactSupport::Serialize(lumetra::platform::Archive& archive) {
    QLineEdit* edits[] = {m_company, m_name, m_phone};
    if (archive.isStoring()) {
        for (QLineEdit* edit : edits) {
            archive.writeString(edit->text().toStdString());
        }
        for (QCheckBox* box : m_topics) {
            archive.writeUInt8(box->isChecked() ? 1 : 0);
        }
        return;
    }
    std::string texts[3];
    for (std::string& text : texts) {
        text = archive.readString();
    }
    bool states[4];
    for (bool& state : states) {
        // Storing writes 0 or 1, but reading takes any non-zero byte as ticked.
        state = archive.readUInt8() != 0;
    }
    // Read whole before anything changes: a cut block leaves the page as it was.
    for (int i = 0; i < 3; ++i) {
        edits[i]->setText(QString::fromStdString(texts[i]));
    }
    for (int i = 0; i < 4; ++i) {
        m_topics[i]->setChecked(states[i]);
    }
}
