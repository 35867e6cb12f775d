#pragma once

#include "shell/CColoredDialog.h"

#include <QString>

#include <cstdint>

class QLabel;

// "Background M²": the notices of the manual M2 page, its stage scan and its M2 Setup, with the
// done or the canceled picture as the caller's flags choose. Set before DoModal.
class CDialogInfoBkgd : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 551;
    static constexpr int kMessageId = 1456;
    static constexpr int kPictureId = 1458;

    explicit CDialogInfoBkgd(QWidget* parent = nullptr);

    bool OnInitDialog() override;

    QString m_message = QStringLiteral("Background info");
    std::uint8_t m_donePicture = 0;
    std::uint8_t m_canceledPicture = 0;

private:
    QLabel* m_text;
    QLabel* m_picture;
};
