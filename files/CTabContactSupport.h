#pragma once

#include "files/SupportRequest.h"
#include "shell/CColoredDialog.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace lumetra::platform {
class Archive;
}

// The "Contact Support" page (dialog 457): a support request becomes a text file in a dated
// folder under the documents' "Norvexa" and a pre-filled mail to the maker's support address.
class CTabContactSupport : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 457;
    static constexpr int kGroupId = 1258;
    static constexpr int kGroupIcon = 379;
    static constexpr int kCompanyId = 1156;
    static constexpr int kPhoneId = 1157;
    static constexpr int kNameId = 1158;
    static constexpr int kDescriptionId = 1159;
    static constexpr int kHardwareId = 1164;
    static constexpr int kSoftwareId = 1259;
    static constexpr int kNewFeatureId = 1260;
    static constexpr int kHowToId = 1261;
    static constexpr int kNextId = 1058;

    explicit CTabContactSupport(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnBnClickedNext();
    std::filesystem::path CreateSupportFolder();
    void ResetFields();
    void Serialize(lumetra::platform::Archive& archive);

    // The request as the fields hold it.
    lumetra::files::SupportRequest request() const;

    // The file the last Next wrote (empty when it could not be written).
    std::filesystem::path lastFile() const { return m_lastFile; }

protected:
    void keyPressEvent(QKeyEvent* event) override { pageKeyPressEvent(event); }

private:
    QScrollArea* m_scroll = nullptr;
    QLineEdit* m_company;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QCheckBox* m_topics[4];
    QPlainTextEdit* m_description;
    std::filesystem::path m_lastFile;
};
