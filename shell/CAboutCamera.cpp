/*
 * Shows the program version, the current camera's identity and the service contact in one box. The
 * constructor lays out the widgets and fills in the contact lines; OnInitDialog adds the version
 * and camera texts later, through the label and edit pointers the constructor stored. Camera data
 * comes through the static cameraInfo, which can also be called without a dialog.
 */
#include "shell/CAboutCamera.h"

#include "files/update/UpdateProfile.h"

#include "resources/SoftwareVersion.h"
#include "shell/FrameHosts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Starting from the label's own font keeps its family and size, so only the weight changes.
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: rgb(0,79,121);"));
    return label;
}
} // namespace

// Asks the dialogs host afresh on each call and caches nothing here, so two calls may differ if
// the camera changes between them.
std::optional<AboutCameraInfo> CAboutCamera::cameraInfo() {
    return lumetra::shell::frameHosts().dialogs().aboutCameraInfo();
}

CAboutCamera::CAboutCamera(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(heading(QStringLiteral("About Software"), this));
    auto* software = new QHBoxLayout;
    auto* programIcon = new QLabel(this);
    programIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    software->addWidget(programIcon);
    m_version = addItem(kVersionId, new QLabel(this));
    software->addWidget(m_version, 1);
    layout->addLayout(software);

    layout->addWidget(heading(QStringLiteral("About Camera"), this));
    auto* form = new QFormLayout;
    m_model = addItem(kModelId, new QLineEdit(this));
    m_serial = addItem(kSerialId, new QLineEdit(this));
    m_firmware = addItem(kFirmwareId, new QLineEdit(this));
    m_description = addItem(kDescriptionId, new QPlainTextEdit(this));
    // Read-only rather than disabled, so the user can still select and copy a value such as the
    // serial number.
    for (QLineEdit* edit : {m_model, m_serial, m_firmware}) {
        edit->setReadOnly(true);
    }
    m_description->setReadOnly(true);
    m_description->setFixedHeight(60);
    form->addRow(QStringLiteral("Model:"), m_model);
    form->addRow(QStringLiteral("Serial Number:"), m_serial);
    form->addRow(QStringLiteral("Firmware Version:"), m_firmware);
    form->addRow(QStringLiteral("Description:"), m_description);
    layout->addLayout(form);

    layout->addWidget(heading(QStringLiteral("For Service:"), this));
    // Read once per dialog, at construction; the three values share one label, one per line.
    const auto maker = lumetra::update::UpdateProfile::read();
    layout->addWidget(
        new QLabel(QString::fromStdString(maker.supportAddress + "\n" + maker.supportTelephone +
                                          "\n" + maker.webHost),
                   this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The button box creates its own OK button, so the id is attached afterwards instead of
    // through addItem.
    setItemId(buttons->button(QDialogButtonBox::Ok), IDOK);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAboutCamera::accept);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

bool CAboutCamera::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    m_version->setText(QStringLiteral("PC - Lumetra V") +
                       QString::fromUtf8(lumetra::kSoftwareVersion));
    // With no camera reported, the four fields keep the empty text they were created with and the
    // box still opens.
    if (const auto info = cameraInfo()) {
        m_model->setText(QString::fromStdString(info->model));
        m_serial->setText(QString::fromStdString(info->serial));
        m_firmware->setText(QString::fromStdString(info->firmware));
        m_description->setPlainText(QString::fromStdString(info->description));
    }
    return true;
}
