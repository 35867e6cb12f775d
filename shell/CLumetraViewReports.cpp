// The view's share of the printed reports: the page count, the report texts and the drawing of
// each page through the report painter.
#include "shell/CLumetraView.h"

#include "files/LocalTimeText.h"
#include "files/ReportLayout.h"
#include "files/ReportPainter.h"
#include "shell/CCustomMemDC.h"

#include <QPainter>

using namespace lumetra::files;

int CLumetraView::OnPreparePrinting() const {
    return reportPageCount(m_bM2Report != 0, m_bCustomReport != 0, m_bPrintProfiles != 0);
}

// The finished texts stay in m_reportLines, so OnPrint can draw a page without needing the record
// again. Build them before printing a beam report, because OnPrint draws whatever the last call
// left.
void CLumetraView::BuildReport2D3DLines(const CImageRecord& record,
                                        const ReportLineChoices& choices) {
    m_reportLines = buildReport2D3DLines(record, choices);
    update();
}

void CLumetraView::BuildReportM2Lines(const CImageRecord& record, const ReportM2Choices& choices) {
    m_reportM2 = buildReportM2Lines(record, choices);
    update();
}

void CLumetraView::OnPrint(QPainter& painter, const QRect& area, int page) {
    // Each page gathers its content anew from the view's members, so a choice changed between two
    // pages shows from the next page on.
    ReportPageContent content;
    // The tools flag counts only once m_bM2Report is set: 0 with 1 gives Beam, 1 with 1 gives
    // M2Manual, 1 with 0 gives M2Accessory.
    content.kind = m_bM2Report == 0        ? ReportKind::Beam
                   : m_bM2ReportTools != 0 ? ReportKind::M2Manual
                                           : ReportKind::M2Accessory;
    content.custom = m_bCustomReport != 0;
    content.print3D = m_bPrint3DGraph != 0;
    content.print2D = m_bPrint2DGraph != 0;
    content.fourMegapixelBanner = m_reportFourMegapixel;
    content.lines = m_reportLines;
    content.m2 = m_reportM2;
    content.date = formatLocalTime(localNow(), "%A, %B %d, %Y");
    content.pictureFolder = m_reportPictureFolder;
    CCustomMemDC dc(painter, area, Qt::white);
    paintReportPage(dc.painter(), area, page, content);
}
