/*
 * Shows the host's beam rows in a table and lets the user switch them on or off and edit their
 * bounds. The host owns the rows, so a change here takes a copy from beamRows(), alters it and
 * hands it back through setBeamRow; RefreshList then rebuilds the table where bounds or the row
 * count changed. Clicks and edits of the other controls go to m_model, and refresh() and
 * showListState() follow where the page must show the outcome. m_filling separates the page's own
 * writes to the table from the user's.
 */
#include "m2/CTabM2Beams.h"

#include "m2/M2PageHost.h"
#include "resources/TabM2CalibrationIds.h"
#include "shell/CRoiValueDlg.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace lumetra::res::m2beams;

namespace {
constexpr int kIconBeams = 367;
constexpr int kIconArea = 367;
} // namespace

CTabM2Beams::CTabM2Beams(M2PageHost& host, bool fourMegapixel, QWidget* parent)
    : COptionPage(kTemplateId, 460, 520, 450, parent), m_host(host), m_fourMegapixel(fourMegapixel),
      m_model(host) {
    setObjectName(QStringLiteral("page441"));
    QGridLayout* g = addGroup(kGroupBeams, "Beams", kIconBeams);
    g->addWidget(check(kMultipleExposure, "Enable multiple automatic exposure time detection"), 0,
                 0, 1, 4);
    g->addWidget(check(kManualAreas, "Enable multiple manual active areas"), 1, 0, 1, 4);
    // Starts without rows; RefreshList is what fills it, and showListState decides whether it is
    // seen.
    m_list = addItem(kList, new QTableWidget(0, 5));
    m_list->setHorizontalHeaderLabels({QStringLiteral("Enable"), QStringLiteral("Top"),
                                       QStringLiteral("Bottom"), QStringLiteral("Left"),
                                       QStringLiteral("Right")});
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMinimumHeight(220);
    m_list->hide();
    g->addWidget(m_list, 2, 0, 1, 4);
    connect(m_list, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { OnDoubleClickList(row); });
    connect(m_list, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = m_list->selectionModel()->selectedRows();
        // An emptied selection isn't passed on, so the model keeps the row it was last given.
        if (!rows.isEmpty()) {
            m_model.SelectRow(rows.first().row());
        }
    });
    connect(m_list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // QTableWidget emits itemChanged for changes made by code too; without m_filling,
        // RefreshList would write each row back to the host while still building it. Only column 0
        // carries a check box.
        if (m_filling || item->column() != 0) {
            return;
        }
        auto rows = m_host.beamRows();
        const int r = item->row();
        if (r >= 0 && r < static_cast<int>(rows.size())) {
            // The row is read afresh from the host and just its check state replaced, so its four
            // bounds go back unchanged.
            M2BeamRow row = rows[static_cast<std::size_t>(r)];
            row.checked = item->checkState() == Qt::Checked;
            m_host.setBeamRow(r, row);
        }
    });

    g = addGroup(1276, "Active Area for beams detection", kIconArea);
    g->addWidget(text("Left:"), 0, 0);
    g->addWidget(edit(kLeft, 80), 0, 1);
    g->addWidget(text("Top:"), 0, 2);
    g->addWidget(edit(kTop, 80), 0, 3);
    g->addWidget(text("Right:"), 1, 0);
    g->addWidget(edit(kRight, 80), 1, 1);
    g->addWidget(text("Bottom:"), 1, 2);
    g->addWidget(edit(kBottom, 80), 1, 3);
    g->setColumnStretch(4, 1);
    finishLayout();
}

bool CTabM2Beams::OnInitDialog() {
    COptionPage::OnInitDialog();
    // The model is set up before refresh() and showListState(), which both show what it holds.
    m_model.InitDialog();
    refresh();
    showListState();
    return true;
}

void CTabM2Beams::showListState() {
    m_list->setVisible(m_model.listShown());
    sizeColumns();
}

void CTabM2Beams::sizeColumns() {
    // "Enable" keeps 60 pixels; the four bounds share the rest.
    const int rest = std::max(0, m_list->viewport()->width() - 60);
    // A viewport 463 wide leaves 403, so each bound gets 100 and 3 pixels stay unused. The max()
    // keeps the rest from going negative in a very narrow list.
    m_list->setColumnWidth(0, 60);
    for (int c = 1; c < 5; ++c) {
        m_list->setColumnWidth(c, rest / 4);
    }
}

void CTabM2Beams::resizeEvent(QResizeEvent* event) {
    COptionPage::resizeEvent(event);
    sizeColumns();
}

void CTabM2Beams::RefreshList() {
    const auto rows = m_host.beamRows();
    m_filling = true;
    m_list->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const M2BeamRow& r = rows[static_cast<std::size_t>(i)];
        // Same order as the column headers: top, bottom, left, right. Value c lands in column c +
        // 1, after "Enable".
        const int values[] = {r.top, r.bottom, r.left, r.right};
        auto* first = new QTableWidgetItem(QStringLiteral("- %1").arg(i + 1));
        first->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        first->setCheckState(r.checked ? Qt::Checked : Qt::Unchecked);
        first->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(i, 0, first);
        for (int c = 0; c < 4; ++c) {
            auto* cell = new QTableWidgetItem(QString::number(values[c]));
            cell->setTextAlignment(Qt::AlignCenter);
            m_list->setItem(i, c + 1, cell);
        }
    }
    m_filling = false;
}

// All four arguments are int and come as top, left, bottom, right, while SetDetectionArea takes
// top, bottom, left, right; the compiler won't notice a mix-up.
void CTabM2Beams::AddActiveArea(int top, int left, int bottom, int right) {
    auto rows = m_host.beamRows();
    M2BeamRow row;
    row.top = top;
    row.left = left;
    row.bottom = bottom;
    row.right = right;
    // The index is one past the last row, 3 when there are three, and the host has to take that as
    // an append. The check state is the one M2BeamRow starts with.
    m_host.setBeamRow(static_cast<int>(rows.size()), row);
    RefreshList();
}

int CTabM2Beams::GetActiveArea(int row, int& top, int& left, int& bottom, int& right) const {
    const auto rows = m_host.beamRows();
    // A row outside the list is answered like an unchecked one. The range is tested first, so the
    // index is never used out of bounds.
    if (row < 0 || row >= static_cast<int>(rows.size()) ||
        !rows[static_cast<std::size_t>(row)].checked) {
        return 0;
    }
    const M2BeamRow& r = rows[static_cast<std::size_t>(row)];
    top = r.top;
    left = r.left;
    bottom = r.bottom;
    right = r.right;
    return 1;
}

void CTabM2Beams::SetDetectionArea(int top, int bottom, int left, int right) {
    m_model.SetDetectionArea(top, bottom, left, right);
    refresh();
}

void CTabM2Beams::onClicked(int id) {
    if (id == kMultipleExposure) {
        OnBnClickedMultipleExposure();
    } else if (id == kManualAreas) {
        auto* box = itemAs<QAbstractButton>(kManualAreas);
        // A box that can't be found counts as unchecked.
        m_model.OnBnClickedManualAreas(box != nullptr && box->isChecked());
        showListState();
    }
}

void CTabM2Beams::OnBnClickedMultipleExposure() {
    auto* box = itemAs<QAbstractButton>(kMultipleExposure);
    m_model.OnBnClickedMultipleExposure(box != nullptr && box->isChecked());
    refresh();
    showListState();
}

// The same follow-up as a user's click, for callers that switch the option off from code.
void CTabM2Beams::SwitchMultipleExposureOff() {
    m_model.SwitchMultipleExposureOff();
    refresh();
    showListState();
}

void CTabM2Beams::OnDoubleClickList(int row) {
    if (!m_model.DoubleClickEditsRow()) {
        return;
    }
    const auto rows = m_host.beamRows();
    // With -1 or a row that no longer exists the editor is skipped, but AfterDoubleClick still
    // runs.
    if (row >= 0 && row < static_cast<int>(rows.size())) {
        M2BeamRow r = rows[static_cast<std::size_t>(row)];
        CRoiValueDlg dialog(m_fourMegapixel, this);
        dialog.m_top = r.top;
        dialog.m_bottom = r.bottom;
        dialog.m_left = r.left;
        dialog.m_right = r.right;
        // Cancel leaves the host's row as it was. After OK the edited copy still carries its check
        // state, since only the bounds were replaced.
        if (dialog.DoModal() == IDOK) {
            r.top = dialog.m_top;
            r.bottom = dialog.m_bottom;
            r.left = dialog.m_left;
            r.right = dialog.m_right;
            m_host.setBeamRow(row, r);
            RefreshList();
        }
    }
    m_model.AfterDoubleClick();
}
