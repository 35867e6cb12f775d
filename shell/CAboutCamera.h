#pragma once

#include "shell/CColoredDialog.h"

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// What the about box shows of the current camera.
struct AboutCameraInfo {
    std::string model;
    std::string serial;   // the six serial-number characters of the identity block
    std::string firmware; // "%i.%i" of the identity block's major and minor numbers
    std::string description;
};

// The "About" box: the software version and, when the driver reports a camera, the current
// camera's model, serial number, firmware and description.
class CAboutCamera : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 458;
    static constexpr int kVersionId = 1449;
    static constexpr int kModelId = 1023;
    static constexpr int kSerialId = 1002;
    static constexpr int kFirmwareId = 1026;
    static constexpr int kDescriptionId = 1029;

    explicit CAboutCamera(QWidget* parent = nullptr);
    bool OnInitDialog() override;

    // The current camera as the box describes it, from the dialogs host: nothing when the driver
    // reports no camera (the support request reads it too).
    static std::optional<AboutCameraInfo> cameraInfo();

private:
    QLabel* m_version;
    QLineEdit* m_model;
    QLineEdit* m_serial;
    QLineEdit* m_firmware;
    QPlainTextEdit* m_description;
};
