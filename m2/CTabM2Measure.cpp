/*
 * Builds a scrolling page of three result columns, X, Y and astigmatism, and fills them with texts
 * taken from a model that belongs to the host. The constructor registers each value widget under a
 * control id; refreshTexts later walks the model's id and text pairs and writes each one into the
 * widget with that id. Updates run through the model: the page asks it to recompute or load, and
 * the callback installed in the constructor brings the new texts back. Layout is separate from
 * this, since each resize works out again how many columns fit side by side.
 */
#include "m2/CTabM2Measure.h"

#include "m2/M2PageHost.h"
#include "m2/M2ResultsModel.h"
#include "resources/M2Pictures.h"
#include "resources/TabM2MeasureIds.h"
#include "shell/CXGroupBox.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace lumetra::res::m2measure;

namespace {

constexpr int kIconX = 485;
constexpr int kIconY = 486;
constexpr int kIconBppM2 = 430;
constexpr int kIconAstigmatism = 488;
const QColor kGroupColour(0, 81, 121);

} // namespace

CTabM2Measure::CTabM2Measure(M2PageHost& host, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_host(host), m_model(host.results()) {
    setObjectName(QStringLiteral("page382"));
    // Clears the window flags a dialog has by default, so the page is embedded in its parent
    // instead of floating as its own window.
    setWindowFlags(Qt::Widget);
    // The dialog's 537 x 483 units at the page font.
    QVBoxLayout* column = makeScrollingPage(900, 720, &m_scroll);
    auto* columns = new QGridLayout;
    columns->setHorizontalSpacing(10);
    column->addLayout(columns);

    // Control ids of one axis column, so that a single loop builds both. The tables below are
    // filled by position and every member is an int, so a new or moved member must be matched in
    // both tables; the compiler won't notice a swap.
    struct Axis {
        int group, icon, before, after, bppGroup;
        int z0Before, d0Before, zrBefore, divBefore, z0After, d0After, zrAfter, divAfter, bpp,
            m2Label, m2;
    };
    const Axis axes[] = {
        {kGroupX, kIconX, kGroupXBefore, kGroupXAfter, kGroupBppM2X, kZ0BeforeX, kD0BeforeX,
         kZRBeforeX, kDivBeforeX, kZ0AfterX, kD0AfterX, kZRAfterX, kDivAfterX, kBppX, kM2LabelX,
         kM2X},
        {kGroupY, kIconY, kGroupYBefore, kGroupYAfter, kGroupBppM2Y, kZ0BeforeY, kD0BeforeY,
         kZRBeforeY, kDivBeforeY, kZ0AfterY, kD0AfterY, kZRAfterY, kDivAfterY, kBppY, kM2LabelY,
         kM2Y},
    };
    int at = 0;
    for (const Axis& a : axes) {
        QGridLayout* outer = addGroup(columns, 0, at, a.group, "Parameters", a.icon);
        // The layout was created on its group box, so parentWidget() is that box. placeColumns
        // moves these boxes around later.
        m_axisGroups[at++] = outer->parentWidget();
        QGridLayout* g = addGroup(outer, 0, 0, a.before, "Before Lens", a.icon);
        addRow(g, 0, "z0:", a.z0Before, "mm");
        addRow(g, 1, "d0:", a.d0Before, "\u00b5m");
        addRow(g, 2, "ZR:", a.zrBefore, "mm");
        addRow(g, 3, "Div:", a.divBefore, "mrad");
        g = addGroup(outer, 1, 0, a.after, "After Lens", a.icon);
        addRow(g, 0, "z0:", a.z0After, "mm");
        addRow(g, 1, "d0:", a.d0After, "\u00b5m");
        addRow(g, 2, "ZR:", a.zrAfter, "mm");
        addRow(g, 3, "Div:", a.divAfter, "mrad");
        g = addGroup(outer, 2, 0, a.bppGroup, "", kIconBppM2);
        addRow(g, 0, "BPP:", a.bpp, "mrad*mm");
        addM2Box(g, 1, a.m2Label, a.m2);
    }
    QGridLayout* outer =
        addGroup(columns, 0, at, kGroupAstigmatism, "Parameters", kIconAstigmatism);
    QGridLayout* g = addGroup(outer, 0, 0, kGroupAstigBefore, "Before Lens", kIconAstigmatism);
    addRow(g, 0, "Delta Z:", kDeltaZBefore, "mm");
    addRow(g, 1, "Focal Astigmatic Ratio:", kFocalAstigBefore, "%");
    addRow(g, 2, "Relative Astigmatism:", kRelAstigBefore, "%");
    g = addGroup(outer, 1, 0, kGroupAstigAfter, "After Lens", kIconAstigmatism);
    addRow(g, 0, "Delta Z:", kDeltaZAfter, "mm");
    addRow(g, 1, "Focal Astigmatic Ratio:", kFocalAstigAfter, "%");
    addRow(g, 2, "Relative Astigmatism:", kRelAstigAfter, "%");
    // This column has two inner groups where the axis columns have three; the stretch on the empty
    // third row takes the spare height, so the two groups aren't pulled apart.
    outer->setRowStretch(2, 1);
    m_columns = columns;
    m_astigmatism = outer->parentWidget();

    auto* picture = addItem(kPictureId, new QLabel);
    picture->setPixmap(lumetra::res::m2Picture(lumetra::res::kM2ResultsPicture));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The frame's results outlive no page: the page is told of every change while it exists.
    QPointer<CTabM2Measure> self(this);
    // The callback stays in the model after the page is destroyed. The guarded pointer is null by
    // then, so a later change does nothing.
    m_model.onChanged = [self] {
        if (self != nullptr) {
            self->refreshTexts();
        }
    };
}

CTabM2Measure::~CTabM2Measure() = default;

void CTabM2Measure::resizeEvent(QResizeEvent* event) {
    CColoredDialog::resizeEvent(event);
    placeColumns();
}

// Chooses one, two or three columns from the groups' size hints and the viewport width. It must
// not run before the constructor has set the layout and the group pointers, hence the early
// return.
void CTabM2Measure::placeColumns() {
    if (m_columns == nullptr || m_scroll == nullptr || m_scroll->widget() == nullptr) {
        return;
    }
    const int spacing = m_columns->horizontalSpacing();
    const QMargins margins = m_scroll->widget()->layout()->contentsMargins();
    const int x = m_axisGroups[0]->sizeHint().width();
    const int y = m_axisGroups[1]->sizeHint().width();
    const int astigmatism = m_astigmatism->sizeHint().width();
    const int edges = margins.left() + margins.right();
    // Width needed for one, two and three columns. With x = y = 250, astigmatism 300, spacing 10
    // and edges 20 these are 320, 530 and 840.
    const int widths[3] = {std::max({x, y, astigmatism}) + edges,
                           std::max(x + spacing + y, astigmatism) + edges,
                           x + spacing + y + spacing + astigmatism + edges};
    const int available = m_scroll->viewport()->width();
    int count = 1;
    // The widths never decrease from one entry to the next, so the first that doesn't fit ends the
    // search. In the example, 600 available pixels give two columns.
    while (count < 3 && widths[count] <= available) {
        ++count;
    }
    // The groups are laid out again only when the count changes. The member starts at 3, which
    // matches the single row the constructor builds.
    if (count != m_columnCount) {
        QWidget* groups[3] = {m_axisGroups[0], m_axisGroups[1], m_astigmatism};
        for (QWidget* g : groups) {
            // Takes the box out of the layout only; the widget itself lives on and is added again
            // below.
            m_columns->removeWidget(g);
        }
        for (int i = 0; i < 3; ++i) {
            if (count == 2 && i == 2) {
                // With two columns the astigmatism group goes under X and Y and spans both, so its
                // width doesn't widen the X column alone.
                m_columns->addWidget(groups[i], 1, 0, 1, 2);
            } else {
                // One column gives rows 0, 1, 2 in column 0; three columns give row 0 with columns
                // 0, 1, 2.
                m_columns->addWidget(groups[i], i / count, i % count);
            }
        }
        m_columnCount = count;
    }
    // Narrower than one column, the page scrolls.
    m_scroll->widget()->setMinimumWidth(widths[count - 1]);
}

// Returns the grid inside the new box, so groups can be nested by passing that grid as the next
// parent.
QGridLayout* CTabM2Measure::addGroup(QGridLayout* parent, int row, int column, int id,
                                     const char* caption, int iconId) {
    auto* box = addPageGroup(id, caption, iconId);
    box->SetBorderColor(kGroupColour).SetTextColor(kGroupColour);
    parent->addWidget(box, row, column);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(10, 40, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    return grid;
}

void CTabM2Measure::addRow(QGridLayout* grid, int row, const char* label, int id,
                           const char* unit) {
    grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    // The value label is the only one of the three registered under an id; it shows a dash until
    // refreshTexts writes to it.
    auto* value = addItem(id, new QLabel(QStringLiteral("-")));
    value->setMinimumWidth(70);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, row, 1);
    grid->addWidget(new QLabel(QString::fromUtf8(unit)), row, 2);
    // The empty fourth column takes the extra width, keeping name, value and unit together on the
    // left.
    grid->setColumnStretch(3, 1);
}

// Both the caption and the value are disabled line edits; the style sheet keeps their text black
// instead of the greyed disabled colour. The value spans two cells because this row has no unit.
QLineEdit* CTabM2Measure::addM2Box(QGridLayout* grid, int row, int labelId, int valueId) {
    QFont bold(QStringLiteral("Arial"));
    bold.setPixelSize(18);
    bold.setBold(true);
    const auto box = [&](int id, int width) {
        auto* e = addItem(id, new QLineEdit);
        e->setFont(bold);
        e->setReadOnly(true);
        e->setEnabled(false); // display only
        e->setFrame(false);
        e->setMaximumWidth(width);
        e->setStyleSheet(QStringLiteral("QLineEdit:disabled { color: black; background: "
                                        "transparent; }"));
        return e;
    };
    grid->addWidget(box(labelId, 50), row, 0);
    QLineEdit* value = box(valueId, 110);
    grid->addWidget(value, row, 1, 1, 2);
    return value;
}

bool CTabM2Measure::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    for (int id : {kM2LabelX, kM2LabelY}) {
        // The captions are line edits created empty, so their text is set here. The ids must
        // already be registered, as the pointer is used unchecked.
        itemAs<QLineEdit>(id)->setText(QStringLiteral("M\u00b2:"));
    }
    if (m_scroll != nullptr) {
        m_scroll->ensureVisible(0, 0);
    }
    UpdateResults();
    return true;
}

// Doesn't touch the widgets itself; the texts reach them through the model's onChanged callback.
void CTabM2Measure::UpdateResults() {
    m_model.UpdateResults();
}

void CTabM2Measure::GetResults(CImageRecord& image) {
    m_model.GetResults(image);
    update();
}

// The order matters: the image's results must be in the model before the host is handed m_results
// for the calibration, and the final update comes after both that and the shown flag.
void CTabM2Measure::SetResults(const CImageRecord& image) {
    m_model.SetResults(image);
    m_host.restoreSavedCalibration(m_model.m_results);
    m_model.m_resultsShown = 1;
    m_model.UpdateResults();
}

void CTabM2Measure::refreshTexts() {
    for (const auto& [id, text] : m_model.texts()) {
        const QString t = QString::fromStdString(text);
        // The model's ids cover both widget kinds, so the label type is tried first, then the line
        // edit. An id that matches neither is skipped.
        if (auto* label = itemAs<QLabel>(id)) {
            label->setText(t);
        } else if (auto* line = itemAs<QLineEdit>(id)) {
            line->setText(t);
        }
    }
    update();
}

void CTabM2Measure::keyPressEvent(QKeyEvent* event) {
    pageKeyPressEvent(event);
}
