#pragma once

#include "m2/CBeamImageList.h"
#include "m2/ManualM2List.h"
#include "m2/StageController.h"
#include "m2/StageHost.h"
#include "shell/CColoredDialog.h"

#include <QPointer>

#include <memory>

class CLumetraView;
class CTabM2ManualCurve;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTimer;
class UnblockLaserDialog;
struct ManualM2FitOutcome;

namespace lumetra::platform {
class Archive;
}

// The view's "Setup" page (dialog 455): the manual and stage M2 list. Beams come from Add at a
// typed distance, from the stage's scans and from beam files; CALCULATE M2 fits them (the fit is
// ManualM2Fit, the list ManualM2List, both plain). The stage row runs over a StageController,
// whose host this page is.
class CTabM2Manual : public CColoredDialog,
                     public StageHost,
                     public lumetra::platform::MessageReceiver {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 455;

    explicit CTabM2Manual(QWidget* parent = nullptr);
    ~CTabM2Manual() override;

    bool OnInitDialog() override;

    // Opening the M2 tools connects the stage (and homes it).
    void ConnectStage() { m_stage->ConnectStage(); }
    StageController& stage() { return *m_stage; }
    // The page's private messages (the file commands, the stage's messages).
    lumetra::platform::MessageReceiver* receiver() { return this; }
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // Commands.
    void OnBnClickedAdd();
    void AddCurrentBeam(bool readDistance, bool fromFile, const std::string& imagePath,
                        double exposureMs);
    void OnBnClickedCalculateM2();
    void UpdateM2AfterAdd(bool messages);
    void DeleteSelectedRows();
    void DeleteRow(int position);
    void OnBnClickedSort();
    void OnBnClickedClearAll();
    void ClearAll();
    void ClearForNewRun();
    void RefreshList();
    void BuildSortedList(bool swapAxes);
    void RecalculateDiameters();
    void ExportText();
    void LoadBeamFile();
    void SaveBeamFile();
    void OpenBeamFilePath(const std::string& path);
    void RegisterLoadedBeams();
    bool CorrectFileOrder();
    void ReadDistance();
    void ReadWavelength();
    void ReadFocalLength();
    void SelectFocalLength(int choice);
    void SetDefaultValues();
    void ShowAboutFocalLength();
    void EnableListControls(bool enable);
    // The settings file's block of the page.
    void Serialize(lumetra::platform::Archive& archive);
    // The button rules, run after each command and on the page's timer.
    void ApplyButtonRules();

    ManualM2List& list() { return m_list; }
    const std::vector<CM2ManualDiameters>& sortedList() const { return m_list.m_sorted; }
    float m_fWavelength = 1064.0f;
    float m_fFocalLength = 300.0f;
    int m_nFocalChoice = 2;
    double m_dDistance = 190;
    std::uint8_t m_bFourMegapixel = 0;
    std::uint8_t m_bLoadedFromFile = 0;
    bool m_bRowsDeleting = false;
    std::string m_fileSerial = "000000";
    // What CALCULATE left: the caustic range (mm) and the result-ready, caustic-complete and
    // lens-change flags of the frame's M2 list.
    double m_causticLow = 0, m_causticHigh = 0, m_causticWaist = 0;
    bool m_bM2ResultReady = false;
    bool m_bCausticComplete = false;
    bool m_bLensChange = false;
    // The selected rows of the list control (positions).
    std::vector<int> selectedRows() const;
    void selectRows(const std::vector<int>& rows);

    // StageHost
    void enableControl(int id, bool enabled) override;
    void showControl(int id, bool shown) override;
    void showDistance(double distanceMm) override;
    void enableListControls(bool enabled) override { EnableListControls(enabled); }
    void applyButtonRules() override { ApplyButtonRules(); }
    void enableMeasureLists(bool enabled) override;
    void showScanDisplay() override;
    bool cameraOpen() override;
    bool capturing() override;
    void startCapture() override;
    bool autoExposure() override;
    bool m2AdvancedMode() override;
    void switchAutoExposureOn() override;
    int averagingCount() override;
    double exposureMs() override;
    double frameRate() override;
    std::uint64_t framesProcessed() override;
    double peakSaturation() override;
    void addCurrentBeam(double distanceMm) override;
    void calculateM2() override { OnBnClickedCalculateM2(); }
    void clearForNewRun() override { ClearForNewRun(); }
    void clearM2ScanFlags() override {}
    bool editStageSettings(StageSettingModel& model) override;
    void showDoneDialog() override;
    bool askContinue(const std::string& text) override;
    void showSetupNotice(const std::string& text, bool canceled) override;
    int beamCount() override { return static_cast<int>(m_list.m_beams.size()); }
    int imageListCount() override { return static_cast<int>(images().entries().size()); }
    int chooseAutoScan() override;
    void saveBeamFile() override { SaveBeamFile(); }
    void ensureImageBuffer(int images) override;
    double largerWaistPosition() override { return m_causticWaist; }
    double lastBeamDiameter() override { return m_lastDiameter; }
    double wavelengthNm() override { return m_fWavelength; }
    void subtractBackground() override;
    bool backgroundSubtractionOn() override;
    bool backgroundDeclined() override;
    void clearBackgroundDeclined() override;
    void showUnblockLaser(bool shown) override;
    void showSetupPage() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CBeamImageList& images();
    CTabM2ManualCurve* curve() const;
    void showM2Page();
    void stopCaptureForCommand();
    void waitFramePeriod();
    void fillTable();
    void appendTableLine(const ManualM2List::Line& line);
    std::string serialToWrite() const;
    void applyFit(const ManualM2FitOutcome& fit);
    bool loadInto(const std::string& path, bool fromDialog);
    void onDistanceEdited();
    void onSelectionChanged();
    void onListClicked();

    std::unique_ptr<StageController> m_stage;
    CBeamImageList m_ownImages; // without a frame (tests of the page alone)
    ManualM2List m_list;
    QLineEdit* m_distance = nullptr;
    QLineEdit* m_wavelength = nullptr;
    QLineEdit* m_focal = nullptr;
    QLineEdit* m_focalReadout = nullptr;
    QComboBox* m_focalChoice = nullptr;
    QTableWidget* m_rows = nullptr;
    QTimer* m_timer = nullptr;
    double m_lastDiameter = 0;
    std::vector<std::string> m_loadedPaths;
    QPointer<UnblockLaserDialog> m_unblock;
    QPointer<CColoredDialog> m_aboutFocal;
};

// What opening the M2 tools does to the stage: the view's "Setup" page connects it (and homes
// it). False when the view has no such page or no stage answered.
bool ConnectStageOfSetupPage(CLumetraView* view);
// The view's manual M2 page, or null.
CTabM2Manual* manualM2PageOf(CLumetraView* view);
