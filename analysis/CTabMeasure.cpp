/*
 * Builds the beam measurement page and ties its widgets to m_model, which holds the selections and
 * results. A user's choice is stored in the model, then applied by the matching change method, and
 * refresh copies the model's display back into the widgets. Measurement messages enter through
 * handleMessage, and displayChanged asks for a paced refresh on the GUI thread. A timer separately
 * shows or hides the background hint button.
 */
#include "analysis/CTabMeasure.h"

#include "analysis/CNoScrollComboBox.h"
#include "platform/GuiMessageDispatcher.h"
#include "resources/GroupIcons.h"
#include "resources/TabMeasureIds.h"
#include "shell/AboutBackground.h"
#include "shell/CXGroupBox.h"
#include "shell/UserMessages.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace lumetra::res::measure;
using lumetra::analysis::MeasureHost;

namespace {

// The dialog template's extent: the page scrolls when the view is smaller.
constexpr int kTemplateWidth = 750;
constexpr int kTemplateHeight = 560;

} // namespace

CTabMeasure::CTabMeasure(MeasureHost& host, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_host(host), m_model(m_host, this) {
    setWindowFlags(Qt::Widget);
    buildControls();
    // Four checks a second; the timer starts in OnInitDialog.
    m_hintTimer.setInterval(250);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] { updateHintButton(); });
}

CTabMeasure::~CTabMeasure() {
    m_hintTimer.stop();
    // The model is destroyed after this body has run; clearing the view first keeps it from
    // calling a page that is going away.
    m_model.setView(nullptr);
}

void CTabMeasure::buildControls() {
    auto* column = makeScrollingPage(kTemplateWidth, kTemplateHeight, &m_scroll);

    auto box = [&](int id, const char* caption, int icon) {
        return addPageGroup(id, caption, icon);
    };

    // Main controls: the four lists, the custom percentage and the hint button.
    auto* main = box(kGroupMainControls, "Main Controls", kIconMainControls);
    column->addWidget(main);
    auto* mainGrid = new QGridLayout(main);
    mainGrid->setContentsMargins(12, 40, 12, 10);
    auto list = [&](int id, const QStringList& items) {
        auto* combo = addItem(id, new CNoScrollComboBox);
        for (int i = 0; i < items.size(); ++i) {
            // The entry's position is the number that the model's select methods receive, so the
            // order of the entries matters.
            combo->addItem(items[i], i);
        }
        return combo;
    };
    m_definition = list(kDefinitionList, {"4 sigma (ISO)", "FWHM along crosshairs (50%)",
                                          "1/e2 along crosshairs (13.5%)",
                                          "86% effective diameter (D86)", "Custom (%)"});
    m_units = addItem(kUnitsList, new CNoScrollComboBox);
    // unitText is asked for 0 to 3, so a list index and the model's unit number mean the same
    // unit.
    for (int i = 0; i < 4; ++i) {
        m_units->addItem(QString::fromUtf8(lumetra::analysis::MeasureModel::unitText(i)));
    }
    m_center = list(kCenterList, {"Centroid", "Peak", "Fixed"});
    m_orientation = list(kOrientationList, {"Auto Orient", "0 degrees", "45 degrees", "Fixed"});
    mainGrid->addWidget(new QLabel("Beam Diameter:"), 0, 0);
    mainGrid->addWidget(m_definition, 0, 1);
    auto* percent = addItem(kCustomPercentEdit, new QLineEdit);
    percent->setMaximumWidth(80);
    mainGrid->addWidget(percent, 0, 2);
    mainGrid->addWidget(new QLabel("Units:"), 0, 3);
    mainGrid->addWidget(m_units, 0, 4);
    mainGrid->addWidget(new QLabel("Center:"), 1, 0);
    mainGrid->addWidget(m_center, 1, 1);
    mainGrid->addWidget(new QLabel("Orientation:"), 1, 3);
    mainGrid->addWidget(m_orientation, 1, 4);
    auto* about = addItem(kAboutBackgroundButton, new QPushButton("About background subtraction"));
    about->setIcon(lumetra::res::groupIcon(kIconAboutBackground));
    mainGrid->addWidget(about, 2, 0, 1, 2, Qt::AlignLeft);
    mainGrid->setColumnStretch(5, 1);

    // activated comes from a user's choice only, also when the same entry is chosen again;
    // setCurrentIndex in syncSelections does not send it. The selection must be stored first,
    // since OnDefinitionChange carries no index.
    connect(m_definition, &QComboBox::activated, this, [this](int i) {
        m_model.selectDefinition(i);
        OnDefinitionChange();
    });
    connect(m_units, &QComboBox::activated, this, [this](int i) {
        m_model.selectUnits(i);
        OnUnitsChange();
    });
    connect(m_center, &QComboBox::activated, this, [this](int i) {
        m_model.selectCenter(i);
        OnCenterChange();
    });
    connect(m_orientation, &QComboBox::activated, this, [this](int i) {
        m_model.selectOrientation(i);
        OnOrientationChange();
    });
    // Typing stores the text only; ApplyCustomPercent applies it on Enter or when the focus
    // leaves.
    connect(percent, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setCustomPercentText(text.toStdString()); });
    connect(percent, &QLineEdit::returnPressed, this, [this] {
        // Enter sends returnPressed and then editingFinished; the flag swallows the second, so the
        // value is applied once.
        m_skipNextFinish = true;
        ApplyCustomPercent();
    });
    connect(percent, &QLineEdit::editingFinished, this, [this] {
        if (m_skipNextFinish) {
            m_skipNextFinish = false;
            return;
        }
        ApplyCustomPercent();
    });
    connect(about, &QPushButton::clicked, this, [this] { OnAboutBackground(); });

    // Measurements: the diameter and the position results.
    auto* measurements = box(kGroupMeasurements, "Measurements", kIconMeasurements);
    column->addWidget(measurements);
    auto* row = new QHBoxLayout(measurements);
    row->setContentsMargins(12, 40, 12, 10);
    // Makes one group of read-only boxes: label in column 0, value in column 1, starting as "-".
    // Column 2 is left for units, which is why the grid is returned.
    auto results = [&](int groupId, const char* caption, int icon,
                       const std::vector<std::pair<int, const char*>>& boxes) {
        auto* group = box(groupId, caption, icon);
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(12, 40, 12, 10);
        int line = 0;
        for (const auto& [id, label] : boxes) {
            grid->addWidget(new QLabel(QString::fromUtf8(label)), line, 0);
            auto* value = addItem(id, new QLineEdit("-"));
            value->setReadOnly(true);
            value->setMaximumWidth(110);
            grid->addWidget(value, line, 1);
            ++line;
        }
        row->addWidget(group);
        return grid;
    };
    // The escapes are the UTF-8 bytes of a small sigma; they end before x or y because those are
    // not hex digits.
    QGridLayout* diameter = results(kGroupDiameter, "Diameter", kIconDiameter,
                                    {{kDSigmaX, "d\xCF\x83x:"},
                                     {kDSigmaY, "d\xCF\x83y:"},
                                     {kMeanDiameter, "Mean Diameter:"},
                                     {kEffectiveDiameter, "Effective Diameter:"},
                                     {kEllipticity, "Ellipticity:"},
                                     {kOrientation, "Orientation:"}});
    QGridLayout* position = results(kGroupPosition, "Position", kIconPosition,
                                    {{kCentroidX, "Centroid x:"},
                                     {kCentroidY, "Centroid y:"},
                                     {kPeakX, "Peak x:"},
                                     {kPeakY, "Peak y:"},
                                     {kPeakSaturation, "Peak saturation level:"},
                                     {kPeakToAverageX, "Peak to Average Ratio X:"},
                                     {kPeakToAverageY, "Peak to Average Ratio Y:"}});
    // Unit labels beside the eight lengths, then the fixed units of the others.
    const std::pair<QGridLayout*, int> unitRows[] = {{diameter, 0}, {diameter, 1}, {diameter, 2},
                                                     {diameter, 3}, {position, 0}, {position, 1},
                                                     {position, 2}, {position, 3}};
    // Label ids run on from kFirstUnitLabel in the order of unitRows: i = 5 is position row 1,
    // beside Centroid y. Reordering the result rows means changing that table too.
    for (int i = 0; i < 8; ++i) {
        auto* unit = addItem(kFirstUnitLabel + i, new QLabel(QString::fromUtf8("\xC2\xB5m")));
        unitRows[i].first->addWidget(unit, unitRows[i].second, 2);
    }
    // Rows 4 and 5 of the diameter grid are ellipticity and orientation, row 4 of the position
    // grid the saturation level; the ratios below it have no unit.
    diameter->addWidget(new QLabel("%"), 4, 2);
    diameter->addWidget(new QLabel("degrees"), 5, 2);
    position->addWidget(new QLabel("%"), 4, 2);
    column->addStretch(1);
}

bool CTabMeasure::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    m_model.InitDialog();
    m_hintTimer.start();
    // Hidden at first; updateHintButton shows it once a capture runs without background
    // subtraction.
    if (auto* about = item(kAboutBackgroundButton)) {
        about->hide();
    }
    refresh();
    return true;
}

void CTabMeasure::syncSelections() {
    const std::pair<CNoScrollComboBox*, int> lists[] = {{m_definition, m_model.definition()},
                                                        {m_units, m_model.units()},
                                                        {m_center, m_model.centerMode()},
                                                        {m_orientation, m_model.orientationMode()}};
    for (auto [combo, index] : lists) {
        // Only a list that differs is touched, and its signals are blocked so that showing the
        // model's choice is not taken for a new one.
        if (combo->currentIndex() != index) {
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(index);
        }
    }
}

void CTabMeasure::refresh() {
    // One copy of the display feeds the texts and the enabled states, so they belong to the same
    // moment.
    const lumetra::analysis::MeasureDisplay display = m_model.display();
    for (const auto& [id, text] : display.texts) {
        QWidget* widget = item(id);
        const QString value = QString::fromStdString(text);
        // The cast of a null widget is null too, so an id without a control is skipped.
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            line->setText(value);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(value);
        }
    }
    if (QWidget* effective = item(kEffectiveDiameter)) {
        effective->setEnabled(display.effectiveEnabled);
    }
    for (int id : {kPeakToAverageX, kPeakToAverageY}) {
        if (QWidget* ratio = item(id)) {
            ratio->setEnabled(display.ratiosEnabled);
        }
    }
    if (auto* percent = itemAs<QLineEdit>(kCustomPercentEdit)) {
        percent->setVisible(display.customPercentVisible);
        const QString text = QString::fromStdString(display.customPercentText);
        // A box with the focus keeps what the user is typing, even when new results cause a
        // refresh.
        if (percent->text() != text && !percent->hasFocus()) {
            percent->setText(text);
        }
    }
    syncSelections();
    refreshColours();
    update();
}

// Widgets may be touched on the GUI thread only, so a call from another thread is handed over to
// it. Without a dispatcher the request is dropped. Pacing lets many changes in a short time end in
// fewer redraws.
void CTabMeasure::displayChanged() {
    if (lumetra::platform::isGuiThread()) {
        m_pacedRefresh.request();
    } else if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
        dispatcher->runOnGuiThread([this] { m_pacedRefresh.request(); });
    }
}

void CTabMeasure::updateHintButton() {
    QWidget* about = item(kAboutBackgroundButton);
    if (!about) {
        return;
    }
    // With neither subtraction nor a capture the button is left as it was, so it stays visible
    // when a capture stops.
    if (m_host.backgroundSubtraction()) {
        about->hide();
    } else if (m_host.capturing()) {
        about->show();
    }
}

// Takes no index: it works on the selection the model already holds, then shows the outcome.
void CTabMeasure::OnDefinitionChange() {
    m_model.OnDefinitionChange();
    refresh();
}

void CTabMeasure::OnUnitsChange() {
    m_model.OnUnitsChange();
    refresh();
}

void CTabMeasure::OnCenterChange() {
    m_model.OnCenterChange();
    refresh();
}

void CTabMeasure::OnOrientationChange() {
    m_model.OnOrientationChange();
    refresh();
}

void CTabMeasure::ApplyCustomPercent() {
    if (auto* percent = itemAs<QLineEdit>(kCustomPercentEdit)) {
        m_model.setCustomPercentText(percent->text().toStdString());
    }
    m_model.ApplyCustomPercent();
    if (auto* percent = itemAs<QLineEdit>(kCustomPercentEdit)) {
        // Written here because refresh passes over a box that has the focus, as it still has after
        // Enter.
        percent->setText(QString::fromStdString(m_model.display().customPercentText));
    }
    refresh();
}

void CTabMeasure::SetCustomPercent(float level) {
    m_model.setCustomLevel(level);
    if (auto* percent = itemAs<QLineEdit>(kCustomPercentEdit)) {
        percent->setText(QString::fromStdString(m_model.display().customPercentText));
    }
    refresh();
}

// Moves the selection and the list without running OnDefinitionChange; a caller that wants it
// applied calls that as well. The three setters below do likewise.
void CTabMeasure::SetDefinitionSelection(int item) {
    m_model.selectDefinition(item);
    syncSelections();
}

void CTabMeasure::SetUnitsSelection(int item) {
    m_model.selectUnits(item);
    syncSelections();
}

void CTabMeasure::SetCenterSelection(int item) {
    m_model.selectCenter(item);
    syncSelections();
}

void CTabMeasure::SetOrientationSelection(int item) {
    m_model.selectOrientation(item);
    syncSelections();
}

void CTabMeasure::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    refresh();
}

void CTabMeasure::SerializeUnits(lumetra::platform::Archive& archive) {
    m_model.SerializeUnits(archive);
    if (auto* percent = itemAs<QLineEdit>(kCustomPercentEdit)) {
        // The box takes the model's percentage even while it has the focus, which refresh alone
        // would not do.
        percent->setText(QString::fromStdString(m_model.display().customPercentText));
    }
    refresh();
}

void CTabMeasure::OnAboutBackground() {
    if (!m_about) {
        m_about = new AboutBackground(window());
    }
    m_about->Create();
    if (QWidget* frame = window()) {
        // Centres the box on the frame: a frame centre of (599, 499) and an own centre of (199,
        // 149) put its corner at (400, 350).
        m_about->move(frame->geometry().center() - m_about->rect().center());
    }
    m_about->raise();
}

std::intptr_t CTabMeasure::handleMessage(unsigned message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
    // The sender gets the model's answer for a measured frame and 0 for other messages.
    if (message == UM_MEASURE_FRAME) {
        return m_model.OnMeasureFrame(wParam, lParam);
    }
    return 0;
}

void CTabMeasure::keyPressEvent(QKeyEvent* event) {
    pageKeyPressEvent(event);
}
