#pragma once

#include "files/ReportLines.h"
#include "platform/MessageCall.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QTabWidget;
class QPainter;
class QRect;
class CColoredDialog;
class CImageRecord;
class CUtilityToolsDlg;

// The one view of the frame: a tab strip that holds every settings page. Home, Setup and Data
// Acquisition are always shown; the optional pages come and go through ShowTabs, and every page
// window lives as long as the view whether or not its tab is shown.
class CLumetraView : public QWidget, public lumetra::platform::MessageReceiver {
    Q_OBJECT
public:
    // Page bits of m_nVisiblePages.
    enum PageBit : unsigned {
        kHome = 0x0001,
        kCamSetup = 0x0002,
        kAcquisition = 0x0004,
        kM2Calibration = 0x0008,
        kM2Parameters = 0x0010,
        kM2Results = 0x0020,
        kM2Beams = 0x0040,
        kDivergence = 0x0080,
        kRelative = 0x0100,
        kCameraLens = 0x0200,
        kFixedCrosshair = 0x0400,
        kM2Manual = 0x0800,
        kContactSupport = 0x1000,
    };
    struct PageInfo {
        unsigned bit;
        const char* label; // as the tab shows it, ending in a blank and a tab
        int image;
        int dialogId;
    };
    static constexpr int kPageCount = 13;
    // In the order the page windows are created.
    static const std::array<PageInfo, kPageCount>& pageTable();
    static constexpr unsigned kStartMask = 0x187;

    explicit CLumetraView(QWidget* parent = nullptr);
    ~CLumetraView() override;

    // Builds the tab strip and the pages once, then starts the camera search.
    void OnInitialUpdate();
    void ShowTabs(unsigned visibleMask, unsigned selectMask);
    int OnChangingActiveTab(int index);

    // The page window of a bit (created by OnInitialUpdate), or null.
    QWidget* page(unsigned bit) const;
    QTabWidget* tabs() const { return m_wndTabs; }
    // The tab labels in strip order.
    QStringList tabLabels() const;
    int activeTab() const;
    void setActiveTab(int index);

    // Makes the page of `bit`; without a factory a stand-in page with the slot's id and caption.
    using PageFactory = std::function<QWidget*(const PageInfo&, QWidget* parent)>;
    static void setPageFactory(unsigned bit, PageFactory factory);

    // What the view starts once its pages exist (the camera search).
    static void setCameraSearchStarter(std::function<void()> starter);
    void StartCameraSearch();
    // Connects the camera at `index` of the list (the others go), puts it into its start-up
    // state, tells the pages and starts capture outside service mode. Called by the camera
    // search from its thread: the work runs on the GUI thread, the caller waits for it.
    void ConnectCamera(int index);

    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // Members other parts read and write.
    unsigned m_nVisiblePages = kStartMask;
    int m_nActiveTab = 0;
    int m_nLastTabIndex = 0;
    int m_bLayoutReady = 0;
    int m_bPrinting = 0;
    int m_bM2Report = 0;
    int m_bM2ReportTools = 0;
    int m_bM2ReportStage = 0;
    int m_bCustomReport = 0;
    int m_bPrintGaussianFit = 1;
    int m_bPrint3DGraph = 1;
    int m_bPrint2DGraph = 1;
    int m_bPrintProfiles = 1;
    bool m_bShowUsb2Warning = true;
    CColoredDialog* m_pSearchDeviceDlg = nullptr;
    // The service mode's modeless tools, created on first request and kept until the view goes.
    CUtilityToolsDlg* m_pUtilityToolsDlg = nullptr;
    // Ends and joins what the tools run on the camera (a sensor calibration), its closing steps
    // served meanwhile (GUI thread).
    void StopServiceTools();
    // Hides the notice of a camera search (GUI thread).
    void OnHideSearchDevice();

    // --- Printed reports (CLumetraViewReports.cpp) --------------------------------------------
    // The report's page count: one for the M2 report and for a custom report without profiles.
    int OnPreparePrinting() const;
    void OnBeginPrinting() { m_bPrinting = 1; }
    void OnEndPrinting() { m_bPrinting = 0; }
    // Draws page `page` of the active report inside `area` of the printer or preview.
    void OnPrint(QPainter& painter, const QRect& area, int page);
    void BuildReport2D3DLines(const CImageRecord& record,
                              const lumetra::files::ReportLineChoices& choices);
    void BuildReportM2Lines(const CImageRecord& record,
                            const lumetra::files::ReportM2Choices& choices);
    lumetra::files::ReportLines m_reportLines;
    lumetra::files::ReportM2Grid m_reportM2;
    // Where the report sequence left its pictures, and the banner's model.
    QString m_reportPictureFolder;
    bool m_reportFourMegapixel = false;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void addTab(const PageInfo& info);
    void OnShowSearchDevice();
    void OnCameraConnected();
    void OnOpenUtilityTools();

    QTabWidget* m_wndTabs = nullptr;
    std::array<QWidget*, kPageCount> m_pages{};
    bool m_searchStarted = false;
};
